/*
 * Turns the options record into its stored bytes and back, builds a fresh one and brings older
 * values up to date. encode and decode_options run the same walk over a writer or a reader, so the
 * two agree on the order of the fields. upgrade_options changes only the decoded record in memory;
 * its changes reach stored bytes through encode.
 */
#include "store/options.hpp"

#include <cstring>

#include "store/bytes.hpp"

namespace velm::store {

// Entries with four values leave their two spare bytes zero; the empty entries are zero
// throughout.
const ColourEntry kDefaultColours[kColourEntries] = {
    {0x1B, 0x1F, 0x1E, 0x1E, 0x1E, 0x1B}, {0x30, 0x3E, 0x3F, 0x03}, {0x47, 0x4B, 0x4F, 0x03},
    {0x71, 0x74, 0x70, 0x07}, {0x4E, 0x4F, 0x4F, 0x70}, {0x71, 0x7E, 0x79, 0x0B},
    {}, {}, {}, {}, {},
    {0x1E, 0x1D, 0x1F, 0x70}, {0x4E, 0x4F, 0x4F, 0x4E}, {0x30, 0x31, 0x3F, 0x03},
    {0x71, 0x7E, 0x7F, 0x1E}};

namespace {

// The field walk shared by encoding and decoding, so the layout is written
// down once.
template <class Io>
void walk(Io& io, auto& r) {
  // The order of the calls is the layout: 310 bytes up to the colours, 15 entries of 6, then 30
  // spare bytes make 430. The length word holds 428 because it does not count itself.
  io.u16(r.reclen);
  io.bytes(r.signature);
  io.byte(r.arcdrive);
  io.bytes(r.arcpath);
  io.u16(r.arcdtype);
  io.u16(r.lastdisk);
  io.i32(r.lastleft);
  io.u16(r.volumes);
  io.byte(r.freevol);
  io.byte(r.ctype);
  io.bytes(r.spare1);
  io.bytes(r.arcext);
  io.byte(r.delete_);
  io.byte(r.auto_rest);
  io.byte(r.dosverify);
  io.bytes(r.verify);
  io.bytes(r.sounds);
  io.byte(r.descript);
  io.byte(r.spare2);
  io.byte(r.capacity);
  io.byte(r.grouparc);
  io.byte(r.overlay);
  io.u16(r.created);
  io.byte(r.askexpire);
  io.byte(r.texture);
  io.byte(r.incldel);
  io.byte(r.verbose);
  io.byte(r.logging);
  io.byte(r.sortseq);
  io.byte(r.media);
  io.byte(r.descript4);
  io.byte(r.resetattr);
  io.bytes(r.reserve);
  for (auto& entry : r.colours) io.bytes(entry);
  io.bytes(r.spare3);
}

}  // namespace

AOPTREC default_options(uint16_t today, bool colour_display) {
  AOPTREC r;
  std::memcpy(r.signature.data(), "ZV1.91", 6);
  r.arcpath[0] = '\\';
  std::memcpy(r.arcext.data(), "ARC", 4);
  r.verify[0] = 'N';
  r.sounds[0] = 'Y';
  r.created = today;
  // The same byte that upgrade_options takes as "not set" in a field.
  r.reserve.fill('X');
  if (colour_display)
    for (int i = 0; i < kColourEntries; ++i) r.colours[i] = kDefaultColours[i];
  return r;
}

std::array<uint8_t, kOptionsSize> encode(const AOPTREC& rec) {
  std::array<uint8_t, kOptionsSize> out{};
  ByteWriter w(out.data(), out.size());
  walk(w, rec);
  return out;
}

AOPTREC decode_options(const uint8_t* bytes) {
  AOPTREC rec;
  ByteReader r(bytes, kOptionsSize);
  walk(r, rec);
  return rec;
}

void upgrade_options(AOPTREC& r) {
  // Digits match no case, so a second pass changes nothing.
  switch (r.delete_) {
    case 'Y': r.delete_ = '1'; break;
    case 'N': r.delete_ = '4'; break;
    case 'A': r.delete_ = '3'; break;
  }
  auto unset_to = [](char& field, char value) {
    if (field == 'X') field = value;
  };
  unset_to(r.resetattr, 'Y');
  unset_to(r.descript4, 'N');
  unset_to(r.auto_rest, 'N');
  unset_to(r.sortseq, '1');
  unset_to(r.media, '1');
  unset_to(r.logging, 'Y');
  unset_to(r.verbose, 'N');
  unset_to(r.incldel, 'N');
  unset_to(r.texture, 'Y');
  // A whole path: bytes after an old terminator must not join it.
  if (r.arcpath[0] == 0) {
    r.arcpath[0] = '\\';
    // Without this zero, the bytes 0, 'O', 'L', 'D' would become the path \OLD.
    r.arcpath[1] = 0;
  }
}

}  // namespace velm::store
