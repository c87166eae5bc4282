#pragma once
// What must hold for any command line, given as one argument or as the VELM
// variable: the switches either preset the run or are refused through the
// exit path with code 8, nothing is read past the text (the sanitizers
// watch), no value lands outside its field's range, and a run left in
// manual mode carries none of the values only an automatic job may use.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/exit_path.hpp"
#include "app/inparm.hpp"
#include "frame/program.hpp"
#include "kit/headless.hpp"
#include "kit/kit.hpp"
#include "platform/dos.hpp"
#include "platform/program_end.hpp"
#include "store/data_files.hpp"

namespace velm::app::fuzzing {

namespace fs = std::filesystem;

class InparmRig {
 public:
  InparmRig() : root_(make_root()) {}
  ~InparmRig() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  InparmRig(const InparmRig&) = delete;
  InparmRig& operator=(const InparmRig&) = delete;

  bool check(std::span<const uint8_t> bytes) {
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return check_run({"V:\\VELM.EXE", text}, nullptr) && check_run({"V:\\VELM.EXE"}, &text);
  }

 private:
  static fs::path make_root() {
    std::string pattern = (fs::temp_directory_path() / "velm-fuzz-XXXXXX").string();
    const fs::path root = mkdtemp(pattern.data());
    fs::create_directories(root / "c");
    fs::create_directories(root / "data");
    return root;
  }

  platform::DriveTable drives() const {
    platform::DriveTable table;
    table.set('C', {platform::DriveKind::fixed, root_ / "c"});
    table.set('V', {platform::DriveKind::fixed, root_ / "data"});
    table.initial_drive = 2;
    return table;
  }

  // A fresh program each time: the switches leave their marks in it.
  bool check_run(const std::vector<std::string>& args, const std::string* velm) {
    // The log would grow with every input.
    std::error_code ignored;
    fs::remove(root_ / "data" / "VELMORIX.LOG", ignored);
    platform::Dos dos(drives());
    if (velm) dos.setenv("VELM", *velm);
    kit::HeadlessBackend keys;
    keys.always("", {13});
    kit::Kit kit(keys);
    Program program(dos, kit);
    install_exit_path(program);
    program.frame.program_directory = "V:";
    if (store::open_data_files(program, "V:\\VELM.EXE") != 0) return false;
    try {
      if (INPARM(program, args) != 0) return false;
    } catch (const ProgramEnd& end) {
      return end.exit_code == 8 && program.frame.job_failed;
    }
    return values_in_range(program);
  }

  static bool values_in_range(const Program& program) {
    const RunState& run = program.run;
    const auto& selection = program.restore.selection;
    if (run.file_specification.size() > 99 || selection.from_volume < 0 || selection.to_volume < 0)
      return false;
    if (run.output_buffer_level < 0 || run.output_buffer_level > 3) return false;
    if (run.automatic_archiving || run.automatic_restore) return true;
    return !program.media.skip_prompt && run.free_space_target == 0 && run.delete_override == 0 &&
           run.older_than_date == 0 && run.backup_only != 'Y' && run.expiration_date == 0;
  }

  fs::path root_;
};

}  // namespace velm::app::fuzzing
