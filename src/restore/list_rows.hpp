#pragma once
// The rows of the archived-file list: a work-file record as one line of
// the current column layout, exactly 71 characters, and the headings of
// the five layouts, the fifth the host path and name. Records are index
// data: a text ends at its field or at the record's end, whichever comes
// first, a bad date is an empty text, and host names a restore would
// refuse are not shown (the DOS ones are).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velm {
struct Program;
}

namespace velm::restore {

inline constexpr int kLayouts = 5;
inline constexpr int kHostLayout = 5;
inline constexpr std::size_t kRowWidth = 71;
// What the list area shows of a row, beside the tag mark: as much as the
// host layout's path takes.
inline constexpr std::size_t kShownRowWidth = 70;

// The heading on the list box's top border (CP437 line characters), and
// the plain one the printed listing carries.
std::string_view layout_heading(int layout);
std::string_view plain_heading(int layout);

// The group name a record's group id has, or nothing when the group is
// not in the table.
using GroupLookup = std::function<const std::string*(int32_t group_id)>;

// The row of a record given as its bytes (length word included, `size`
// bytes held).
std::string format_list_row(const uint8_t* record, std::size_t size, int layout, const GroupLookup& group);
// Row of work-file record n (from 0) in the current layout, and its tag.
std::string format_list_row(Program& program, int32_t n, bool& tagged);
// The line of work-file record n in the printed listing: its row, or in
// the host layout its whole host path and name as the host spells them.
std::string format_listing_line(Program& program, int32_t n);

// The compression ratio as the list shows it: a file that grew by 5% is 105.
int64_t list_ratio(uint32_t csize, uint32_t fsize);

// Index (from 0) of a group in the group list, or -1.
int find_group_index(const Program& program, int32_t group_id);

}  // namespace velm::restore
