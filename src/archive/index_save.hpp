#pragma once
// The end of an archive run: the indexes saved on the last volume, and
// only then the after-archive action.

#include <string>

namespace velm {
struct Program;
}

namespace velm::archive {

void ZorvSavI(Program& program, const std::string& program_path);

}  // namespace velm::archive
