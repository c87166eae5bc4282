/*
 * Checks the mapping between host names and DOS 8.3 names, in both directions. Typed names are
 * upper-cased and cut, or refused; host names that already fit are kept, and others get an alias
 * computed from the name and a try number. DirListing::build applies both rules to a whole
 * directory and settles clashes, and find goes back from a DOS name to its entry. The tests work
 * on strings alone and need no drive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>

#include "platform/listing.hpp"
#include "platform/names.hpp"

namespace velm::platform {
namespace {

// Base and extension are cut separately, to 8 and 3 characters. No value means the name is
// refused: an empty base, a second dot, a forbidden character, or a wildcard where the caller does
// not allow one.
TEST(DosNames, NormalizeAsDosStoresThem) {
  struct Case {
    const char* typed;
    bool wildcards;
    std::optional<std::string> stored;
  } cases[] = {
      {"memo.txt", false, "MEMO.TXT"},
      {"LongFileName.text", false, "LONGFILE.TEX"},  // DOS cuts, it does not refuse
      {"NAME.", false, "NAME"},
      {"A$%'-_@~`!(){}^#&", false, "A$%'-_@~"},
      {"*.TXT", true, "*.TXT"},
      {"*.TXT", false, std::nullopt},
      {"M?MO", true, "M?MO"},
      {".TXT", false, std::nullopt},
      {"A.B.C", false, std::nullopt},
      {"MY FILE", false, std::nullopt},
      {"A+B", false, std::nullopt},
      {"A;B", false, std::nullopt},
      {"A=B", false, std::nullopt},
      {"A[1]", false, std::nullopt},
      {"A|B", false, std::nullopt},
      {"A<B>", false, std::nullopt},
      {"A,B", false, std::nullopt},
      {"A\"B", false, std::nullopt},
      {"TAB\tX", false, std::nullopt},
      {"CAF\xC3\xA9", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_dos_name(c.typed, c.wildcards), c.stored) << c.typed;
  }
}

// Nothing is cut here: "12345678.123" just fits, while a ninth character or a four-letter
// extension already needs an alias. Device names are refused in either case and with an extension,
// since DOS would open the device instead.
TEST(DosNames, HostNamesThatArePlainDosNames) {
  struct Case {
    const char* host;
    std::optional<std::string> dos;
  } cases[] = {
      {"memo.txt", "MEMO.TXT"}, {"Memo.Txt", "MEMO.TXT"}, {"README", "README"},
      {"12345678.123", "12345678.123"}, {"123456789", std::nullopt}, {"a.html", std::nullopt},
      {".bashrc", std::nullopt}, {"a.b.c", std::nullopt}, {"my file", std::nullopt},
      {"name.", std::nullopt}, {"nul.txt", std::nullopt}, {"Lpt1", std::nullopt}, {"com3.c", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_dos_name(c.host), c.dos) << c.host;
}

TEST(DosNames, AliasIsAValidDosNameFromTheNameItself) {
  // At most 3 + 1 + 4 = 8 characters stand before the dot. The leading part may be empty, for
  // names with no usable character.
  std::regex shape(R"([A-Z0-9$%'\-_@`!(){}^#&]{0,3}~[0-9A-Z]{4}(\.[A-Z0-9$%'\-_@`!(){}^#&]{1,3})?)");
  for (const char* host : {"Documents", "report.final.html", ".bashrc", "my file.txt", "caf\xC3\xA9.txt", "~~~"}) {
    std::string alias = alias_for(host);
    EXPECT_TRUE(std::regex_match(alias, shape)) << host << " -> " << alias;
    // A program types the alias back, so normalizing must leave it unchanged.
    EXPECT_EQ(normalize_dos_name(alias, false), alias) << alias;
    EXPECT_EQ(alias_for(host), alias) << "an alias is a function of the name";
  }
  EXPECT_EQ(alias_for("report.final.html").substr(0, 4), "REP~");
  // The extension comes from behind the last dot: "html" is cut to "HTM" and "final" is not used.
  EXPECT_TRUE(alias_for("report.final.html").ends_with(".HTM"));
  EXPECT_NE(alias_for("Documents"), alias_for("Documents", 1));
}

// Searches by host name, whereas DirListing::find goes by DOS name.
std::string dos_name_of(const DirListing& listing, const std::string& host) {
  auto it = std::find_if(listing.entries.begin(), listing.entries.end(),
                         [&](const DirEntry& e) { return e.host == host; });
  return it == listing.entries.end() ? "" : it->dos;
}

TEST(DosNames, AliasesStayWhenNeighboursAreAdded) {
  std::vector<std::string> few = {"Documents", "notes.markdown", "memo.txt"};
  DirListing before = DirListing::build(few);
  std::vector<std::string> many = few;
  // Aliases numbered in order of arrival would shift among so many similar names; those computed
  // from the name stay.
  for (int i = 0; i < 300; ++i) many.push_back("Document " + std::to_string(i) + ".markdown");
  many.push_back("Doc");
  DirListing after = DirListing::build(many);
  for (const auto& host : few) EXPECT_EQ(dos_name_of(before, host), dos_name_of(after, host)) << host;
  EXPECT_EQ(dos_name_of(after, "memo.txt"), "MEMO.TXT");
  EXPECT_EQ(dos_name_of(after, "Doc"), "DOC");
  // Every DOS name in a directory is unique.
  for (std::size_t i = 1; i < after.entries.size(); ++i) EXPECT_LT(after.entries[i - 1].dos, after.entries[i].dos);
}

TEST(DosNames, CaseCollisionGoesToTheUpperCaseHostName) {
  DirListing listing = DirListing::build({"memo.txt", "MEMO.TXT", "Memo.txt"});
  EXPECT_EQ(dos_name_of(listing, "MEMO.TXT"), "MEMO.TXT");
  EXPECT_NE(dos_name_of(listing, "memo.txt"), dos_name_of(listing, "Memo.txt"));
  // Index 3 is the tilde behind "MEM", so this name lost the clash and got an alias.
  EXPECT_EQ(dos_name_of(listing, "memo.txt").find("~"), 3u);
  ASSERT_NE(listing.find("MEMO.TXT"), nullptr);
  EXPECT_EQ(listing.find("MEMO.TXT")->host, "MEMO.TXT");

  // Without an upper-case spelling the first in byte order holds the name.
  DirListing mixed = DirListing::build({"memo.txt", "Memo.txt"});
  // "M" sorts before "m" in ASCII, so "Memo.txt" wins although it is given second.
  EXPECT_EQ(dos_name_of(mixed, "Memo.txt"), "MEMO.TXT");

  // Once its twin is gone, the alias a name had still reaches it.
  const std::string alias = dos_name_of(listing, "memo.txt");
  // With no rival the name could be listed plainly, yet find must still accept the alias, which a
  // program may have stored.
  DirListing alone = DirListing::build({"memo.txt"});
  ASSERT_NE(alone.find(alias), nullptr);
  EXPECT_EQ(alone.find(alias)->host, "memo.txt");
  EXPECT_EQ(alone.find("MEMO~ZZZ.TXT"), nullptr);
}

// The second host name is exactly the first alias of "Documents". The real name keeps it, and the
// alias moves to try 1.
TEST(DosNames, AliasMeetingARealNameMovesOn) {
  std::string taken = alias_for("Documents");
  DirListing listing = DirListing::build({"Documents", taken});
  EXPECT_EQ(dos_name_of(listing, taken), taken);
  EXPECT_EQ(dos_name_of(listing, "Documents"), alias_for("Documents", 1));
}

// Patterns are spread over fixed fields of 8 and 3 characters, where "*" fills the rest of its
// field with "?". A "?" also matches padding, so "A?" finds "A"; "A?C" does not find "AC", because
// its "C" meets padding in the third place.
TEST(DosNames, SearchPatternsMatchLikeDos) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "MEMO.TXT", true},   {"*.*", "README", true},     {"*.*", "..", true},
      {"*", "README", true},       {"*", "MEMO.TXT", false},    {"*.TXT", "MEMO.TXT", true},
      {"*.TXT", "MEMO.DOC", false}, {"M?MO.*", "MEMO.TXT", true}, {"M?MO.*", "MXMO", true},
      {"MEMO", "MEMO", true},      {"MEMO", "MEMO.TXT", false}, {"ME*O.TXT", "MEXYZ.TXT", true},  // after '*' all is '?'
      {"????????.???", "A.B", true}, {"A?", "A", true},         {"A?C", "AC", false},
      {"*.", "README", true},      {"*.", "READ.ME", false},    {"longfilename.txt", "LONGFILE.TXT", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fcb_match(to_fcb(c.pattern), c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

}  // namespace
}  // namespace velm::platform
