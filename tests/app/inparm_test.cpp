/*
 * Feeds command lines to INPARM and checks either what it leaves in the program's state or the
 * message and exit code it ends with. A case starts from a fresh fixture with its data files open;
 * run() puts the program path before the words and turns a ProgramEnd into its exit code. Answers
 * to a refusal must be scripted before run(), because the pop-up waits for a key. The first tables
 * cover accepted switches, refused ones and those that need automatic mode; the last tests read
 * the log file instead.
 */
#include "app/inparm.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "frame/utilities.hpp"
#include "store/data_files.hpp"
#include "support/program_fixture.hpp"

namespace velm {
namespace {

using testing::ProgramFixture;
using testing::read_file;
using Args = std::vector<std::string>;

// The switches are read once the data files (and so the log) are open.
struct Inparm : ProgramFixture {
  // A null velm leaves the variable unset. It is set here, ahead of run(), because its text is
  // read together with the command line.
  Inparm(const char* velm = nullptr) {
    if (velm) dos.setenv("VELM", velm);
    program.frame.program_directory = "V:";
    EXPECT_EQ(store::open_data_files(program, "V:\\VELM.EXE"), 0);
    // Keeps a copy of each screen as it is presented, since a message is gone from the screen by
    // the time run() returns.
    keys.on_present = [this](const kit::Screen&) { screens.push_back(keys.screen_text()); };
  }

  // Answers the exit code, or -1 when the switches were taken.
  int run(Args words) {
    words.insert(words.begin(), "V:\\VELM.EXE");
    try {
      // INPARM returns 0 when it takes the switches and throws ProgramEnd when it refuses them.
      // The -1 below cannot be mistaken for the 8 that refusals end with.
      EXPECT_EQ(INPARM(program, words), 0);
    } catch (const ProgramEnd& end) {
      return end.exit_code;
    }
    return -1;
  }
  bool shown(const std::string& text) const {
    for (const auto& screen : screens)
      if (screen.find(text) != std::string::npos) return true;
    return false;
  }
  // Both texts must stand on one and the same screen; two calls of shown would also accept them on
  // different ones.
  bool shown_together(const std::string& a, const std::string& b) const {
    for (const auto& screen : screens)
      if (screen.find(a) != std::string::npos && screen.find(b) != std::string::npos) return true;
    return false;
  }
  std::string log() const { return read_file(data_dir() / "VELMORIX.LOG"); }

  std::vector<std::string> screens;
};

// Names the failing row in a trace; the extra blanks between words are not what INPARM is given.
std::string joined(const Args& words) {
  std::string text;
  for (const auto& w : words) text += w + ' ';
  return text;
}

struct ValidCase {
  Args words;
  // Text for the VELM variable, or null for none.
  const char* velm;
  std::function<void(const Program&)> check;
};

TEST(InparmValid, EachSwitchSetsItsValue) {
  // Rows with a file specification are those whose switch is refused in manual mode, or that test
  // the specification itself. /D:30 counts days back: 13 November 2026 is 30 days before 13
  // December, the day the fixture's clock has to show. The last two rows sit exactly on the length
  // limits: "/Z" and 197 letters make 199 characters, "C:\" and 96 letters make 99.
  const ValidCase cases[] = {
      {{"/B1"}, nullptr, [](const Program& p) { EXPECT_EQ(p.run.output_buffer_level, 1); }},
      {{"/B2"}, nullptr, [](const Program& p) { EXPECT_EQ(p.run.output_buffer_level, 2); }},
      {{"/B3"}, nullptr, [](const Program& p) { EXPECT_EQ(p.run.output_buffer_level, 3); }},
      {{"/BA"},
       nullptr,
       [](const Program& p) {
         // /BA must not be taken for /B, which would set backup_only to 'Y'.
         EXPECT_TRUE(p.run.unattended);
         EXPECT_EQ(p.run.backup_only, 0);
       }},
      {{"C:\\DATA\\*.*", "/B"}, nullptr, [](const Program& p) { EXPECT_EQ(p.run.backup_only, 'Y'); }},
      {{"/C"}, nullptr, [](const Program& p) { EXPECT_TRUE(p.run.configure_only); }},
      {{"C:\\DATA\\*.*", "/DEL"}, nullptr, [](const Program& p) { EXPECT_EQ(p.run.delete_override, 'Y'); }},
      {{"C:\\DATA\\*.*", "/ND"}, nullptr, [](const Program& p) { EXPECT_EQ(p.run.delete_override, 'N'); }},
      {{"C:\\DATA\\*.*", "/D:01-15-92"},
       nullptr,
       [](const Program& p) { EXPECT_EQ(p.run.older_than_date, make_dos_date(1992, 1, 15)); }},
      {{"C:\\DATA\\*.*", "/D:30"},
       nullptr,
       [](const Program& p) { EXPECT_EQ(p.run.older_than_date, make_dos_date(2026, 11, 13)); }},
      {{"C:\\DATA\\*.*", "/EX:12-31-26"},
       nullptr,
       [](const Program& p) { EXPECT_EQ(p.run.expiration_date, make_dos_date(2026, 12, 31)); }},
      {{"/EV:3"}, nullptr, [](const Program& p) { EXPECT_EQ(p.restore.selection.to_volume, 3); }},
      {{"/SV:2", "/EV:32767"},
       nullptr,
       [](const Program& p) {
         EXPECT_EQ(p.restore.selection.from_volume, 2);
         // The largest value a signed 16-bit number holds is still accepted as a volume.
         EXPECT_EQ(p.restore.selection.to_volume, 32767);
       }},
      {{"C:\\DATA\\*.*", "/F:2M"},
       nullptr,
       [](const Program& p) {
         EXPECT_TRUE(p.run.automatic_archiving);
         EXPECT_EQ(p.run.file_specification, "C:\\DATA\\*.*");
         // M multiplies by 1,000,000 and K by 1,000, not by powers of two.
         EXPECT_EQ(p.run.free_space_target, 2'000'000u);
       }},
      {{"C:\\X", "/F:300K"}, nullptr, [](const Program& p) { EXPECT_EQ(p.run.free_space_target, 300'000u); }},
      {{"C:\\X", "/F:1500"}, nullptr, [](const Program& p) { EXPECT_EQ(p.run.free_space_target, 1500u); }},
      // Past 32 bits: a large disk's target is held whole.
      {{"C:\\X", "/F:5000000M"},
       nullptr,
       [](const Program& p) { EXPECT_EQ(p.run.free_space_target, 5'000'000'000'000u); }},
      {{"C:\\X", "/F:18446744073709551615"},
       nullptr,
       [](const Program& p) { EXPECT_EQ(p.run.free_space_target, 18446744073709551615u); }},
      {{"/NQ"},
       nullptr,
       [](const Program& p) {
         // Neither a file specification nor /NL was given, so both stay off: /NQ shares only its
         // first letter with /NL.
         EXPECT_FALSE(p.run.automatic_archiving);
         EXPECT_FALSE(p.frame.no_log_switch);
       }},
      {{"/P"}, nullptr, [](const Program& p) { EXPECT_EQ(p.run.auto_whole_tree, "Y"); }},
      {{"/RA"},
       nullptr,
       [](const Program& p) {
         EXPECT_EQ(p.run.reset_backup, 'Y');
         // /RA begins like /R but must not start a restore.
         EXPECT_FALSE(p.run.automatic_restore);
       }},
      {{"C:\\DATA\\REPORT.TXT", "/R"},
       nullptr,
       [](const Program& p) {
         EXPECT_TRUE(p.run.automatic_restore);
         // A specification alone starts automatic archiving, as the row with only C:\DATA\*.*
         // shows; /R turns the same specification into a restore.
         EXPECT_FALSE(p.run.automatic_archiving);
         EXPECT_EQ(p.run.file_specification, "C:\\DATA\\REPORT.TXT");
       }},
      // A space inside the first word is the shell's, quoted: part of a host
      // name in the path.
      {{"C:\\DATA\\Quarterly Reports\\*.*", "/R"},
       nullptr,
       [](const Program& p) {
         EXPECT_TRUE(p.run.automatic_restore);
         EXPECT_EQ(p.run.file_specification, "C:\\DATA\\QUARTERLY REPORTS\\*.*");
       }},
      {{"C:\\DATA\\*.* /R"},
       nullptr,
       [](const Program& p) {
         // Here the blank is followed by a switch, so it ends the specification even though the
         // shell passed both as one word.
         EXPECT_TRUE(p.run.automatic_restore);
         EXPECT_EQ(p.run.file_specification, "C:\\DATA\\*.*");
       }},
      {{"C:\\X", "/S"}, nullptr, [](const Program& p) { EXPECT_TRUE(p.media.skip_prompt); }},
      {{"/V"}, nullptr, [](const Program& p) { EXPECT_TRUE(p.log.verbose); }},
      {{"/NC"}, nullptr, [](const Program& p) { EXPECT_TRUE(p.run.skip_files_test); }},
      {{"/NL"}, nullptr, [](const Program& p) { EXPECT_TRUE(p.frame.no_log_switch); }},
      // /Z takes everything up to the next switch, spaces too.
      {{"/ZANY OLD TEXT", "/V"}, nullptr, [](const Program& p) { EXPECT_TRUE(p.log.verbose); }},
      // A last /N has nothing after it to take.
      {{"/V", "/N"}, nullptr, [](const Program& p) { EXPECT_TRUE(p.log.verbose); }},
      {{"c:\\data\\*.*", "/f:2m", "/del"},
       nullptr,
       [](const Program& p) {
         EXPECT_EQ(p.run.file_specification, "C:\\DATA\\*.*");
         EXPECT_EQ(p.run.free_space_target, 2'000'000u);
         EXPECT_EQ(p.run.delete_override, 'Y');
       }},
      {{"C:\\DATA\\*.*"},
       nullptr,
       [](const Program& p) {
         // No switch is needed: the specification by itself selects automatic mode.
         EXPECT_TRUE(p.run.automatic_archiving);
         EXPECT_EQ(p.run.file_specification, "C:\\DATA\\*.*");
       }},
      {{"/P"}, "/nl", [](const Program& p) { EXPECT_TRUE(p.frame.no_log_switch); }},
      {{"/V"}, "/ID:ABC", [](const Program& p) { EXPECT_TRUE(p.log.verbose); }},
      {{"/Z" + std::string(197, 'A')}, nullptr, [](const Program&) {}},
      {{"C:\\" + std::string(96, 'A')},
       nullptr,
       [](const Program& p) { EXPECT_EQ(p.run.file_specification.size(), 99u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    // A new fixture for each row, so no switch carries over into the next one.
    Inparm f(c.velm);
    // ASSERT, because the checks on the state mean nothing once the switches were refused; it ends
    // the whole loop.
    ASSERT_EQ(f.run(c.words), -1);
    EXPECT_FALSE(f.program.frame.job_failed);
    c.check(f.program);
  }
}

struct InvalidCase {
  Args words;
  const char* velm;
  std::string message;
  int help_context;  // -1: left as it was
};

TEST(InparmInvalid, RefusalsShowTheirMessageAndEndWithCode8) {
  const std::string long_date = "Date after /D: too long (at most 10 characters)";
  // Together with "/V" this makes 200 characters, one over the limit. It is a named variable
  // because the table keeps only the pointer from c_str().
  const std::string long_variable(198, 'Z');
  // The numeric rows sit just past their limits. 18446744073709551616 is one more than 64 bits
  // hold, and 18446744073709552K overflows only when multiplied by 1,000. /SV:000001 is refused
  // for its six digits although its value is 1. In /F:2MB the M ends the number and leaves B as a
  // stray word. The row giving "(B/V)" shows that the variable's text is joined on without a
  // blank.
  const InvalidCase cases[] = {
      {{"/X"}, nullptr, "Invalid parameter", -1},
      {{"/IX"}, nullptr, "IX is an invalid parameter", -1},
      {{"/V", "FOO"}, nullptr, "(FOO) is not a valid switch parameter.", -1},
      {{"/V FOO /P"}, nullptr, "(FOO /P) is not a valid switch parameter.", -1},
      {{"/EQ"}, nullptr, "(EQ) is not a valid switch parameter.", -1},
      // '/' ends a date: /15 is a switch of its own.
      {{"C:\\X", "/D:01/15/92"}, nullptr, "Invalid parameter", -1},
      {{"C:\\X", "/D"}, nullptr, "Error in date specification.", 15},
      {{"C:\\X", "/D:13-45-92"}, nullptr, "Invalid date entered", 4},
      {{"C:\\X", "/D:"}, nullptr, "Invalid date entered", 4},
      {{"C:\\X", "/EX"}, nullptr, "Error in expiration date specification.", 15},
      {{"C:\\X", "/EX:02-30-27"}, nullptr, "Invalid date entered", 4},
      // Ten characters are read whole; the year has two digits.
      {{"C:\\X", "/D:01-15-1992"}, nullptr, "Invalid date entered", 4},
      {{"/EV3"}, nullptr, "Proper specification for /EV is /EV:X.  Example /EV:3", -1},
      {{"/EV:"}, nullptr, "Proper specification for /EV is /EV:X.  Example /EV:3", -1},
      {{"/EV:3X"}, nullptr, "Proper specification for /EV is /EV:X.  Example /EV:3", -1},
      {{"/SV"}, nullptr, "Proper specification for /SV is /SV:X.  Example /SV:3", -1},
      {{"/SV:99999"}, nullptr, "Proper specification for /SV is /SV:X.  Example /SV:3", -1},
      {{"/SV:-1"}, nullptr, "Proper specification for /SV is /SV:X.  Example /SV:3", -1},
      {{"/SV:000001"}, nullptr, "Volume number after /SV: too long (at most 5 digits)", -1},
      {{"/EV:123456"}, nullptr, "Volume number after /EV: too long (at most 5 digits)", -1},
      {{"C:\\X", "/F"}, nullptr, "Invalid /F specification.  Proper use /F:xxx", 16},
      {{"C:\\X", "/F:"}, nullptr, "Invalid /F specification.  Proper use /F:xxx", 16},
      {{"C:\\X", "/F:abc"}, nullptr, "Invalid /F specification.  Proper use /F:xxx", 16},
      {{"C:\\X", "/F:-5"}, nullptr, "Invalid /F specification.  Proper use /F:xxx", 16},
      {{"C:\\X", "/F:M"}, nullptr, "Invalid /F specification.  Proper use /F:xxx", 16},
      {{"C:\\X", "/F:18446744073709551616"}, nullptr, "Invalid /F specification.  Proper use /F:xxx", 16},
      {{"C:\\X", "/F:18446744073709552K"}, nullptr, "Invalid /F specification.  Proper use /F:xxx", 16},
      {{"C:\\X", "/F:2MB"}, nullptr, "(B) is not a valid switch parameter.", -1},
      // A space outside the first word still ends the file specification.
      {{"C:\\DATA\\", "A B"}, "/V", "(B/V) is not a valid switch parameter.", -1},
      {{"/"}, nullptr, "Invalid parameter", -1},
      // A host path starts with '/', so it reads as switches.
      {{"/home/x/*"}, nullptr, "Invalid parameter", -1},
      {{"/V" + std::string(198, ' ')}, nullptr, "Command line too long (over 199 characters)", -1},
      {{"/V"}, long_variable.c_str(), "Command line too long (over 199 characters)", -1},
      {{"C:\\" + std::string(97, 'A')}, nullptr, "File specification too long (over 99 characters)", -1},
      {{"C:\\X", "/D:01-15-19920"}, nullptr, long_date, -1},
      {{"C:\\X", "/EX:12-31-20260"}, nullptr, "Date after /EX: too long (at most 10 characters)", -1},
      {{"/P"}, "/W", "Invalid parameter", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    Inparm f(c.velm);
    // A value set beforehand makes it visible whether the refusal chose a help page; rows with -1
    // expect it untouched.
    f.program.frame.help_context = -1;
    f.keys.when(c.message, {13});
    EXPECT_EQ(f.run(c.words), 8);
    // The Enter is used up only if the expected message came up, so a key left over means another
    // message or none.
    EXPECT_EQ(f.keys.keys_left(), 0u) << "not shown: " << c.message;
    EXPECT_TRUE(f.program.frame.job_failed);
    // Bad dates, date specifications and /F values point help at a page of their own.
    EXPECT_EQ(f.program.frame.help_context, c.help_context);
  }
}

TEST(InparmInvalid, MessagePopUpCutsAStrayWordAt79Characters) {
  Inparm f;
  const std::string word(100, 'W');
  // The opening bracket counts towards the 79 characters, which leaves room for 78 of the 100
  // letters.
  const std::string cut = "(" + std::string(78, 'W');
  f.keys.when(cut, {13});
  EXPECT_EQ(f.run({"/V", word}), 8);
  EXPECT_EQ(f.keys.keys_left(), 0u);
  // One letter more must not be found on any screen; the scripted answer alone would also match a
  // longer text.
  EXPECT_FALSE(f.shown(cut + "W"));
}

struct ConflictCase {
  Args words;
  std::string message;
};

TEST(InparmManualMode, AutomaticOnlySwitchesAreRefusedInOrder) {
  // With two offending switches the order of the checks decides, not the order typed: /S is
  // reported before /F, /DEL or /ND before /EX, and /D before /B.
  const ConflictCase cases[] = {
      {{"/F:5M"}, "FREESPACE invalid without /A"},
      {{"/S"}, "/S cannot be specified in manual mode"},
      {{"/DEL"}, "/DEL or /ND can only be used in auto mode"},
      {{"/ND"}, "/DEL or /ND can only be used in auto mode"},
      {{"/D:30"}, "Date parameter on vaild when used in auto mode"},
      {{"/B"}, "Backup parameter can only be used in auto mode"},
      {{"/EX:12-31-26"}, "Expiration date can only be used in auto mode"},
      {{"/F:5M", "/S"}, "/S cannot be specified in manual mode"},
      {{"/EX:12-31-26", "/ND", "/DEL"}, "/DEL or /ND can only be used in auto mode"},
      {{"/B", "/D:30"}, "Date parameter on vaild when used in auto mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    Inparm f;
    f.keys.when(c.message, {13});
    EXPECT_EQ(f.run(c.words), 8);
    EXPECT_EQ(f.keys.keys_left(), 0u) << "not shown: " << c.message;
    // The refusal has to appear while the panel for the input parameters is still on the screen.
    EXPECT_TRUE(f.shown_together("Process input parameters", c.message));
  }
  // One message only: the first that applies ends the program.
  Inparm f;
  // The same pair as in the table, typed the other way round, gives the same message.
  f.keys.when("/S cannot be specified in manual mode", {13});
  EXPECT_EQ(f.run({"/S", "/F:5M"}), 8);
  EXPECT_FALSE(f.shown("FREESPACE invalid without /A"));
}

TEST(InparmManualMode, AutomaticRestoreAllowsThem) {
  Inparm f;
  // /S and /D:30 are both refused in manual mode, yet /R lets them through even without a file
  // specification.
  EXPECT_EQ(f.run({"/R", "/S", "/D:30"}), -1);
  EXPECT_TRUE(f.program.run.automatic_restore);
}

TEST(InparmLog, TheSwitchTextIsLoggedAfterTheFileSpecification) {
  Inparm f;
  ASSERT_EQ(f.run({"c:\\data\\*.*", "/F:2M", "/DEL"}), -1);
  // The specification is left out, and the switches follow each other without blanks.
  EXPECT_NE(f.log().find("\n  INPARM:/F:2M/DEL\n"), std::string::npos) << f.log();
}

TEST(InparmLog, AnIdFromTheVariableIsPartOfTheText) {
  Inparm f("/ID:ABC");
  ASSERT_EQ(f.run({"/V"}), -1);
  // The variable's text comes after the typed switches in the log line.
  EXPECT_NE(f.log().find("\n  INPARM:/V/ID:ABC\n"), std::string::npos) << f.log();
}

TEST(InparmLog, NoLogWinsEvenAfterARefusedSwitch) {
  {
    // /NL works from the variable too and suppresses the line that /V would otherwise log.
    Inparm f("/NL");
    ASSERT_EQ(f.run({"/V"}), -1);
    EXPECT_EQ(f.log(), "");
  }
  Inparm f;
  f.keys.when("Invalid parameter", {13});
  // /X is refused before /NL has its turn, yet nothing may be logged; /NL therefore has to take
  // effect ahead of the switches in front of it.
  EXPECT_EQ(f.run({"/X", "/NL"}), 8);
  EXPECT_EQ(f.log(), "");
}

TEST(InparmLog, AFileSpecificationAloneLogsNothing) {
  Inparm f;
  ASSERT_EQ(f.run({"C:\\DATA\\*.*"}), -1);
  // With no switch text there is no INPARM line to write.
  EXPECT_EQ(f.log(), "");
}

}  // namespace
}  // namespace velm
