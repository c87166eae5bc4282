#pragma once
// The program's own temporary files: a whole file is made beside its
// target under a name of the form VELMnnnn.$$$ and only then put in the
// target's place. A run that ends on the way leaves such a file behind;
// the next run that works in that directory takes it away.

#include <string>
#include <string_view>

#include "platform/dos.hpp"

namespace velm {

struct Program;

// Makes an empty file of a temporary name nobody uses in `directory` (a
// DOS directory ending in '\'), open for reading and writing: 0, or the
// DOS error.
uint16_t create_temporary(Program& program, const std::string& directory, std::string& path,
                          platform::Handle& handle);

// Removes a temporary file, read-only or not; only the file found there,
// never one with other names. False when it stays.
bool remove_temporary(Program& program, const std::string& path);

// Whether a file name is one create_temporary makes.
bool is_temporary_name(std::string_view name);

// Removes the temporary files left in `directory` by a run that ended on
// the way; nothing else. Each directory once while the program runs.
void remove_left_temporaries(Program& program, const std::string& directory);

}  // namespace velm
