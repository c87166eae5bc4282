/*
 * Converts PROCESS records to and from a block of kProcessSize bytes and builds them from a file's
 * details. Encoding and decoding share one field walk, so the stored order is set in a single
 * place and changing it changes both. Both texts must hold a terminating NUL, which make_process
 * provides and decode_process checks.
 */
#include "archive/process_record.hpp"

#include <cstring>

#include "store/bytes.hpp"

namespace velm::archive {

namespace {

template <class Fields, class Io>
void walk(Fields& r, Io& io) {
  io.bytes(r.name);
  io.u16(r.fdate);
  io.u16(r.ftime);
  io.u32(r.fsize);
  io.byte(r.fattr);
  io.bytes(r.description);
}

template <std::size_t N>
bool terminated(const std::array<char, N>& field) {
  return std::memchr(field.data(), 0, N) != nullptr;
}

template <std::size_t N>
bool put_text(std::array<char, N>& field, const std::string& text) {
  // Refusing N characters leaves room for the NUL: a field of 8 takes 7 at most. A refused field
  // is left as it was.
  if (text.size() >= N) return false;
  field.fill(0);
  std::memcpy(field.data(), text.data(), text.size());
  return true;
}

}  // namespace

std::array<uint8_t, kProcessSize> encode(const PROCESS& record) {
  std::array<uint8_t, kProcessSize> out{};
  store::ByteWriter writer(out.data(), out.size());
  walk(record, writer);
  return out;
}

std::optional<PROCESS> decode_process(std::span<const uint8_t> stored) {
  if (stored.size() != kProcessSize) return std::nullopt;
  PROCESS record;
  store::ByteReader reader(stored.data(), stored.size());
  walk(record, reader);
  if (!terminated(record.name) || !terminated(record.description)) return std::nullopt;
  return record;
}

bool make_process(PROCESS& record, const std::string& path, uint32_t fsize, uint16_t fdate, uint16_t ftime,
                  uint8_t fattr, const std::string& description) {
  record = PROCESS{};
  record.fdate = fdate;
  record.ftime = ftime;
  record.fsize = fsize;
  record.fattr = fattr;
  // A path that does not fit keeps the description from being copied, so after false the record is
  // incomplete and must not be used.
  return put_text(record.name, path) && put_text(record.description, description);
}

std::string name_of(const PROCESS& record) {
  return std::string(record.name.data(), strnlen(record.name.data(), record.name.size()));
}

}  // namespace velm::archive
