// The index upkeep from the utilities menu: the data files are opened again
// after a pack, and after a clean that went ahead.

#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "restore/restore_fixture.hpp"
#include "store/file_index.hpp"
#include "store/index_strings.hpp"
#include "support/program_fixture.hpp"

namespace velm {
namespace {

namespace fs = std::filesystem;
using testing::ProgramFixture;

using restore::kEnter;
using restore::kEsc;
using restore::kF10;

// Returns the bytes of one index record as the data file holds them. The tests use it both to lay
// out the file and to state what must be left in it, so the two sides are encoded alike.
std::string stored_record(const std::string& name, char flag) {
  store::FILEINDX r;
  store::set_fixed_text(r.filename, name);
  r.directory = "C:\\DATA\\";
  r.recflag = flag;
  const auto bytes = store::encode(r);
  return {bytes.begin(), bytes.end()};
}

// A test scripts its whole path through the menus before it calls run(), which returns once "E" in
// the main menu ends the program.
struct MaintenanceMenu : ::testing::Test, ProgramFixture {
  int run() {
    return exit_code_of([&] { run_program(program, {"V:\\VELM.EXE", "/NC"}); });
  }
  // Scripts two menus: U opens the utilities, the letter picks the entry there.
  void utility(const char* hot_letter) {
    keys.when("Main Menu", "U");
    keys.when("Utilties", hot_letter);
  }
};

TEST_F(MaintenanceMenu, PackThenTheIndexIsReadAgain) {
  // A.TXT carries the flag 'D' and is dropped by the pack; B.TXT has a blank flag and stays.
  testing::write_file(data_dir() / "VLXFILIX.DAT", stored_record("A.TXT", 'D') + stored_record("B.TXT", ' '));
  utility("P");
  keys.when("Are you sure you want to pack", "Y");
  keys.when("Index successfully packed", {kEnter});
  // The delete activity reads the packed index through the reopened files.
  utility("D");
  keys.when("Press F10 to begin or ESC to abort", {kF10});
  // Seeing B.TXT in the list proves that the reopened index can be read; Esc leaves without
  // deleting it.
  keys.when("B.TXT", {kEsc});
  keys.when("Main Menu", "E");
  ASSERT_EQ(run(), 0);
  // Exactly one record is left, byte for byte as written, with no gap where A.TXT stood.
  EXPECT_EQ(testing::read_file(data_dir() / "VLXFILIX.DAT"), stored_record("B.TXT", ' '));
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(MaintenanceMenu, CleanThenEmptyIndexesAreMade) {
  testing::write_file(data_dir() / "VLXFILIX.DAT", stored_record("A.TXT", ' '));
  utility("C");
  keys.when("Are you sure you want to refresh the indexes?", "Y");
  keys.when("Indexes successfully refreshed", {kEnter});
  keys.when("Main Menu", "E");
  ASSERT_EQ(run(), 0);
  // Only the first of these files was written by the test. The clean takes its record away, and
  // opening the data files again has to create all three, each with no bytes in it.
  for (const char* name : {"VLXFILIX.DAT", "VLXGRPIX.DAT", "VLXVOLIX.DAT"}) {
    ASSERT_TRUE(fs::exists(data_dir() / name)) << name;
    EXPECT_EQ(fs::file_size(data_dir() / name), 0u) << name;
  }
}

}  // namespace
}  // namespace velm
