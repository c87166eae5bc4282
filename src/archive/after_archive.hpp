#pragma once
// What happens to the originals once they are safely archived: the delete
// list VELMORIX.DEL, their deletion or their placeholders (0 bytes, time
// 12:00am) for automatic restore, and the removal of emptied directories.

#include <string>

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
// 0 (also when the file does not exist); any failure ends the program.
int make_placeholder(Program& program, const std::string& path);

}  // namespace velm::archive
