#pragma once
// The activity log: VELMORIX.LOG in the program directory, appended to by
// every run that logs something.

namespace velm {

struct Program;

enum LogKind : int { kLogEntry = 0, kLogOpen = 1, kLogClose = 2 };

// kLogOpen: opens the log (the format is ignored), 0. kLogClose: -1 when it
// was not open, else the result of closing. kLogEntry: writes one entry
// (two spaces, the text, a line end): 0 when nothing was written, else the
// result of the write. Callers test the verbose flag themselves.
int log_write(Program& program, int kind, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace velm
