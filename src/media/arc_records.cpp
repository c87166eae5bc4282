/*
 * Writes a file into the archive as a run of records, and turns those records into bytes and back.
 * An entry is an optional directory record, a header, the compressed data and a trailer; each
 * record opens with a 16-bit count of the bytes after it and a signature. ASTART drives the
 * writing: it checks the source against the file chosen, writes the records, has the pump compress
 * the data and adds the file index record. Volume, free space, byte count and checksum pass
 * between these steps through program.media and program.pump, so their order matters.
 */
#include "media/arc_records.hpp"

#include <algorithm>
#include <cstring>

#include "frame/log.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "media/archive_file.hpp"
#include "media/host_names.hpp"
#include "media/mount.hpp"
#include "media/pf.hpp"
#include "platform/names.hpp"
#include "store/bytes.hpp"
#include "store/file_index.hpp"
#include "store/host_status.hpp"
#include "store/index_strings.hpp"
#include "transfer/pump.hpp"

namespace velm::media {

namespace {

// The signatures stand right after the two-byte count and are stored without their terminating
// zero, which is why the encoders copy exactly 8 or 4 characters.
constexpr char kHeaderSignature[] = "ASTARTqw";
constexpr char kTrailerSignature[] = "EnDf";
constexpr char kDirectorySignature[] = "ADIRECqw";
// Both offsets count from the start of the record, its two-byte count included. The status block
// fills bytes 46 to 65 and the strings begin right behind it, so a change to any field before them
// moves both.
constexpr std::size_t kReservedAt = 46;
constexpr std::size_t kStringsAt = 66;

// A name passes only if normalizing leaves it exactly as it was, so a name that would need any
// correction is refused, not repaired.
bool valid_file_name(const std::string& name) {
  if (name.empty()) return false;
  const auto normal = platform::normalize_dos_name(name, false);
  return normal && *normal == name;
}

// The string at `at` up to its terminator, which must lie inside the record.
std::optional<std::string> take_string(std::span<const uint8_t> stored, std::size_t& at) {
  const auto* begin = stored.data() + at;
  // With `at` already at the end of the record the search covers zero bytes and finds nothing, so
  // a missing string is refused like an unterminated one.
  const auto* end = static_cast<const uint8_t*>(std::memchr(begin, 0, stored.size() - at));
  if (end == nullptr) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(begin), std::size_t(end - begin));
  at += text.size() + 1;
  return text;
}

}  // namespace

// The count that opens the record, without its own two bytes; encode therefore allocates two more.
// The sizes here leave out the terminators, so the fixed part has to cover those of all four
// strings, or decode_arc_header would not find the record exactly filled.
uint16_t ArcHeader::length() const {
  return uint16_t(kArcHeaderFixed + directory.size() + description.size() + extra1.size() + extra2.size());
}

std::vector<uint8_t> encode(const ArcHeader& h) {
  std::vector<uint8_t> out(h.length() + 2u, 0);
  store::ByteWriter w(out.data(), out.size());
  w.u16(h.length());
  for (int i = 0; i < 8; ++i) w.byte(kHeaderSignature[i]);
  w.bytes(h.filename);
  w.byte(uint8_t(0));
  w.i32(h.groupid);
  for (uint16_t v : {h.fdate, h.ftime}) w.u16(v);
  w.i32(h.fsize);
  for (uint16_t v : {h.fattr, h.arcdate, h.arctime, h.expdt}) w.u16(v);
  w.byte(h.ctype);
  w.byte(h.flag);
  w.bytes(store::encode_status_block(h.host, h.directory_record));
  std::size_t at = kStringsAt;
  // The order of the strings is part of the format: they carry no tags, and decode_arc_header
  // tells them apart by position alone.
  for (const std::string* s : {&h.directory, &h.description, &h.extra1, &h.extra2})
    at = store::put_string(out, at, *s);
  return out;
}

std::array<uint8_t, kArcTrailerSize> encode(const ArcTrailer& t) {
  std::array<uint8_t, kArcTrailerSize> out{};
  store::ByteWriter w(out.data(), out.size());
  w.u16(uint16_t(kArcTrailerSize - 2));
  for (int i = 0; i < 4; ++i) w.byte(kTrailerSignature[i]);
  w.byte(uint8_t(0));
  w.byte(uint8_t(0));
  w.i32(t.csize);
  w.u32(t.checksum);
  return out;
}

// Gives a header only when the count, signature, file name and strings all agree with the size of
// the span. The caller must pass the whole record and nothing after it.
std::optional<ArcHeader> decode_arc_header(std::span<const uint8_t> stored) {
  if (stored.size() < 2) return std::nullopt;
  // The low byte comes first: bytes 2C 01 give 44 + 256 = 300, and the span must then hold 302
  // bytes.
  const std::size_t length = stored[0] | stored[1] << 8;
  if (length < kArcHeaderFixed || length > kArcHeaderMaxBody || stored.size() != length + 2)
    return std::nullopt;
  if (std::memcmp(stored.data() + 2, kHeaderSignature, 8) != 0) return std::nullopt;
  ArcHeader h;
  store::ByteReader r(stored.data(), stored.size());
  uint16_t ignored = 0;
  r.u16(ignored);
  std::array<char, 8> signature{};
  r.bytes(signature);
  r.bytes(h.filename);
  uint8_t pad = 0;
  r.byte(pad);
  r.i32(h.groupid);
  r.u16(h.fdate);
  r.u16(h.ftime);
  r.i32(h.fsize);
  for (uint16_t* v : {&h.fattr, &h.arcdate, &h.arctime, &h.expdt}) r.u16(*v);
  r.byte(h.ctype);
  r.byte(h.flag);
  const store::ReadStatus status =
      store::decode_status_block(stored.subspan(kReservedAt).first<store::kStatusBlockSize>());
  h.host = status.status;
  // The flag counts only together with a readable status; without one the header does not claim a
  // directory record before it.
  h.directory_record = status.status && status.directory_record;
  // The last byte of the field must be zero, so the name is known to end inside it before it is
  // read as text.
  if (h.filename.back() != 0 || !valid_file_name(store::fixed_text(h.filename))) return std::nullopt;
  std::size_t at = kStringsAt;
  for (std::string* s : {&h.directory, &h.description, &h.extra1, &h.extra2}) {
    auto text = take_string(stored, at);
    if (!text) return std::nullopt;
    *s = std::move(*text);
  }
  // The four strings fill the record: its length says no more, no less.
  if (at != stored.size()) return std::nullopt;
  return h;
}

// The fields start at byte 8: two for the count, four for the signature and two zero bytes, which
// are written but not checked here.
std::optional<ArcTrailer> decode_arc_trailer(std::span<const uint8_t> stored) {
  if (stored.size() != kArcTrailerSize || (stored[0] | stored[1] << 8) != kArcTrailerSize - 2)
    return std::nullopt;
  if (std::memcmp(stored.data() + 2, kTrailerSignature, 4) != 0) return std::nullopt;
  ArcTrailer t;
  store::ByteReader r(stored.data() + 8, 8);
  r.i32(t.csize);
  r.u32(t.checksum);
  return t;
}

std::array<uint8_t, kDirectoryRecordSize> encode_directory_record(const platform::HostStatus& status) {
  std::array<uint8_t, kDirectoryRecordSize> out{};
  store::ByteWriter w(out.data(), out.size());
  w.u16(uint16_t(kDirectoryRecordSize - 2));
  for (int i = 0; i < 8; ++i) w.byte(kDirectorySignature[i]);
  w.bytes(store::encode_status_block(status));
  return out;
}

std::optional<platform::HostStatus> decode_directory_record(std::span<const uint8_t> stored) {
  if (stored.size() != kDirectoryRecordSize || (stored[0] | stored[1] << 8) != kDirectoryRecordSize - 2)
    return {};
  if (std::memcmp(stored.data() + 2, kDirectorySignature, 8) != 0) return {};
  const store::ReadStatus read = store::decode_status_block(stored.subspan<10, store::kStatusBlockSize>());
  // The flag says that a directory record precedes a header, so a block carrying it cannot belong
  // to a directory record itself.
  if (read.directory_record) return {};
  return read.status;
}

// Copies only what the header knows. Volume numbers, offset, compressed size, checksum and the
// flags are left as they were, for the caller to set.
void take_header(store::FILEINDX& r, const ArcHeader& h) {
  r.filename = h.filename;
  r.groupid = h.groupid;
  r.fdate = h.fdate;
  r.ftime = h.ftime;
  r.fsize = h.fsize;
  r.fattr = h.fattr;
  r.arcdate = h.arcdate;
  r.arctime = h.arctime;
  r.expdt = h.expdt;
  r.ctype = h.ctype;
  r.directory = h.directory;
  r.description = h.description;
  r.extra1 = h.extra1;
  r.extra2 = h.extra2;
  r.reserve = store::encode_index_status(h.host);
}

namespace {

// The output volume has no room for `size` bytes: the record goes whole to
// the next one. False when that was refused.
bool make_room(Program& program, std::size_t size) {
  // A record that fits exactly is accepted. Callers must read the volume number and position after
  // this call, as it may have changed the volume.
  if (int64_t(size) <= program.media.ARCSPACE) return true;
  // A one-disk archive has no next volume to take the record.
  if (program.options.arcdtype == kSingleFixedDisk) {
    error_box(program, "Insufficient space on archive disk");
    return false;
  }
  return ZORVOARC(program, kNextVolume) == 0;
}

// A DOS size field cannot tell such a file's length.
// The identity of the open file carries its size; only a medium that keeps
// none is asked again.
bool too_large(Program& program, platform::Handle source, const platform::FileIdentity& opened) {
  // The limit itself is refused: 4,294,967,294 bytes pass, 4,294,967,295 do not.
  if (opened.known()) return opened.size >= 0xFFFFFFFF;
  uint32_t length = 0;
  return program.dos.file_size(source, length) != 0 || length == 0xFFFFFFFF;
}

// Why the file opened is not to be archived, or null: another file than
// the one chosen, one changed since, or one that has other names, which
// the run would carry off from places nobody chose.
const char* not_as_chosen(const platform::FileIdentity& opened, const platform::FileIdentity& chosen) {
  // Without an identity for the open file there is nothing to compare, so it is accepted. The link
  // count is tested even when the chosen file had no identity.
  if (!opened.known()) return nullptr;
  if (chosen.known() && !opened.same_file(chosen)) return "File on disk is not the file selected... Skipping";
  if (chosen.known() && !opened.unchanged(chosen))
    return "File on disk changed since it was selected... Skipping";
  if (opened.links > 1) return "File has other names (hard links)... Skipping";
  return nullptr;
}

// Logs and shows the reason, then returns a code distinct from the 8 of a failure, so that the
// caller can tell a file passed over from an entry that broke off.
int skip(Program& program, const std::string& path, const char* reason) {
  log_write(program, kLogEntry, "ARCHIVE:SKIPPED %s %s\n", path.c_str(), reason);
  program.kit.w_message(kit::kCentre, kit::kCentre, {path, reason});
  return kSkipped;
}

// Called once the trailer is written, as it takes the final byte count, checksum and last volume.
// A file begun on volume 3 and ended on 4 gets disknbr 3 and ldisknbr 4. The archive date and time
// are read afresh and replace those of the header, which was built before compression.
void fill_file_record(Program& program, const ArcHeader& h, uint16_t disknbr, int32_t offset) {
  store::FILEINDX& r = program.indexes.file_record;
  const std::array<uint8_t, 4> work = r.work;
  r = store::FILEINDX{};
  r.work = work;  // not the writer's to set
  take_header(r, h);
  r.disknbr = disknbr;
  r.offset = offset;
  r.ldisknbr = uint16_t(program.media.current_volume);
  r.flag = ' ';
  r.arcdate = today_dos_date(program.dos);
  r.arctime = now_dos_time(program.dos);
  r.csize = int32_t(program.pump.bytes_out);
  r.checksum = program.pump.check.value;
  r.recflag = ' ';
}

// What the host keeps of the file, and of the directory it lies in unless
// that is a drive's root (a restore leaves roots as they are). The
// program's own files in an index save carry nothing.
std::optional<platform::HostStatus> take_host_status(Program& program, const std::string& directory,
                                                     platform::Handle source, ArcHeader& h) {
  // One variable serves twice: the file's status is copied into the header before the directory's
  // is read over it. A status that cannot be read is left out and does not stop the entry.
  platform::HostStatus status;
  if (program.media.index_save_active || program.dos.host_status(source, status) != 0) return {};
  h.host = status;
  if (dos_components(directory).empty() || program.dos.directory_status(directory, status) != 0) return {};
  h.directory_record = true;
  return status;
}

// The directory record, if any, and the header, as they are written.
std::vector<uint8_t> entry_records(const std::optional<platform::HostStatus>& directory, const ArcHeader& h) {
  const std::vector<uint8_t> header = encode(h);
  std::vector<uint8_t> records(directory ? kDirectoryRecordSize + header.size() : header.size());
  auto at = records.begin();
  if (directory) {
    const auto record = encode_directory_record(*directory);
    at = std::copy(record.begin(), record.end(), at);
  }
  std::copy(header.begin(), header.end(), at);
  return records;
}

}  // namespace

// Returns 0 when the entry is complete, 8 on failure and kSkipped when the file is passed over.
// `directory` must end with its backslash, since the path is the two names simply joined.
int ASTART(Program& program, const std::string& directory, const std::string& filename, int32_t fsize,
           uint16_t fattr, uint16_t fdate, uint16_t ftime, int32_t groupid, const std::string& description,
           const std::string& extra1, const std::string& extra2, uint16_t expdt,
           const platform::FileIdentity& chosen) {
  MediaState& m = program.media;
  transfer::PumpState& pump = program.pump;
  // A failure of the entry before must not be taken for one of this entry.
  pump.transfer_error = 0;
  if (!m.output_file && ZORVOARC(program, kOpenOutput) != 0) return 8;

  const std::string path = directory + filename;
  platform::Handle source = 0;
  if (uint16_t error = program.dos.open(path, platform::Access::read, source)) {
    error_box(program, "Error %d accessing file %s", int(error), path.c_str());
    return 8;
  }
  pump.source_handle = source;
  // Every return between here and the end of compression has to call this first, or the file stays
  // open and the pump keeps a stale handle.
  const auto close_source = [&] {
    (void)program.dos.close(source);  // read only: nothing to lose
    pump.source_handle = -1;
  };
  platform::FileIdentity& read = m.source_identity;
  (void)program.dos.identify(source, read);  // open: it has one, or the medium keeps none
  if (too_large(program, source, read)) {
    close_source();
    error_box(program, "File %s is too large to archive", path.c_str());
    return 8;
  }
  if (const char* reason = not_as_chosen(read, chosen)) {
    close_source();
    return skip(program, path, reason);
  }

  ArcHeader h;
  store::set_fixed_text(h.filename, filename);
  h.groupid = groupid;
  h.fdate = fdate;
  h.ftime = ftime;
  h.fsize = fsize;
  h.fattr = fattr;
  h.arcdate = today_dos_date(program.dos);
  h.arctime = now_dos_time(program.dos);
  h.expdt = expdt;
  h.ctype = program.options.ctype;
  h.directory = directory;
  h.description = description;
  h.extra1 = extra1;
  h.extra2 = extra2;
  // A directory record goes before its header, on the same volume.
  const auto directory_status = take_host_status(program, directory, source, h);
  const std::vector<uint8_t> records = entry_records(directory_status, h);
  const std::size_t before_header = directory_status ? kDirectoryRecordSize : 0;

  diskette_motor(program.dos, true);
  // Room is asked for both records in one piece, which keeps the directory record on the volume of
  // its header.
  if (!make_room(program, records.size())) {
    close_source();
    return 8;
  }
  // Taken only now, because making room may have moved to another volume, and with it the write
  // position.
  const auto disknbr = uint16_t(m.current_volume);
  const int32_t start = pf_tell(m.output_file.get());
  if (start == -1) {
    m.header_position = start;
    close_source();
    error_box_dos(program, "Error %d telling archive file position...", int(program.dos.last_error()));
    return 8;
  }
  // The index points at the header, not at the directory record before it: with 30 bytes of
  // directory record written at 1000, the offset is 1030.
  const auto offset = int32_t(start + before_header);
  m.header_position = offset;
  if (pf_write(program, records.data(), uint32_t(records.size()), m.output_file.get()) <
      int32_t(records.size())) {
    close_source();
    error_box_dos(program, "Error %d writing arc header record...", int(m.output_file->last_error));
    return 8;
  }

  // The trailer and the index record take these totals, so they must start from zero for each
  // entry, also for an empty file that never reaches the compressor.
  pump.bytes_out = 0;
  pump.check.reset();
  pump.source_size = uint32_t(fsize);
  int result = 0;
  // An empty file has no data part; its trailer follows the header directly with a compressed size
  // of 0.
  if (fsize > 0) result = transfer::compress_file(program);
  // Looked at again while the file is still open, so that the comparison is with the very file
  // just read.
  platform::FileIdentity after;
  (void)program.dos.identify(source, after);
  const bool changed = read.known() && !after.unchanged(read);
  close_source();
  if (result > 0 || pump.transfer_error) {
    // An I/O error already seen is not followed by a second message.
    if (!program.frame.io_error_seen) error_box(program, "Error archiving %s", filename.c_str());
    return 8;
  }

  diskette_motor(program.dos, true);
  const auto trailer = encode(ArcTrailer{int32_t(pump.bytes_out), pump.check.value});
  // The data may have filled the volume, so the trailer can land on a later one than the header.
  if (!make_room(program, trailer.size())) return 8;
  if (pf_write(program, trailer.data(), uint32_t(trailer.size()), m.output_file.get()) <
      int32_t(trailer.size())) {
    error_box_dos(program, "Error %d writing arc trailer record...", int(m.output_file->last_error));
    return 8;
  }
  // Recorded before the test for a changed file: its entry takes up room on the volume even though
  // no index record will point to it.
  program.options.lastdisk = uint16_t(m.current_volume);
  program.options.lastleft = m.ARCSPACE;

  // What was read is not the file as it stands: no copy of it to rely on.
  if (changed) return skip(program, path, "File changed while it was archived... Skipping");
  fill_file_record(program, h, disknbr, offset);
  // During an index save the record is filled in but not added to the file index.
  if (!m.index_save_active) {
    int32_t number = 0;
    if (store::IOMF(program, 'A', number, program.indexes.file_record) != 0) return 8;
  }
  pf_commit(m.output_file.get());
  return 0;
}

}  // namespace velm::media
