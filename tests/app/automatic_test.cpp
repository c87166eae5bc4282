// The command line's restore job (/R): it finds what the archive run took
// from a directory that is gone since, and with /P the whole tree below the
// path.

#include <gtest/gtest.h>

#include "app/automatic.hpp"
#include "app/inparm.hpp"
#include "platform/names.hpp"
#include "restore/restore_fixture.hpp"

namespace velm {
namespace {

namespace fs = std::filesystem;
using restore::kEnter;

// Archives files, removes them from the disk and lets the command line bring them back. A test
// calls archive_at for each file, deletes the directories, then calls run, which closes the
// archive first, and compares tree with what should have returned. The answers set up in the
// constructor stand for the whole test, so a test scripts only the messages it is about.
struct AutomaticRestore : ::testing::Test, restore::ArchiveSet {
  AutomaticRestore() {
    answer_mount();
    keys.always("  Waiting  ", {kEnter});
    keys.always("Restore request has been completed", {kEnter});
  }

  // Archives the file at `host` (a path below C:\, as the host spells it),
  // its record carrying the host names where they are not the DOS ones.
  void archive_at(const std::string& host, const std::string& bytes) {
    // The DOS path and the host path are built side by side, one step for each directory. If only
    // the last part of DATA/SUB/Deep Down needs a host name, directory ends in the alias for Deep
    // Down and extra2 becomes "///Deep Down".
    std::string directory = "C:\\", extra2;
    bool named = false;
    fs::path place = c_dir();
    const fs::path path(host);
    for (const fs::path& part : path.parent_path()) {
      const std::string name = part.string();
      const auto dos_name = platform::plain_dos_name(name);
      directory += (dos_name ? *dos_name : platform::alias_for(name)) + "\\";
      // A part that is already a DOS name adds an empty piece, so the slashes still count the
      // levels and a host name stays at the depth it belongs to.
      extra2 += "/" + (dos_name ? std::string() : name);
      named = named || !dos_name;
      place /= name;
    }
    fs::create_directories(place);
    const std::string file = path.filename().string();
    const auto dos_file = platform::plain_dos_name(file);
    const std::string dos_name = dos_file ? *dos_file : platform::alias_for(file);
    testing::write_file(place / file, bytes);
    // The file's host name goes along as soon as the file or a directory above it needs one;
    // extra2 goes only when a directory does, without its leading slash: "//Deep Down" in the
    // example above. A failed ASSERT leaves this helper only, and the calling test runs on.
    ASSERT_EQ(media::ASTART(program, directory, dos_name, int32_t(bytes.size()), 0x20, 0x5B8D, 0x53C0, 0, "",
                            dos_file && !named ? "" : file, named ? extra2.substr(1) : "", 0),
              0)
        << host;
  }

  // Runs `velm <arguments>` past the archive: the exit code.
  int run(const std::vector<std::string>& arguments) {
    // The archive just written has to be closed before the restore reads it. The test for null
    // lets run be called again in one test when no output is open.
    if (program.media.output_file) {
      EXPECT_EQ(media::pf_close(program, program.media.output_file), 0);
    }
    std::vector<std::string> args = {"V:\\VELM.EXE"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // Both calls stand inside the lambda because a refused switch already ends the program in
    // INPARM, before the job starts.
    return exit_code_of([&] {
      INPARM(program, args);
      run_automatic_job(program, "V:\\VELM.EXE");
    });
  }

  // Lists regular files only, so an empty directory left behind does not show. The sort is needed
  // because directory iteration has no fixed order; it goes by bytes, capitals before small
  // letters.
  std::vector<std::string> tree() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(c_dir()))
      if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), c_dir()).string());
    std::sort(found.begin(), found.end());
    return found;
  }
};

TEST_F(AutomaticRestore, MakesTheDirectoryTheArchiveRunRemoved) {
  archive_at("DATA/GZIP/NEWS.GZ", "compressed news");
  fs::remove_all(c_dir() / "DATA" / "GZIP");
  EXPECT_EQ(run({"C:\\DATA\\GZIP\\NEWS.GZ", "/R"}), 0) << screen();
  EXPECT_EQ(testing::read_file(c_dir() / "DATA" / "GZIP" / "NEWS.GZ"), "compressed news");
}

TEST_F(AutomaticRestore, WholeTreeWithP) {
  archive_at("DATA/TOP.TXT", "top");
  archive_at("DATA/SUB/MID.TXT", "middle");
  archive_at("DATA/SUB/Deep Down/low.txt", "low");
  // DATAX begins with the same letters as DATA, so a match on the bare prefix, without the
  // separator, would wrongly bring this file back.
  archive_at("DATAX/BESIDE.TXT", "beside");
  archive_at("OTHER/ELSE.TXT", "elsewhere");
  fs::remove_all(c_dir() / "DATA");
  fs::remove_all(c_dir() / "DATAX");
  fs::remove_all(c_dir() / "OTHER");
  EXPECT_EQ(run({"C:\\DATA\\*.*", "/P", "/R"}), 0) << screen();
  EXPECT_EQ(tree(),
            (std::vector<std::string>{"DATA/SUB/Deep Down/low.txt", "DATA/SUB/MID.TXT", "DATA/TOP.TXT"}));
  EXPECT_EQ(testing::read_file(c_dir() / "DATA" / "SUB" / "Deep Down" / "low.txt"), "low");
}

TEST_F(AutomaticRestore, WithoutPOnlyTheDirectoryItself) {
  archive_at("DATA/TOP.TXT", "top");
  archive_at("DATA/SUB/MID.TXT", "middle");
  fs::remove_all(c_dir() / "DATA");
  EXPECT_EQ(run({"C:\\DATA\\*.*", "/R"}), 0) << screen();
  // The same specification with /P would also return DATA/SUB/MID.TXT.
  EXPECT_EQ(tree(), (std::vector<std::string>{"DATA/TOP.TXT"}));
}

TEST_F(AutomaticRestore, InvalidSpecificationsStillRefused) {
  archive_at("DATA/TOP.TXT", "top");
  // An unknown drive, an empty directory name between two backslashes, and a wildcard in a
  // directory rather than in the file name.
  for (const char* spec : {"Q:\\DATA\\*.*", "C:\\DATA\\\\X\\*.*", "C:\\DA*A\\*.*"}) {
    keys.when("Invalid pathname provided:  " + std::string(spec), {kEnter});
    EXPECT_EQ(run({spec, "/R"}), 8) << spec;
    EXPECT_EQ(keys.keys_left(), 0u) << spec << "\n" << screen();
  }
}

struct ByHostName {
  const char* spec;  // as the shell hands it over
  // Compared with tree() as it stands, so the names must be in byte order.
  std::vector<std::string> back;
};

// Matching ignores case, and a long name has to be given whole: COREUTIL finds nothing although
// coreutils begins with it. The last row shows that *.* without /P stays out of the coreutils
// directory.
const ByHostName kByHostName[] = {
    {"C:\\DATA\\copyright", {"DATA/copyright"}},
    {"C:\\DATA\\COPY*", {"DATA/copyright"}},
    {"C:\\DATA\\~copirite", {}},
    {"C:\\DATA\\~copiright", {"DATA/copyright"}},
    {"C:\\DATA\\*.tar.gz", {"DATA/news.tar.gz"}},
    {"C:\\DATA\\Quarterly Report.txt", {"DATA/Quarterly Report.txt"}},
    {"C:\\DATA\\coreutils\\*.*", {"DATA/coreutils/ls.1"}},
    {"C:\\DATA\\COREUTILS\\LS.1", {"DATA/coreutils/ls.1"}},
    {"C:\\DATA\\COREUTIL\\*.*", {}},
    {"C:\\DATA\\*.*", {"DATA/MEMO.TXT", "DATA/Quarterly Report.txt", "DATA/copyright", "DATA/news.tar.gz"}},
};

struct RestoreByHostName : AutomaticRestore, ::testing::WithParamInterface<ByHostName> {};

TEST_P(RestoreByHostName, FindsWhatTheSpecificationNames) {
  for (const char* host : {"DATA/copyright", "DATA/news.tar.gz", "DATA/Quarterly Report.txt",
                           "DATA/coreutils/ls.1", "DATA/MEMO.TXT"})
    archive_at(host, host);
  fs::remove_all(c_dir() / "DATA");
  // An empty result is a failure to the caller: the message waits for Enter and the exit code is
  // 8, not 0.
  if (GetParam().back.empty()) keys.always("No files found to process", {kEnter});
  EXPECT_EQ(run({GetParam().spec, "/R"}), GetParam().back.empty() ? 8 : 0) << screen();
  EXPECT_EQ(tree(), GetParam().back);
}

INSTANTIATE_TEST_SUITE_P(Table, RestoreByHostName, ::testing::ValuesIn(kByHostName));

}  // namespace
}  // namespace velm
