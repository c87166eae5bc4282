#pragma once
// The automatic-archive form of the main menu's archive choice: what to
// select, then the selection and the archive run, until the user leaves.

#include <cstdint>
#include <string>

namespace velm {
struct Program;
}

namespace velm::archive {

void automatic_archiving(Program& program, const std::string& program_path);

// A decimal count of bytes, "M" after the digits for millions and "K" for
// thousands; empty is 0. False for a sign, no digits, or more than 64 bits.
bool parse_free_space_target(const std::string& text, uint64_t& bytes);

}  // namespace velm::archive
