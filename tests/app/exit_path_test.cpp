// The exit path: a failure met on the way out is reported once and ends
// the program with 8, never a second time round.

#include <gtest/gtest.h>

#include "frame/exit.hpp"
#include "media/pf.hpp"
#include "support/program_fixture.hpp"

namespace velm {
namespace {

struct ExitPath : ::testing::Test, testing::ProgramFixture {};

TEST_F(ExitPath, AFailedCloseOfTheInputArchiveEndsOnceWithErrors) {
  testing::write_file(c_dir() / "IN.DAT", "data");
  program.media.input_file = media::pf_open(program, "C:\\IN.DAT", "rb", 0);
  ASSERT_TRUE(program.media.input_file);
  program.media.archive_direction = 1;
  // The close is set to fail only once the open has succeeded, so the failure belongs to
  // exit_program.
  dos.inject_fault({'C', platform::Op::close, platform::kCritGeneralFailure, -1});
  keys.when("Aha! Error closing restore file", {13});
  EXPECT_EQ(exit_code_of([&] { exit_program(program); }), 8);
  EXPECT_EQ(keys.keys_left(), 0u);
  // The handle is empty although its close failed, which leaves nothing for a second pass through
  // the exit path to close again.
  EXPECT_FALSE(program.media.input_file);
}

TEST_F(ExitPath, AFailedCloseOfTheOutputArchiveReachesTheExitCode) {
  program.media.output_file = media::pf_open(program, "C:\\OUT.DAT", "wb", 0);
  ASSERT_TRUE(program.media.output_file);
  program.media.archive_direction = 2;
  dos.inject_fault({'C', platform::Op::close, platform::kCritGeneralFailure, -1});
  // Three messages each take an Enter: the failed close, the DOS explanation and the closing
  // summary, whose HIGHRC of 8 is also the exit code. keys_left() of 0 proves that all three came
  // up.
  keys.when("closing output archive file...", {13});
  keys.when("DOS Explanation of error", {13});
  keys.when("Processing terminated with errors.  HIGHRC = 8", {13});
  EXPECT_EQ(exit_code_of([&] { exit_program(program); }), 8);
  EXPECT_EQ(keys.keys_left(), 0u);
}

}  // namespace
}  // namespace velm
