#pragma once
// The spine's two hot keys: F3 a DOS command, Alt-F2 the record dump.

#include <string>
#include <vector>

namespace velm {

struct Program;

void dos_shell(Program& program);    // F3
void record_dump(Program& program);  // Alt-F2

// One column of the record dump: its screen column and its lines from row 2
// down. Each record's owner gives its lines.
struct DumpColumn {
  int column = 0;
  std::vector<std::string> lines;
};
std::vector<DumpColumn> record_dump_columns(const Program& program);

}  // namespace velm
