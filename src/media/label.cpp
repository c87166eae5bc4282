/*
 * Turns a label into its 66 stored bytes and back. One field walk drives both the writer and the
 * reader, so its order is the stored layout, and changing it breaks existing labels.
 */
#include "media/label.hpp"

#include "store/bytes.hpp"

namespace velm::media {

namespace {

template <class Walker, class Label>
void walk(Walker& w, Label& l) {
  w.u16(l.length);
  w.u16(l.volser);
  w.u16(l.next);
  w.u16(l.prev);
  w.u16(l.credate);
  w.u16(l.upddate);
  w.byte(l.indxsave);
  w.byte(l.findex);
  w.byte(l.vindex);
  w.byte(l.gindex);
  w.byte(l.ofile);
  w.byte(l.pad);
  for (auto* v : {&l.foffset, &l.voffset, &l.goffset, &l.ooffset, &l.fsize, &l.vsize, &l.gsize, &l.osize}) w.i32(*v);
  for (auto* v : {&l.fdisk, &l.vdisk, &l.gdisk, &l.odisk, &l.fseq, &l.vseq, &l.gseq, &l.oseq}) {
    // Signed values pass through an unsigned temporary: -1 is stored as 0xFFFF and reads back as
    // -1.
    auto u = static_cast<uint16_t>(*v);
    w.u16(u);
    *v = static_cast<int16_t>(u);
  }
}

}  // namespace

LABELFIL fresh_label(uint16_t volser, uint16_t prev, uint16_t today) {
  LABELFIL label;
  label.volser = volser;
  label.prev = prev;
  label.credate = label.upddate = today;
  return label;
}

std::array<uint8_t, kLabelSize> encode(const LABELFIL& label) {
  std::array<uint8_t, kLabelSize> out{};
  // The walk needs a mutable label, so a const one is copied.
  LABELFIL copy = label;
  store::ByteWriter writer(out.data(), out.size());
  walk(writer, copy);
  return out;
}

std::optional<LABELFIL> decode_label(std::span<const uint8_t> stored) {
  // The size test comes first, so neither index can overrun.
  if (stored.size() != kLabelSize || (stored[0] | stored[1] << 8) != kLabelBody) return std::nullopt;
  LABELFIL label;
  store::ByteReader reader(stored.data(), stored.size());
  walk(reader, label);
  return label;
}

}  // namespace velm::media
