#pragma once
// The restore work file DISK.FIL: the file index records a selection found,
// each with a tag and its record number in the file index, sorted as the
// activity needs, read by number through a sparse index of positions, and
// tagged by hand or for the newest copy of each file.

#include <cstdint>
#include <string_view>

#include "store/file_index.hpp"

namespace velm {
struct Program;
}

namespace velm::restore {

struct Selection;

// Places in a work-file record, length word included.
inline constexpr std::size_t kTagAt = 54;
inline constexpr std::size_t kRecordNumberAt = 56;      // low 16 bits
inline constexpr std::size_t kRecordNumberHighAt = 55;  // bits 16 to 23: indexes past 65,535 records
inline constexpr std::size_t kPathAt = 74;

enum class TagAction { tag, untag, toggle };
enum SortOrder : int { kNameOrder = 1, kDirectoryNameOrder = 2, kVolumeOrder = 3 };

// The path field as the form hands it over: one trailing backslash off,
// "\\DATA" as "\\DATA\\", a final '*' as the subdirectory flag, and a
// drive letter in front moved into the drive value.
void take_path_field(Selection& selection);
// Whether a file index record passes the selection (today: the DOS date).
// Its name and directory pass by their DOS forms or by the host names the
// record carries.
// `group`: the only group whose files are taken; 0 takes every group.
bool selected(const Selection& selection, char incldel, uint16_t today, int32_t group,
              const store::FILEINDX& record);

void set_work_buffer(Program& program);
// 0 when a record was copied, -1 when none was (after the message) or the
// user stopped.
int GET_FILES(Program& program);
void sort_after_get_files(Program& program, int order);
void build_position_index(Program& program);
void free_position_index(Program& program);
void RESTRETREC(Program& program, int32_t n, store::FileIndexBuffer& buffer);
int RestTag(Program& program, int32_t n, TagAction action);
int get_tag(Program& program, int32_t n);
// Tags (or untags) every record of the work file.
void tag_every_record(Program& program, TagAction action);
// 0, -1 when the user stopped, kDriveGone when the drive test found a
// record whose drive no longer exists (after the message).
inline constexpr int kDriveGone = 1;
// Whether the drive a record was archived from is gone; says so when it is.
bool drive_gone(Program& program, const store::FileIndexBuffer& record);
// `status`: what the pop-up says meanwhile.
int tag_latest_versions(Program& program, bool drive_test,
                        std::string_view status = "Please wait, selecting files for restore");

}  // namespace velm::restore
