#pragma once
// The exit path behind the frame's seam (frame/exit.hpp).

namespace velm {

struct Program;

// Plugs this exit path into the program; start-up does it first of all.
void install_exit_path(Program& program);

}  // namespace velm
