#pragma once
// What the two utilities do to one archived original: remove it, or make
// it a placeholder for automatic restore (0 bytes, time 12:00am), but only
// while it is still the file its record describes, by size and DOS stamp;
// a missing original is made again as a placeholder. Each action acts on
// the very file that was looked at, through no link, and never on a file
// that comes under the name meanwhile.

#include <string>

namespace velm {
struct Program;
}

namespace velm::store {
struct FILEINDX;
}

namespace velm::maintain {

// The modes of the two utilities.
inline constexpr int kRemoveFiles = 1;
inline constexpr int kPrepareFiles = 2;

// The original's DOS path: the record's directory and file name.
std::string original_path(const store::FILEINDX& record);

// Acts on the original of `record` by `mode`. A file that differs from the
// record is kept and reported; a failure to make a placeholder ends the
// program as the after-archive step's does. Callers keep links unfollowed
// while it runs (platform::LinksNotFollowed).
void act_on_original(Program& program, int mode, const store::FILEINDX& record);

}  // namespace velm::maintain
