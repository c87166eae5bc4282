/*
 * Turns one record of the restore work file into a line of text in the chosen layout, and supplies
 * the headings that go above such lines. A record number is fetched with RESTRETREC, its bytes are
 * read through a bounds-checked view, and layout_row picks the columns; rows for the screen are
 * then brought to a fixed width. The printed listing shares that path except in the host layout,
 * where the path is written whole and in the host's own spelling. The layout comes from
 * program.browser.layout and group names from program.groups.list, so both must be set before rows
 * are asked for.
 */
#include "restore/list_rows.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "frame/program.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "media/host_names.hpp"
#include "restore/work_file.hpp"
#include "store/groups.hpp"
#include "store/index_strings.hpp"

namespace velm::restore {
namespace {

// Drawn with '-' here, shown with the box-drawing line (196).
constexpr std::array<std::string_view, kLayouts> kHeadingShapes = {
    "--Name----------Date------Time------Size-------Path----------------------",
    "--Name----------ArcDate---ArcTime---ArcSize---Size---Ratio---Disk--------",
    "--Name----------Description----------------------------------------------",
    "--Name----------Group Name--------ExpDate-----Disk: Start End-----Offset-",
    "--Host path and name-----------------------------------------------------"};

// Indexed like kHeadingShapes: the order of both tables must match the cases in layout_row, or a
// heading stands over the wrong columns.
constexpr std::array<std::string_view, kLayouts> kPlainHeadings = {
    "Name          Date      Time      Size       Path  ",
    "Name          ArcDate   ArcTime   ArcSize   Size   Ratio   Disk", "Name          Description",
    "Name          Group Name        ExpDate     Disk: Start End     Offset", "Host path and name"};

// Places in a work-file record, length word included.
constexpr std::size_t kDiskAt = 2, kLastDiskAt = 4, kOffsetAt = 6, kNameAt = 10, kNameSize = 13;
constexpr std::size_t kFdateAt = 24, kFtimeAt = 26, kFsizeAt = 28, kCsizeAt = 38, kArcdateAt = 42,
                      kArctimeAt = 44, kExpdtAt = 46, kGroupAt = 50;

// Layouts count from 1 and the tables from 0. A number out of range is pulled to the nearest
// layout, so 0 gives index 0 and the result can index either table.
int layout_index(int layout) { return std::clamp(layout, 1, kLayouts) - 1; }

// A view of the bytes a record holds: its length word's count, but never
// more than was read.
class RecordBytes {
 public:
  RecordBytes(const uint8_t* bytes, std::size_t size) : bytes_(bytes) {
    // The length word does not count its own two bytes: a word of 60 ends the record at 62, or at
    // `size` if that is smaller. With fewer than two bytes there is no length word, and the record
    // counts as empty.
    end_ = size >= 2 ? std::min<std::size_t>(size, 2u + (bytes[0] | bytes[1] << 8)) : 0;
  }
  uint32_t u32(std::size_t at) const {
    return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | uint32_t(byte(at + 3)) << 24;
  }
  uint16_t u16(std::size_t at) const { return uint16_t(byte(at) | byte(at + 1) << 8); }
  // The text from `at` up to its NUL, `most` bytes or the record's end.
  std::string_view text(std::size_t at, std::size_t most) const {
    if (at >= end_) return {};
    const auto* start = reinterpret_cast<const char*>(bytes_ + at);
    // The NUL may be missing when the record is cut short, so the search stops at the record's end
    // and the view need not be NUL-terminated.
    const std::size_t room = std::min(most, end_ - at);
    return {start, strnlen(start, room)};
  }
  std::size_t end() const { return end_; }

 private:
  // Bytes past the end read as zero, so a short record yields zero fields instead of a read
  // outside the buffer.
  uint32_t byte(std::size_t at) const { return at < end_ ? bytes_[at] : 0; }
  const uint8_t* bytes_;
  std::size_t end_;
};

std::string date_text(uint16_t date) {
  std::string date_out, time_out;
  // A zero date means none is recorded and leaves the column blank, as does a date that cannot be
  // formatted.
  if (date == 0 || format_dos_datetime(date, 0, date_out, time_out) != 0) return {};
  return date_out;
}

std::string time_text(uint16_t time) {
  std::string date_out, time_out;
  (void)format_dos_datetime(0, time, date_out, time_out);  // only the time is wanted
  return time_out;
}

std::string fitted(std::string row) {
  row.resize(kRowWidth, ' ');
  return row;
}

// Makes a terminated copy, which the %s formats need because views into a record may have no NUL
// after them.
std::string cut(std::string_view text, std::size_t most) { return std::string(text.substr(0, most)); }

// The record's path and name with its host names where it carries them:
// as the host spells them, or in the screen's characters.
std::string host_path(const RecordBytes& r, bool as_host) {
  const std::string_view directory = r.text(kPathAt, r.end());
  // Directory, description and the two extra strings follow one another, each ended by a NUL, so
  // each start is the previous start plus its length plus 1. Once a start passes the record's end,
  // the text is empty.
  std::size_t at = kPathAt + directory.size() + 1;
  at += r.text(at, r.end()).size() + 1;  // the description
  const std::string_view extra1 = r.text(at, r.end());
  const std::string_view extra2 = r.text(at + extra1.size() + 1, r.end());
  const media::HostNames names =
      media::decode_host_names(extra1, extra2, directory).names.value_or(media::HostNames{});
  // The fallback works name by name: a component without a host name keeps its DOS name while the
  // others show theirs.
  const auto spelt = [as_host](const std::string& host, std::string_view dos) {
    return host.empty() ? std::string(dos) : as_host ? host : media::screen_name(host, host.size());
  };
  const std::vector<std::string> components = media::dos_components(directory);
  // Keeps what stands before the components, through the first backslash: "C:\" from "C:\DOCS\".
  // Without a backslash, npos + 1 wraps to 0 and the prefix is empty.
  std::string path(directory.substr(0, directory.find('\\') + 1));
  for (std::size_t i = 0; i < components.size(); ++i)
    path += spelt(i < names.directories.size() ? names.directories[i] : std::string(), components[i]) + '\\';
  return path + spelt(names.file, r.text(kNameAt, kNameSize));
}

// The end of a text that does not fit: the name and the directories
// nearest it are what tell one file from another.
std::string left_cut(std::string text, std::size_t width) {
  if (text.size() <= width) return text;
  // The dots count towards the width: for 25 characters and a width of 20, the last 17 are kept
  // after them. The width must be at least 3.
  return "..." + text.substr(text.size() - (width - 3));
}

std::string layout_row(const RecordBytes& r, int layout, const GroupLookup& group) {
  if (layout_index(layout) == kHostLayout - 1) return left_cut(host_path(r, false), kShownRowWidth);
  const std::string name(r.text(kNameAt, kNameSize));
  const std::size_t path_at = kPathAt;
  const std::string_view path = r.text(path_at, r.end());
  const std::string_view description = r.text(path_at + path.size() + 1, r.end());
  const uint32_t fsize = r.u32(kFsizeAt), csize = r.u32(kCsizeAt);
  const int disk = int16_t(r.u16(kDiskAt));
  switch (layout_index(layout)) {
    case 0:
      return kit::format_text("%-13s  %-8s  %-8s  %-9lu  %-.24s", name.c_str(),
                              date_text(r.u16(kFdateAt)).c_str(), time_text(r.u16(kFtimeAt)).c_str(),
                              (unsigned long)fsize, cut(path, 24).c_str());
    case 1:
      return kit::format_text("%-13s  %-8s  %-8s  %-8lu  %-8lu  %3lld%%    %d", name.c_str(),
                              date_text(r.u16(kArcdateAt)).c_str(), time_text(r.u16(kArctimeAt)).c_str(),
                              (unsigned long)csize, (unsigned long)fsize, (long long)list_ratio(csize, fsize),
                              disk);
    case 2: return kit::format_text("%-13s  %-.55s", name.c_str(), cut(description, 55).c_str());
    default: break;
  }
  // The cases above have all returned, so only the layout with group, expiry date and disks gets
  // here.
  const std::string expires = date_text(r.u16(kExpdtAt));
  const int last_disk = int16_t(r.u16(kLastDiskAt));
  const long offset = long(int32_t(r.u32(kOffsetAt)));
  const std::string* group_name = group ? group(int32_t(r.u32(kGroupAt))) : nullptr;
  // With no lookup or an unknown group, 19 blanks stand in for the group column (1 + 14 + 4), so
  // the expiry date still starts at column 32.
  if (!group_name)
    return kit::format_text("%-13s                   %-8s             %3d %3d  %8ld", name.c_str(),
                            expires.c_str(), disk, last_disk, offset);
  return kit::format_text("%-13s %-14s    %-8s             %3d %3d  %8ld", name.c_str(), group_name->c_str(),
                          expires.c_str(), disk, last_disk, offset);
}

}  // namespace

std::string_view layout_heading(int layout) {
  // Built once, on the first call, and kept for the whole run, so the returned views stay valid.
  static const std::array<std::string, kLayouts> headings = [] {
    std::array<std::string, kLayouts> out;
    for (int i = 0; i < kLayouts; ++i) {
      out[std::size_t(i)] = kHeadingShapes[std::size_t(i)];
      std::replace(out[std::size_t(i)].begin(), out[std::size_t(i)].end(), '-', '\xC4');
    }
    return out;
  }();
  return headings[std::size_t(layout_index(layout))];
}

std::string_view plain_heading(int layout) { return kPlainHeadings[std::size_t(layout_index(layout))]; }

// The percentage saved, cut to a whole number: 25 bytes stored for 100 gives 75. When the stored
// size is larger the result goes above 100: 150 for 100 gives -50, returned as 150. An empty file
// gives 0, which also avoids dividing by zero.
int64_t list_ratio(uint32_t csize, uint32_t fsize) {
  if (fsize == 0) return 0;
  const auto ratio = int64_t(std::trunc(100.0 - 100.0 * double(csize) / double(fsize)));
  return ratio < 0 ? 100 - ratio : ratio;
}

std::string format_list_row(const uint8_t* record, std::size_t size, int layout, const GroupLookup& group) {
  return fitted(layout_row(RecordBytes(record, size), layout, group));
}

// The lookup returns a pointer to the local `name`, which the next lookup overwrites; that is
// enough because layout_row uses it before this function returns.
std::string format_list_row(Program& program, int32_t n, bool& tagged) {
  store::FileIndexBuffer record;
  RESTRETREC(program, n, record);
  tagged = record[kTagAt] != 0;
  std::string name;
  const auto group = [&program, &name](int32_t id) -> const std::string* {
    const int at = find_group_index(program, id);
    if (at < 0) return nullptr;
    name = store::fixed_text(program.groups.list[std::size_t(at)].name);
    return &name;
  };
  return format_list_row(record.data(), record.size(), program.browser.layout, group);
}

std::string format_listing_line(Program& program, int32_t n) {
  bool tagged = false;
  // The tag is read but not wanted here. The host layout goes round layout_row because that would
  // shorten a long path and use screen characters.
  if (program.browser.layout != kHostLayout) return format_list_row(program, n, tagged);
  store::FileIndexBuffer record;
  RESTRETREC(program, n, record);
  return host_path(RecordBytes(record.data(), record.size()), true);
}

// Gives the position of the first group with this ID, or -1 when there is none; callers must test
// for -1 before indexing the list.
int find_group_index(const Program& program, int32_t group_id) {
  const auto& groups = program.groups.list;
  const auto found = std::find_if(groups.begin(), groups.end(),
                                  [group_id](const store::GroupRecord& g) { return g.groupid == group_id; });
  return found == groups.end() ? -1 : int(found - groups.begin());
}

}  // namespace velm::restore
