// Actions on a chosen file act only on that file, unchanged, reached
// through no link; the host names the program gives stay only where the
// DOS path still finds the entry.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/names.hpp"
#include "temp_drive.hpp"

namespace velm::platform {
namespace {

namespace fs = std::filesystem;

// Checks that calls given a file's identity refuse once the name leads elsewhere or the file has
// changed. The fixture records the identity of NOTE.TXT before a test touches anything; tests then
// alter the host tree under root directly and make DOS calls on the same files through drive C. A
// table of changes drives one parameterised test, and the remaining tests cover followed links,
// replacement, host names and open handles.
struct ChosenFiles : testing::TempDrive {
  FileIdentity chosen;

  void SetUp() override {
    TempDrive::SetUp();
    host_file("DIR/NOTE.TXT", "chosen");
    host_file("OTHER.TXT", "another");
    host_file("TMP.TXT", "replacement");
    ASSERT_EQ(dos->identify("C:\\DIR\\NOTE.TXT", chosen), 0);
  }
  std::string bytes(const char* relative) const {
    std::ifstream in(root / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

// The expected answers stand in the order remove, attributes, replace, which is not the order the
// test makes the calls in; keep to it when adding a row.
struct Change {
  const char* name;
  std::function<void(const fs::path& root)> make;
  uint16_t remove, attributes, replace;  // what each call answers afterwards
};

struct AfterAChange : ChosenFiles, ::testing::WithParamInterface<Change> {};

TEST_P(AfterAChange, EachCallActsOnlyOnTheChosenFile) {
  const Change& c = GetParam();
  // Must stay in scope for the calls below, since the link rows expect refusals.
  const LinksNotFollowed off(*dos);
  c.make(root);
  const std::string other = bytes("OTHER.TXT");
  // Comes first because a successful replace takes the chosen file from its name. The unchanged
  // row also shows that making the file read-only through this call does not spoil the identity
  // for the replace after it.
  EXPECT_EQ(dos->set_attributes_chosen("C:\\DIR\\NOTE.TXT", kAttrReadOnly, chosen), c.attributes);
  EXPECT_EQ(dos->replace_chosen("C:\\TMP.TXT", "C:\\DIR\\NOTE.TXT", chosen), c.replace);
  // After a successful replace the name holds the replacement, so a remove is tried only where the
  // replace was refused.
  if (c.replace != 0) {
    EXPECT_EQ(dos->remove_chosen("C:\\DIR\\NOTE.TXT", chosen), c.remove);
  }
  EXPECT_EQ(bytes("OTHER.TXT"), other);
  struct stat st {};
  ASSERT_EQ(::stat((root / "OTHER.TXT").c_str(), &st), 0);
  // Some rows put OTHER.TXT behind the chosen name by hard link or symlink. A read-only change
  // that slipped through would clear its owner write bit, which the comparison of contents cannot
  // see.
  EXPECT_NE(st.st_mode & 0200, 0u) << "another file's mode changed";
}

const Change kChanges[] = {
    {"Unchanged", [](const fs::path&) {}, 0, 0, 0},
    {"Rewritten",
     [](const fs::path& root) {
       // Opening truncates the file in place, so it stays the same host file but grows from 6
       // bytes to 17.
       std::ofstream(root / "DIR/NOTE.TXT", std::ios::binary) << "chosen, then more";
     },
     kErrNotSameFile, kErrNotSameFile, kErrNotSameFile},
    {"AnotherFileUnderItsName",
     [](const fs::path& root) {
       fs::remove(root / "DIR/NOTE.TXT");
       // A hard link is an ordinary entry with no link to follow, so only the identity can tell
       // the files apart.
       fs::create_hard_link(root / "OTHER.TXT", root / "DIR/NOTE.TXT");
     },
     kErrNotSameFile, kErrNotSameFile, kErrNotSameFile},
    {"GivenAnotherName",
     [](const fs::path& root) { fs::create_hard_link(root / "DIR/NOTE.TXT", root / "SECOND.TXT"); },
     kErrNotSameFile, kErrNotSameFile, 0},
    {"ALinkInItsPlace",
     [](const fs::path& root) {
       fs::remove(root / "DIR/NOTE.TXT");
       // The target is resolved from DIR, hence the leading dots to reach OTHER.TXT in the root.
       fs::create_symlink("../OTHER.TXT", root / "DIR/NOTE.TXT");
     },
     kErrAccessDenied, kErrAccessDenied, kErrAccessDenied},
    {"ItsDirectoryALink",
     [](const fs::path& root) {
       // The file itself is untouched and still reachable by the same path, so the refusal comes
       // from the directory link alone.
       fs::rename(root / "DIR", root / "REAL");
       fs::create_directory_symlink("REAL", root / "DIR");
     },
     kErrPathNotFound, kErrPathNotFound, kErrPathNotFound},
};

// The row names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, AfterAChange, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChosenFiles, WithLinksFollowedADirectoryLinkStillLeadsThere) {
  fs::rename(root / "DIR", root / "REAL");
  fs::create_directory_symlink("REAL", root / "DIR");
  dos->set_link_following(true);
  FileIdentity through;
  EXPECT_EQ(dos->identify("C:\\DIR\\NOTE.TXT", through), 0);
  EXPECT_TRUE(through.unchanged(chosen));
  const LinksNotFollowed off(*dos);
  EXPECT_EQ(dos->identify("C:\\DIR\\NOTE.TXT", through), kErrPathNotFound);
}

TEST_F(ChosenFiles, AReplacementTakesTheOwnerAndPermissionsOfTheFileItReplaces) {
  // Execute bits are not what a newly written file gets, so finding 0751 afterwards shows the mode
  // came from the replaced file. The identity is then taken again, to describe the file as it
  // stands after the chmod.
  ASSERT_EQ(::chmod((root / "DIR/NOTE.TXT").c_str(), 0751), 0);
  ASSERT_EQ(dos->identify("C:\\DIR\\NOTE.TXT", chosen), 0);
  ASSERT_EQ(dos->replace_chosen("C:\\TMP.TXT", "C:\\DIR\\NOTE.TXT", chosen), 0);
  EXPECT_EQ(bytes("DIR/NOTE.TXT"), "replacement");
  EXPECT_FALSE(fs::exists(root / "TMP.TXT"));
  struct stat st {};
  ASSERT_EQ(::stat((root / "DIR/NOTE.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
}

TEST_F(ChosenFiles, HostNamesStayOnlyWhereTheDosPathFindsThem) {
  // A name the DOS path would not find again must leave no directory behind, while Mixed differs
  // from MIXED only in case and stays.
  EXPECT_EQ(dos->make_directory_named("C:\\LONGDI~1", "Long directory name"), kErrNotSameFile);
  EXPECT_FALSE(fs::exists(root / "Long directory name"));
  EXPECT_EQ(dos->make_directory_named("C:\\MIXED", "Mixed"), 0);
  EXPECT_TRUE(fs::is_directory(root / "Mixed"));
  EXPECT_EQ(dos->give_host_name("C:\\DIR\\NOTE.TXT", "Note.txt"), 0);
  EXPECT_EQ(bytes("DIR/Note.txt"), "chosen");
  EXPECT_EQ(dos->give_host_name("C:\\OTHER.TXT", "TMP.TXT"), kErrFileExists);
  EXPECT_EQ(dos->give_host_name("C:\\OTHER.TXT", "a long name.txt"), kErrNotSameFile);
  EXPECT_EQ(bytes("OTHER.TXT"), "another");
  for (const char* bad : {"", ".", "..", "a/b"})
    EXPECT_EQ(dos->give_host_name("C:\\OTHER.TXT", bad), kErrPathNotFound);
}

TEST_F(ChosenFiles, AHostNameTypedFindsItsDosName) {
  fs::create_directories(root / "DIR" / "Quarterly Reports");
  fs::create_directories(root / "DIR" / "Same Name");
  // Needs a host file system that tells case apart, or the two names would be one directory.
  fs::create_directories(root / "DIR" / "same name");
  const auto dos_name = [&](const char* directory, const char* host, std::string& out) {
    // Cleared so that a name left by an earlier call cannot pass for this one's result.
    out.clear();
    return dos->dos_name_of(directory, host, out);
  };
  std::string found;
  EXPECT_EQ(dos_name("C:\\DIR", "QUARTERLY REPORTS", found), 0);
  EXPECT_EQ(found, alias_for("Quarterly Reports"));
  EXPECT_EQ(dos_name("C:\\DIR", "Note.TXT", found), 0);
  EXPECT_EQ(found, "NOTE.TXT");
  EXPECT_EQ(dos_name("C:\\DIR", "Same Name", found), 0) << "spelt exactly";
  EXPECT_EQ(found, alias_for("Same Name"));
  // Case is ignored only while one entry matches; with two candidates and no exact spelling the
  // call picks neither.
  EXPECT_EQ(dos_name("C:\\DIR", "SAME NAME", found), kErrFileNotFound) << "two equal but for case";
  EXPECT_EQ(dos_name("C:\\DIR", "Nowhere", found), kErrFileNotFound);
  EXPECT_EQ(dos_name("C:\\GONE", "Quarterly Reports", found), kErrPathNotFound);
  EXPECT_EQ(dos_name("C:\\OTHER.TXT", "x", found), kErrPathNotFound);
  for (const char* bad : {"", "..", "a/b"}) EXPECT_EQ(dos_name("C:\\", bad, found), kErrFileNotFound) << bad;
}

TEST_F(ChosenFiles, AnOpenFileTakesAttributesWhateverItsNameLeadsToNow) {
  Handle h = 0;
  ASSERT_EQ(dos->open("C:\\DIR\\NOTE.TXT", Access::read_write, h), 0);
  fs::rename(root / "DIR/NOTE.TXT", root / "MOVED.TXT");
  // The old name now leads to a different file, so a call working by path would mark the newcomer
  // instead of the moved file.
  host_file("DIR/NOTE.TXT", "newcomer");
  ASSERT_EQ(dos->set_attributes(h, kAttrReadOnly | kAttrArchive), 0);
  ASSERT_EQ(dos->close(h), 0);
  uint8_t attributes = 0;
  ASSERT_EQ(dos->get_attributes("C:\\MOVED.TXT", attributes), 0);
  EXPECT_EQ(attributes & kAttrReadOnly, kAttrReadOnly);
  ASSERT_EQ(dos->get_attributes("C:\\DIR\\NOTE.TXT", attributes), 0);
  EXPECT_EQ(attributes & kAttrReadOnly, 0);
}

}  // namespace
}  // namespace velm::platform
