#pragma once
// The command line's jobs: automatic archiving of the files that match the
// file specification, or automatic restore of their newest copies (/R).
// Each runs one job without the main menu and leaves through the exit path.

#include <string>

namespace velm {

struct Program;

// Runs the job the command line asked for, if any; returns when there is
// none (the main menu follows).
void run_automatic_job(Program& program, const std::string& program_path);

}  // namespace velm
