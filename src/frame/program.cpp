#include "frame/program.hpp"

#include "frame/screen.hpp"

namespace velm {

Program::Program(platform::Dos& dos_, kit::Kit& kit_) : dos(dos_), kit(kit_) {
  media.pf_hooks.transfer_abort = &pump.transfer_abort;
  media.pf_hooks.error = [this](const char* text) { error_box(*this, "%s", text); };
  media.format.show_gauge = [](Program& program, char drive, int32_t free, uint16_t total, uint16_t done) {
    show_volume_gauge(program, drive, free, total, done);
  };
}

// Streams still open when a run ends are closed with it, as DOS closes them.
Program::~Program() {
  if (log.stream) std::fclose(log.stream);
  if (files.disk_fil) std::fclose(files.disk_fil);
}

}  // namespace velm
