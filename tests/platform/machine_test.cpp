/*
 * Checks state that a Dos object keeps for itself: environment, sounds, motor timeout, verify flag
 * and clock.
 */
#include <gtest/gtest.h>

#include "platform/dos.hpp"

namespace velm::platform {
namespace {

TEST(Machine, EnvironmentIsTheProgramsOwnCopy) {
  Dos dos{DriveTable{}};
  dos.setenv("VELM_TEST_VAR", "one");
  EXPECT_EQ(dos.getenv("VELM_TEST_VAR"), "one");
  EXPECT_EQ(std::getenv("VELM_TEST_VAR"), nullptr) << "the host environment is left alone";
  EXPECT_EQ(dos.run_command("test \"$VELM_TEST_VAR\" = one"), 0) << "commands get the copy";
  dos.setenv("VELM_TEST_VAR", "");
  EXPECT_FALSE(dos.getenv("VELM_TEST_VAR"));
  EXPECT_EQ(dos.run_command("exit 3"), 3);
  // The shell is taken from COMSPEC in the copy; -1 tells a shell that cannot start from a
  // command's own exit status.
  dos.setenv("COMSPEC", "/no/such/shell");
  EXPECT_EQ(dos.run_command("true"), -1);
}

TEST(Machine, SpeakerMotorVerifyAndClock) {
  Dos dos{DriveTable{}};
  int rings = 0;
  dos.set_bell([&] { ++rings; });
  // Of the three sounds, the first is played while inaudible and the second has frequency 0, so
  // only the third rings. All three are recorded.
  dos.sound(440, 100);
  dos.set_audible(true);
  dos.sound(0, 50);
  dos.sound(880, 100);
  ASSERT_EQ(dos.notes_played().size(), 3u);
  EXPECT_EQ(dos.notes_played()[2].hz, 880u);
  EXPECT_EQ(rings, 1) << "only audible notes ring";

  dos.set_motor_timeout(255);
  EXPECT_EQ(dos.motor_timeout(), 255);
  dos.set_verify(true);
  EXPECT_TRUE(dos.verify());

  dos.set_clock([] { return DateTime{2026, 12, 13, 9, 30, 0}; });
  EXPECT_EQ(dos.now().year, 2026);
  EXPECT_EQ(dos.now().day, 13);
  dos.set_clock(nullptr);
  EXPECT_GE(dos.now().year, 2024) << "back to the host clock";
  // The low byte holds the major version.
  EXPECT_EQ(dos.dos_version() & 0xFF, 6);
}

}  // namespace
}  // namespace velm::platform
