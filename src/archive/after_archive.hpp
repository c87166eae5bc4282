#pragma once
// What happens to the originals once they are safely archived: the delete
// list VELMORIX.DEL, their deletion or their placeholders (0 bytes, time
// 12:00am) for automatic restore, and the removal of emptied directories.

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.hpp"

namespace velm {
struct Program;
}

namespace velm::archive {

// Writes the delete list from the files the run archived: 0, or -1 when it
// cannot be created.
int WRITE_PR(Program& program);
// Deletes the listed files or leaves placeholders, per the options: 0, or
// -1 on a list file error.
int DELETE_PR(Program& program);
// The names of a delete list, in order, each line whole whatever its
// length. A last line without its newline was cut short and is left out.
std::vector<std::string> delete_list_lines(std::string_view text);

// Replaces the archived file at `path` by a placeholder: 0 (also when the
// file or its directory does not exist, or it is no longer the one
// archived, which is reported); any other failure ends the program.
int make_placeholder(Program& program, const std::string& path, const platform::FileIdentity& archived);

// Files no action on archived originals may touch: a protected name (the
// system's and the program's own) or a file of the data directory.
bool untouchable(const Program& program, const std::string& path);

}  // namespace velm::archive
