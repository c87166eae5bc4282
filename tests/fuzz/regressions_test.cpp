// Every input a fuzzer once found (a crash, a hang, a broken promise) is
// kept under fuzz/regressions/<target>/ and goes through its target's
// checks again here, in every ordinary run and under the sanitizers.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "../../fuzz/app/inparm_fuzz_body.hpp"
#include "../../fuzz/archive/archive_fuzz_body.hpp"
#include "../../fuzz/explode_fuzz_body.hpp"
#include "../../fuzz/media/record_fuzz_body.hpp"
#include "../../fuzz/media/volume_scan_fuzz_body.hpp"
#include "../../fuzz/platform/dos_calls_fuzz_body.hpp"
#include "../../fuzz/restore/list_row_fuzz_body.hpp"
#include "../../fuzz/store/index_fuzz_body.hpp"
#include "../../fuzz/viewer/viewer_fuzz_body.hpp"

namespace velm::fuzzing {
namespace {

namespace fs = std::filesystem;
using Input = std::span<const std::uint8_t>;
using Check = std::function<bool(Input)>;

// One entry per fuzz target, named as its folder under fuzz/regressions.
std::map<std::string, Check> checks() {
  auto index_rig = std::make_shared<store::fuzzing::IndexRig>();
  auto dos_rig = std::make_shared<platform::fuzzing::DosRig>();
  auto viewer_rig = std::make_shared<viewer::fuzzing::ViewerRig>();
  auto inparm_rig = std::make_shared<app::fuzzing::InparmRig>();
  return {
      {"fuzz_explode", implode::fuzzing::check_explode},
      {"fuzz_file_index", [index_rig](Input in) { return store::fuzzing::check_file_index(*index_rig, in); }},
      {"fuzz_volume_index",
       [index_rig](Input in) { return store::fuzzing::check_volume_index(*index_rig, in); }},
      {"fuzz_group_index",
       [index_rig](Input in) { return store::fuzzing::check_group_index(*index_rig, in); }},
      {"fuzz_label", media::fuzzing::check_label},
      {"fuzz_arc_header",
       [](Input in) {
         return media::fuzzing::check_arc_header(in) && media::fuzzing::check_arc_trailer(in) &&
                media::fuzzing::check_directory_record(in);
       }},
      {"fuzz_volume_scan", media::fuzzing::check_volume_scan},
      {"fuzz_dos_calls", [dos_rig](Input in) { return dos_rig->run(in); }},
      {"fuzz_process", archive::fuzzing::check_process},
      {"fuzz_delete_list", archive::fuzzing::check_delete_list},
      {"fuzz_viewer", [viewer_rig](Input in) { return viewer_rig->check(in); }},
      {"fuzz_list_row", restore::fuzzing::check_list_row},
      {"fuzz_inparm", [inparm_rig](Input in) { return inparm_rig->check(in); }},
  };
}

std::vector<std::uint8_t> bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every input under root/<target>/ through its target's checks.
void replay_folders(const fs::path& root) {
  ASSERT_TRUE(fs::is_directory(root)) << root;
  const auto targets = checks();
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.is_directory()) folders.push_back(entry.path());
  std::sort(folders.begin(), folders.end());
  for (const fs::path& folder : folders) {
    const auto target = targets.find(folder.filename().string());
    // A folder named after no target would keep its inputs without ever
    // replaying them.
    ASSERT_NE(target, targets.end()) << "no fuzz target is called " << folder.filename();
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& input : inputs) {
      const auto bytes = bytes_of(input);
      EXPECT_TRUE(target->second(bytes)) << input;
    }
  }
}

TEST(FuzzRegressions, EveryKeptInputPassesItsTargetsChecks) { replay_folders(VELM_FUZZ_REGRESSIONS); }

// The seeds a fuzzer starts from (fuzz/<area>/seeds/<target>/) are good
// inputs: they pass too.
TEST(FuzzSeeds, EverySeedPassesItsTargetsChecks) {
  for (const char* area : {"media", "store"}) replay_folders(fs::path(VELM_FUZZ_ROOT) / area / "seeds");
}

}  // namespace
}  // namespace velm::fuzzing
