#pragma once
// Start-up, main screen and main loop.

#include <string>
#include <vector>

namespace velm {

struct Program;

// The program entry: `args[0]` is the program's DOS path. Never returns
// normally: the program ends by throwing ProgramEnd.
[[noreturn]] void run_program(Program& program, const std::vector<std::string>& args);

// The host option --rebuild-index: the indexes of the set (the ID of an
// /ID: switch among `args`, else the default) rebuilt from the volumes in
// `drive` without the menu. Ends with code 0 when they were written, 8
// when nothing usable was found or the data files failed.
[[noreturn]] void run_index_rebuild(Program& program, const std::vector<std::string>& args, char drive);

// Opens the printer device `count` times (keeping at most 20 handles) and
// closes what it got: -1 when an open failed, else the number opened.
[[nodiscard]] int check_file_handles(Program& program, int count);

// The switch string: every argument from 1 on that begins with '/', then the
// VELM variable, upper-cased.
std::string switch_string(const Program& program, const std::vector<std::string>& args);

// Takes /ID:xxx from the switch string. Prints the refusal to the console
// and ends the program with code 8 when it is malformed.
void take_id_switch(Program& program, const std::string& switches);

// The free-space target of the automatic form: a decimal number, 'M' for
// millions, 'K' for thousands (32-bit arithmetic).
uint32_t parse_free_space(const std::string& text);

void draw_main_screen(Program& program);
[[noreturn]] void main_loop(Program& program);

}  // namespace velm
