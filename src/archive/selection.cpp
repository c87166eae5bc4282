#include "archive/selection.hpp"

#include <cstdio>

#include "frame/exit.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"

namespace velm::archive {

namespace {

bool read_disk_fil(std::FILE* file, int i, std::array<uint8_t, kProcessSize>& bytes) {
  return file && std::fseek(file, long(i) * long(kProcessSize), SEEK_SET) == 0 &&
         std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace

void GETARCREC(Program& program, int i, PROCESS& record) {
  if (!program.frame.diskscan_mode) {
    record = program.archive.pr_array.at(std::size_t(i));
    return;
  }
  record = PROCESS{};
  program.archive.disk_fil_appending = false;
  std::array<uint8_t, kProcessSize> bytes{};
  if (!read_disk_fil(program.files.disk_fil, i, bytes)) {
    error_box(program, "Read error in GETARCREC");
    exit_program(program);
  }
  auto decoded = decode_process(bytes);
  if (!decoded) {
    // A name without its end would run into the fields after it.
    error_box(program, "Damaged record %d in DISK.FIL (GETARCREC)", i);
    exit_program(program);
  }
  record = *decoded;
}

bool add_to_selection(Program& program, const PROCESS& record) {
  ArchiveRunState& run = program.archive;
  // Found by the selection's own rule for links; what it leads to now is
  // what the run may act on.
  platform::FileIdentity& chosen = run.chosen[name_of(record)];
  if (program.dos.identify(name_of(record), chosen) != 0) chosen = {};
  if (!program.frame.diskscan_mode) {
    if (run.count >= kPrArraySize) return false;
    run.pr_array.push_back(record);
    run.count = int(run.pr_array.size());
    return true;
  }
  std::FILE* file = program.files.disk_fil;
  const auto bytes = encode(record);
  const long at = long(run.count) * long(kProcessSize);
  // Records follow each other through the stream's buffer; a seek, which
  // empties the buffer, only after a read or when the position moved.
  const bool in_place = run.disk_fil_appending && file && std::ftell(file) == at;
  if (!file || (!in_place && std::fseek(file, at, SEEK_SET) != 0) ||
      std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
    return false;
  run.disk_fil_appending = true;
  ++run.count;
  return true;
}

bool flush_selection(Program& program) {
  return !program.frame.diskscan_mode || !program.files.disk_fil || std::fflush(program.files.disk_fil) == 0;
}

void free_pr_array(Program& program) {
  if (program.frame.diskscan_mode) {
    error_box(program, "Error, tried to free pr array in DISKSCAN mode.");
    return;
  }
  program.archive.pr_array.clear();
  program.archive.pr_array.shrink_to_fit();
  program.archive.count = 0;
  program.archive.chosen.clear();
}

}  // namespace velm::archive
