#include "frame/program.hpp"

namespace velm {

// Streams still open when a run ends are closed with it, as DOS closes them.
Program::~Program() {
  if (log.stream) std::fclose(log.stream);
  if (files.disk_fil) std::fclose(files.disk_fil);
}

}  // namespace velm
