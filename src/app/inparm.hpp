#pragma once
// The command line and the VELM variable: a file specification asks for an
// automatic job, the switches preset the run. Anything not understood ends
// the program through the exit path with code 8, so that a batch file sees
// that its job was refused.

#include <string>
#include <vector>

namespace velm {

struct Program;

// Reads the arguments from 1 on (args[0] is the program path) and the VELM
// variable into the run state. Answers 0; every refusal leaves through the
// exit path.
int INPARM(Program& program, const std::vector<std::string>& args);

}  // namespace velm
