/*
 * Copies the file index records that pass a selection into DISK.FIL, sorts that file, then reads
 * its records by number and sets their tag bytes. The order of calls matters: GET_FILES writes the
 * file, sort_after_get_files reopens it for update and builds the position index, and RESTRETREC
 * and the functions built on it come after that. They share one stream, program.files.disk_fil,
 * and the counters, index and last position in program.restore.work. Tagging rewrites records in
 * place at the same size, so indexed positions stay valid. File errors end the program after a
 * message, while a stop by the user comes back as a return value.
 */
#include "restore/work_file.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "archive/confirm_quit.hpp"
#include "frame/exit.hpp"
#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "media/host_names.hpp"
#include "restore/archived_list.hpp"
#include "restore/state.hpp"
#include "sort/sort.hpp"
#include "store/groups.hpp"
#include "store/index_strings.hpp"

namespace velm::restore {
namespace {

// The orders of the sorts after GET_FILES (offsets in the record data).
constexpr sort::SortKey kNameKeys[] = {{8, 13, sort::kString, 0},
                                       {22, 2, sort::kUnsigned16, 1},
                                       {24, 2, sort::kUnsigned16, 1},
                                       sort::kEndOfKeys};
// tag_latest_versions compares only neighbouring records and leaves the last of a run tagged, so
// it depends on an order that puts the copies of one file side by side. Offsets here leave out the
// length word: the name at 8 is the text same_file reads at 10.
constexpr sort::SortKey kDirectoryNameKeys[] = {{71, 100, sort::kString, 0},
                                                {8, 13, sort::kString, 0},
                                                {22, 2, sort::kUnsigned16, 0},
                                                {24, 2, sort::kUnsigned16, 0},
                                                {40, 2, sort::kUnsigned16, 0},
                                                {42, 2, sort::kUnsigned16, 0},
                                                sort::kEndOfKeys};
constexpr sort::SortKey kVolumeKeys[] = {
    {0, 2, sort::kSigned16, 0}, {4, 4, sort::kSigned32, 0}, sort::kEndOfKeys};

// Indexed by SortOrder less one, so the entries must stay in the order of that enum.
const char* const kSortMessages[] = {"Sorting in name order, please wait...",
                                     "Sorting in directory/name order for selection, please wait..",
                                     "Sorting in volume sequence, please wait..."};

std::string work_path(const Program& program) { return program.files.directory + "DISK.FIL"; }

// The lambda takes unsigned char because toupper is undefined for negative values, which a plain
// char above 127 can be.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

// The low byte comes first and the length word does not count itself: bytes 2C 01 give 300, so the
// record takes 302 bytes in the file.
std::size_t record_size(const uint8_t* record) { return 2u + (record[0] | record[1] << 8); }

// Changes a to z only, whatever the locale, so that bytes above 127 in a host name stay as they
// are.
std::string ascii_upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

// A host name is typed as the host spells it on a command line, and in the
// screen's characters in a form: either finds it.
std::vector<std::string> typed_forms(const std::string& host) {
  // One or two forms: the second is added only when the screen spelling differs from the host's.
  std::vector<std::string> forms = {host};
  if (std::string shown = media::screen_name(host, host.size()); shown != host)
    forms.push_back(std::move(shown));
  return forms;
}

bool name_selected(const Selection& s, const store::FILEINDX& r,
                   const std::optional<media::HostNames>& names) {
  // Both match functions return 0 for a match. The host name is tried only when the DOS name
  // fails.
  if (match_name(store::fixed_text(r.filename), s.pattern) == 0) return true;
  if (!names || names->file.empty()) return false;
  const auto forms = typed_forms(names->file);
  return std::any_of(forms.begin(), forms.end(),
                     [&](const std::string& form) { return match_host_name(form, s.pattern) == 0; });
}

// With the subdirectory flag the path is a plain text prefix: "\DATA\" takes "\DATA\OLD\", and
// "\DA" takes "\DATA\" as well. Without the flag the two must be equal.
bool directory_selected(const Selection& s, std::string_view from_root) {
  return s.subdirectories ? from_root.starts_with(s.path) : from_root == s.path;
}

// Whether a component typed is `dos` or the host name beside it, or with
// `prefix` their start.
bool component_selected(std::string_view typed, const std::string& dos, const std::string& host,
                        bool prefix) {
  const auto spelt = [&](const std::string& name) {
    return prefix ? std::string_view(name).starts_with(typed) : name == typed;
  };
  if (spelt(dos)) return true;
  if (host.empty()) return false;
  const auto forms = typed_forms(host);
  // Only the host's form is folded to capitals here, not the typed text, so a component typed in
  // small letters does not match.
  return std::any_of(forms.begin(), forms.end(),
                     [&](const std::string& form) { return spelt(ascii_upper(form)); });
}

// The path typed against the record's directory one component at a time,
// each by its DOS or its host name, so that a path may mix them: the
// directories still there by their aliases, those gone by their names.
bool host_path_selected(const Selection& s, const std::string& directory, const media::HostNames& names) {
  if (!s.path.starts_with('\\')) return false;
  const std::vector<std::string> components = media::dos_components(directory);
  std::vector<std::string_view> typed;
  // Starts behind the leading backslash. "\DATA\OLD\" gives DATA and OLD; the final backslash
  // leaves the loop at the end of the path, so it adds no empty component.
  for (std::size_t at = 1; at < s.path.size();) {
    const std::size_t end = std::min(s.path.find('\\', at), s.path.size());
    typed.push_back(std::string_view(s.path).substr(at, end - at));
    at = end + 1;
  }
  // Without a final backslash the last component is a prefix (the
  // subdirectory form "\\DA*").
  const bool partial = s.subdirectories && !s.path.ends_with('\\');
  // A path deeper than the directory cannot match, and without the subdirectory flag the depths
  // must be equal. This also keeps the index into components below in range.
  if (typed.size() > components.size() || (!s.subdirectories && typed.size() != components.size()))
    return false;
  // Host names are looked up by the same index as the DOS components, so names.directories must
  // run parallel to them. Only the last typed component may be a mere prefix.
  for (std::size_t i = 0; i < typed.size(); ++i)
    if (!component_selected(typed[i], components[i], names.directories[i], partial && i + 1 == typed.size()))
      return false;
  return true;
}

bool path_selected(const Selection& s, const std::string& directory,
                   const std::optional<media::HostNames>& names) {
  // take_path_field leaves a lone "*" as it is, and it takes every directory.
  if (s.path.starts_with('*')) return true;
  // Skips the drive and colon, which the selection keeps apart from the path. The min keeps substr
  // from throwing on a directory shorter than two characters.
  if (directory_selected(s, std::string_view(directory).substr(std::min<std::size_t>(2, directory.size()))))
    return true;
  // With no directory host name at all the component comparison has nothing to add, so the DOS
  // result stands.
  const bool host_directories = names && std::any_of(names->directories.begin(), names->directories.end(),
                                                     [](const std::string& name) { return !name.empty(); });
  return host_directories && host_path_selected(s, directory, *names);
}

// Reads one whole record at the stream's place: false at the end.
bool read_record(std::FILE* stream, store::FileIndexBuffer& buffer, const char* header_error,
                 const char* data_error, Program& program) {
  const std::size_t got = std::fread(buffer.data(), 1, 2, stream);
  // Only an end exactly between two records is a normal end. A single leftover byte falls through
  // to the header error.
  if (got == 0 && std::feof(stream)) return false;
  if (got != 2) {
    error_box(program, "%s", header_error);
    exit_program(program);
  }
  const std::size_t length = record_size(buffer.data()) - 2;
  // The length is checked before the read, because it comes from the file and a larger body would
  // run past the buffer.
  if (length > store::kFileIndexMaxBody || std::fread(buffer.data() + 2, 1, length, stream) != length) {
    error_box(program, "%s", data_error);
    exit_program(program);
  }
  return true;
}

// Closing comes first, so buffered data is written out before the file is opened again. On failure
// disk_fil is left null rather than pointing to a closed stream. A buffer set with set_work_buffer
// belongs to the old stream and has to be set again.
std::FILE* reopen(Program& program, const char* mode) {
  std::FILE*& stream = program.files.disk_fil;
  if (stream) std::fclose(stream);
  stream = nullptr;
  if (program.dos.open_stream(work_path(program), mode, stream) != 0) stream = nullptr;
  return stream;
}

// Works on a copy, so the caller's raw record keeps its bytes. The record number is split over
// three bytes: 70,000 is hex 11170, so byte 56 gets 70, byte 57 gets 11 and byte 55 gets 01.
void copy_record(Program& program, const store::FileIndexBuffer& raw, int32_t number) {
  std::FILE* stream = program.files.disk_fil;
  store::FileIndexBuffer record = raw;
  record[kTagAt] = 0;
  record[kRecordNumberAt] = uint8_t(number);
  record[kRecordNumberAt + 1] = uint8_t(number >> 8);
  record[kRecordNumberHighAt] = uint8_t(number >> 16);
  const std::size_t size = record_size(record.data());
  if (std::fwrite(record.data(), 1, size, stream) != size) {
    error_box(program, "GET_FILES:  Error writing disk file");
    exit_program(program);
  }
}

int no_files(Program& program) {
  set_title_line(program, program.frame.verify_mode ? "Verify files" : "Restore process");
  error_box(program, "No files found to process");
  return -1;
}

// Each text ends at its zero byte, at its greatest length or at the end of the record, whichever
// comes first. Bytes left in the buffer behind a short record therefore never take part.
bool same_file(const store::FileIndexBuffer& a, const store::FileIndexBuffer& b) {
  const auto text = [](const store::FileIndexBuffer& r, std::size_t at, std::size_t most) {
    const std::size_t end = std::min(record_size(r.data()), r.size());
    if (at >= end) return std::string_view();
    const std::string_view rest(reinterpret_cast<const char*>(r.data()) + at, std::min(most, end - at));
    return rest.substr(0, rest.find('\0'));
  };
  return text(a, kPathAt, 100) == text(b, kPathAt, 100) && text(a, 10, 13) == text(b, 10, 13);
}

// Assembled unsigned, low byte first, so that shifting the top byte cannot overflow a signed int.
int32_t fsize_of(const store::FileIndexBuffer& r) {
  return int32_t(uint32_t(r[28]) | uint32_t(r[29]) << 8 | uint32_t(r[30]) << 16 | uint32_t(r[31]) << 24);
}

void tag_for_latest(Program& program, int32_t n, TagAction action, const store::FileIndexBuffer& record) {
  WorkFileState& work = program.restore.work;
  // RestTag answers 1 only when the tag byte really changed, so tagging a record twice does not
  // count it twice.
  if (RestTag(program, n, action) != 1) return;
  const int sign = action == TagAction::tag ? 1 : -1;
  work.tagged += sign;
  work.tagged_bytes += sign * int64_t(fsize_of(record));
}

}  // namespace

// "C:\DATA" becomes drive C and path "\DATA\" without the flag; "\DATA\*" becomes "\DATA\" and
// "\DA*" becomes "\DA", both with it. An empty field becomes "\", the root alone. The drive is
// left as it was when the text has none.
void take_path_field(Selection& s) {
  std::string& path = s.path;
  s.subdirectories = false;
  if (path.ends_with('\\')) path.pop_back();
  if (!path.starts_with('*') && !path.ends_with('*')) path += '\\';
  if (path.ends_with('*')) {
    s.subdirectories = true;
    // A lone "*" is kept, because path_selected knows "every directory" by it.
    if (path.size() > 1) path.pop_back();
  }
  if (path.size() >= 2 && path[1] == ':') {
    s.drive = path.substr(0, 1);
    path.erase(0, 2);
  }
}

// All the tests must pass, and a zero or empty criterion leaves its test out. DOS dates hold year,
// month and day from the high bits down, so comparing them as numbers compares them in time. A
// record that expires today still passes, since only an earlier date counts as expired.
bool selected(const Selection& s, char incldel, uint16_t today, int32_t group, const store::FILEINDX& r) {
  if (incldel == 'N' && !s.include_deleted && (r.recflag == 'D' || (r.expdt != 0 && r.expdt < today)))
    return false;
  const int16_t volume = int16_t(r.disknbr);
  // Both bounds are inclusive, and 0 leaves that end open.
  if ((s.from_volume != 0 && volume < s.from_volume) || (s.to_volume != 0 && volume > s.to_volume))
    return false;
  if (group != 0 && r.groupid != group) return false;
  // An empty drive or "*" takes all drives. With a letter given, a record without a directory
  // fails, and the comparison minds upper and lower case.
  if (!s.drive.empty() && s.drive != "*" && (r.directory.empty() || r.directory[0] != s.drive[0]))
    return false;
  // Names a volume or an index gave that a restore would refuse are not
  // the file's names here either.
  const std::optional<media::HostNames> names =
      media::decode_host_names(r.extra1, r.extra2, r.directory).names;
  if (!name_selected(s, r, names)) return false;
  if (!path_selected(s, r.directory, names)) return false;
  if (!s.description.empty() && upper(r.description).find(upper(s.description)) == std::string::npos)
    return false;
  // The dates given belong to the range themselves: a record archived on either day passes.
  if (s.after != 0 && r.arcdate < s.after) return false;
  if (s.before != 0 && r.arcdate > s.before) return false;
  return true;
}

// The C library wants setvbuf before any other operation on the stream, so this belongs directly
// after an open. The stream goes on using diskbufr until it is closed, so the array must not go
// away or be reused before then.
void set_work_buffer(Program& program) {
  std::FILE* stream = program.files.disk_fil;
  if (!stream) {
    error_box(program, "Error, diskbufr not in use");
    return;
  }
  auto& buffer = program.restore.work.diskbufr;
  if (std::setvbuf(stream, buffer.data(), _IOFBF, buffer.size()) != 0)
    error_box(program, "Diskbuffer not in place.  (That's OK though)");
}

int GET_FILES(Program& program) {
  WorkFileState& work = program.restore.work;
  Selection& selection = program.restore.selection;
  (void)program.dos.remove(work_path(program));  // there or not, it is made anew
  if (!reopen(program, "wb")) {
    error_box(program, "GET_FILES:  Error opening %s", work_path(program).c_str());
    exit_program(program);
  }
  set_work_buffer(program);
  const uint16_t today = today_dos_date(program.dos);
  selection.description = upper(selection.description);
  work.records = 0;
  const int32_t group = store::group_filter_active(program) ? program.groups.selected_id : 0;
  const int status =
      program.kit.w_status(kit::kCentre, kit::kCentre, {"Now reading file index for matching files"});
  store::FILEINDX record;
  int32_t number = 0;
  // The first call passes 'F' and later ones 'G', also after a record was skipped, since continue
  // still runs the loop's step. Any result other than 0 ends the reading.
  for (char mode = 'F'; store::IOMF(program, mode, number, record) == 0; mode = 'G') {
    if (archive::confirm_quit(program) == archive::kQuitConfirmed) {
      program.kit.w_status_close(status);
      return -1;
    }
    if (!selected(selection, program.options.incldel, today, group, record)) continue;
    work.total_bytes += record.fsize;
    ++work.records;
    // Copies the raw bytes IOMF holds rather than the decoded record, so this has to happen before
    // the next call.
    copy_record(program, program.indexes.iomf.record, number);
  }
  program.kit.w_status_close(status);
  // Writes are buffered, so a full disk may show only here; without this check the sort could
  // start on an incomplete file.
  if (std::fflush(program.files.disk_fil) != 0) {
    error_box(program, "GET_FILES:  Error writing disk file");
    exit_program(program);
  }
  return work.records == 0 ? no_files(program) : 0;
}

void sort_after_get_files(Program& program, int order) {
  std::FILE*& stream = program.files.disk_fil;
  // The sort works by path and uses the same path for input and output, so the stream has to be
  // closed and its data written out first.
  if (stream) std::fclose(stream);
  stream = nullptr;
  set_title_line(program, "Sorting");
  const int status =
      program.kit.w_status(kit::kCentre, kit::kCentre, {kSortMessages[std::clamp(order, 1, 3) - 1]});
  const sort::SortKey* keys = order == kNameOrder     ? kNameKeys
                              : order == kVolumeOrder ? kVolumeKeys
                                                      : kDirectoryNameKeys;
  const std::string path = work_path(program);
  const int rc =
      sort::sort_file(program.dos, program.restore.sort, path, path, keys, program.files.directory);
  if (rc != 0) {
    error_box(program, "Error sorting after GET_FILES %d", rc);
    exit_program(program);
  }
  // Opened for update because RestTag writes tags back in place; mode "wb" would empty the sorted
  // file.
  if (!reopen(program, "rb+")) {
    error_box(program, "Error %d opening %s after GET_FILES", int(program.dos.last_error()), path.c_str());
    exit_program(program);
  }
  set_work_buffer(program);
  build_position_index(program);
  program.kit.w_status_close(status);
  program.kit.w_flush_keys(false);
}

// Keeps one node for every interval-th record: at an interval of 10, records 0, 10, 20 and so on.
// When the nodes plus 10,000 bytes exceed the memory budget, the index is thrown away, the
// interval grows by 5 and the file is read again from the start. The wider interval stays in the
// work state for later builds.
void build_position_index(Program& program) {
  WorkFileState& work = program.restore.work;
  std::FILE* stream = program.files.disk_fil;
  for (;;) {
    free_position_index(program);
    std::fseek(stream, 0, SEEK_SET);
    store::FileIndexBuffer record;
    bool coarser = false;
    int32_t i = 0;
    for (long position = std::ftell(stream); read_record(stream, record, "RESTRETREC:  Error reading header",
                                                         "RESTRETREC:  Error reading record data", program);
         position = std::ftell(stream), ++i) {
      if (i % work.interval != 0) continue;
      work.index.push_back({uint32_t(position), i});
      if (work.memory_budget < work.index.size() * kPositionNodeBytes + 10000) {
        coarser = true;
        break;
      }
    }
    if (!coarser) {
      // Set only after a complete pass, so the count is that of the records really in the sorted
      // file.
      work.records = i;
      return;
    }
    work.interval += 5;
    if (work.interval > 110) {
      error_box(program, "Too many files are selected for restore.");
      exit_program(program);
    }
  }
}

void free_position_index(Program& program) {
  // clear alone would keep the vector's memory; shrink_to_fit asks for it to be given back.
  program.restore.work.index.clear();
  program.restore.work.index.shrink_to_fit();
}

// Takes the last node at or before n and reads forward, each record overwriting the one before. At
// an interval of 10, record 27 starts from node 20 and takes eight reads.
void RESTRETREC(Program& program, int32_t n, store::FileIndexBuffer& buffer) {
  WorkFileState& work = program.restore.work;
  std::FILE* stream = program.files.disk_fil;
  auto node =
      std::upper_bound(work.index.begin(), work.index.end(), n,
                       [](int32_t wanted, const PositionNode& p) { return wanted < int32_t(p.record); });
  const PositionNode start = node == work.index.begin() ? PositionNode{} : *(node - 1);
  std::fseek(stream, long(start.position), SEEK_SET);
  for (int32_t i = start.record; i <= n; ++i) {
    // After the loop this is where record n begins, the place RestTag writes to. Another
    // RESTRETREC call moves it.
    work.last_position = uint32_t(std::ftell(stream));
    if (!read_record(stream, buffer, "RESTRETREC:  Error reading header",
                     "RESTRETREC:  Error reading record data", program)) {
      error_box(program, "RESTRETREC:  Error reading header");
      exit_program(program);
    }
  }
}

// For a toggle the result is the new tag, 0 or 1; otherwise it is 1 when the tag changed and 0
// when it already stood as wanted, in which case nothing is written.
int RestTag(Program& program, int32_t n, TagAction action) {
  store::FileIndexBuffer record;
  RESTRETREC(program, n, record);
  const uint8_t was = record[kTagAt];
  const uint8_t wanted = action == TagAction::tag ? 1 : action == TagAction::untag ? 0 : uint8_t(!was);
  if (action != TagAction::toggle && was == wanted) return 0;
  record[kTagAt] = wanted;
  std::FILE* stream = program.files.disk_fil;
  const std::size_t size = record_size(record.data());
  // On an update stream C requires a seek between reading and writing, and a flush or seek before
  // reading again. The record goes back at its old size, so its neighbours are untouched.
  if (std::fseek(stream, long(program.restore.work.last_position), SEEK_SET) != 0 ||
      std::fwrite(record.data(), 1, size, stream) != size || std::fflush(stream) != 0) {
    error_box(program, "Write error in RestTag");
    exit_program(program);
  }
  // tag_latest_versions switches browsing off and keeps its own totals, so the list's statistics
  // are left alone during its run.
  if (program.restore.work.browsing)
    list_statistics(program, wanted ? kTagged : kUntagged, uint32_t(fsize_of(record)));
  return action == TagAction::toggle ? wanted : 1;
}

void tag_every_record(Program& program, TagAction action) {
  // A block at a time: one write per block rather than one per record, so
  // that tagging a long list takes moments.
  std::FILE* stream = program.files.disk_fil;
  // Anything but tag clears the bytes here, toggle included.
  const uint8_t wanted = action == TagAction::tag ? 1 : 0;
  std::vector<uint8_t> block(std::size_t(1) << 16);
  const auto fail = [&program](const char* message) {
    error_box(program, "%s", message);
    exit_program(program);
  };
  for (long position = 0;;) {
    if (std::fseek(stream, position, SEEK_SET) != 0) fail("RESTRETREC:  Error reading header");
    const std::size_t got = std::fread(block.data(), 1, block.size(), stream);
    std::size_t used = 0;
    bool changed = false;
    // The first test makes sure both length bytes were read before record_size looks at them. A
    // record cut off by the end of the block is left for the next round: if the whole ones end at
    // 65,500, the next read starts 65,500 bytes further on.
    while (used + 2 <= got && used + record_size(&block[used]) <= got) {
      uint8_t* record = &block[used];
      used += record_size(record);
      // A record too short to reach the tag byte is passed over, as is one already tagged as
      // wanted, so the statistics count changes only.
      if (record_size(record) <= kTagAt || record[kTagAt] == wanted) continue;
      record[kTagAt] = wanted;
      changed = true;
      if (program.restore.work.browsing)
        list_statistics(
            program, wanted ? kTagged : kUntagged,
            uint32_t(record[28] | record[29] << 8 | record[30] << 16 | uint32_t(record[31]) << 24));
    }
    // A short block means the end of the file, so bytes left over there are part of a broken
    // record.
    if (used < got && got < block.size()) fail("RESTRETREC:  Error reading record data");
    // Only whole records are written back, from where the block began. The seek and the flush also
    // separate this write from the reads on either side.
    if (changed && (std::fseek(stream, position, SEEK_SET) != 0 ||
                    std::fwrite(block.data(), 1, used, stream) != used || std::fflush(stream) != 0))
      fail("Write error in RestTag");
    if (used == 0) return;
    position += long(used);
  }
}

int get_tag(Program& program, int32_t n) {
  store::FileIndexBuffer record;
  // Goes through RESTRETREC and so moves last_position too.
  RESTRETREC(program, n, record);
  return record[kTagAt];
}

bool drive_gone(Program& program, const store::FileIndexBuffer& record) {
  if (drive_valid(program.dos, char(record[kPathAt]))) return false;
  program.kit.w_message(kit::kCentre, kit::kCentre,
                        {"Velmorix has scanned the files and determined that the",
                         "drive where some files have been backed up from no longer",
                         "exists.  In order to restore these files, you must provide",
                         "Velmorix with a target restore directory."});
  return true;
}

// Walks neighbouring pairs and moves the tag along a run of copies. For A, A, A, B it tags the
// second A, then the third while untagging the second, and last B, which leaves tagged at 2. The
// totals start at 0 and follow changes only, so they fit records whose tags begin clear, as
// copy_record writes them.
int tag_latest_versions(Program& program, bool drive_test, std::string_view status_text) {
  WorkFileState& work = program.restore.work;
  work.browsing = false;
  work.tagged = 0;
  work.tagged_bytes = 0;
  const int status = program.kit.w_status(kit::kCentre, kit::kCentre, {std::string(status_text)});
  // Every return goes through here, so that the pop-up closes and browsing is switched on again.
  // Tags set before an early return stay in the file.
  const auto done = [&](int result) {
    program.kit.w_status_close(status);
    work.browsing = true;
    return result;
  };
  store::FileIndexBuffer record, next;
  for (int32_t i = 0; i + 1 < work.records; ++i) {
    RESTRETREC(program, i, record);
    if (drive_test && drive_gone(program, record)) return done(kDriveGone);
    RESTRETREC(program, i + 1, next);
    if (same_file(record, next)) {
      tag_for_latest(program, i + 1, TagAction::tag, next);
      tag_for_latest(program, i, TagAction::untag, record);
    } else {
      tag_for_latest(program, i, TagAction::tag, record);
    }
    if (archive::confirm_quit(program) == archive::kQuitConfirmed) return done(-1);
  }
  // The last record has no follower and so ends its run. It is handled here, which also covers a
  // file of one record, where the loop does not run at all.
  if (work.records > 0) {
    RESTRETREC(program, work.records - 1, record);
    if (drive_test && drive_gone(program, record)) return done(kDriveGone);
    tag_for_latest(program, work.records - 1, TagAction::tag, record);
  }
  return done(0);
}

}  // namespace velm::restore
