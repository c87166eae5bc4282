/*
 * Checks the two file name matchers through one table runner. wild_match compares the part before
 * the dot and the extension separately. match_name takes the same patterns, and a leading mark
 * selects a looser comparison.
 */
#include <gtest/gtest.h>

#include "frame/paths.hpp"

namespace velm {
namespace {

struct MatchCase {
  const char* name;
  const char* pattern;
  bool matches;
};

// Both matchers return 0 for a match, as strcmp does, so the result is compared with 0 before it
// is held against the flag.
void expect_cases(int (*matcher)(std::string_view, std::string_view), std::initializer_list<MatchCase> cases) {
  for (const auto& c : cases)
    EXPECT_EQ(matcher(c.name, c.pattern) == 0, c.matches) << c.name << " against " << c.pattern;
}

// A star ends at the dot: * alone leaves .TXT unmatched, while MEMO passes MEMO.* because a star
// also accepts an empty extension. A question mark may stand for nothing at the end of a part (A
// against A?) but not before another character (AC against A?C). For XAAB the star must give up
// the first A and try the second.
TEST(WildMatch, StarsAndQuestionMarksStayInsideTheirPart) {
  expect_cases(wild_match, {
                               {"MEMO.TXT", "*.TXT", true},
                               {"MEMO.TXT", "M*.T?T", true},
                               {"MEMO.TXT", "MEMO.*", true},
                               {"MEMO.TXT", "*.*", true},
                               {"MEMO.TXT", "*", false},
                               {"MEMO.TXT", "MEMO", false},
                               {"MEMO.TXT", "*.DOC", false},
                               {"MEMO", "*", true},
                               {"MEMO", "MEMO.*", true},
                               {"MEMO", "M*", true},
                               {"AC", "A?C", false},
                               {"A", "A?", true},
                               {"A.B", "A?.?", true},
                               {"XAAB.C", "*AB.C", true},
                               {"XA", "*AB", false},
                               {"MEMO.TXT", "M*O.TXT", true},
                               {"MEMO.TXT", "MEMO.TX", false},
                               {".", ".", true},
                               {"..", "..", true},
                               {".", "..", false},
                           });
}

TEST(MatchName, ApproximateForms) {
  // With ~ names match by sound: SMITH and SMYTHE share the Soundex code S530. With ; a letter may
  // be missing, so LETTR finds LETTER but LTR does not. With ! the letters need only appear in
  // order. An extension left out is ignored after ~ and !, but not after ;.
  expect_cases(match_name, {
                               {"SMITH.DOC", "~SMYTHE", true},
                               {"SMITH.DOC", "~SMYTHE.TXT", false},
                               {"SMITH.DOC", "~SMYTHE.DOC", true},
                               {"JONES.DOC", "~SMYTHE", false},
                               {"LETTER.DOC", ";LETTR.*", true},
                               {"LETTER.DOC", ";LETTER.DOC", true},
                               {"LETTER.DOC", ";LTR.*", false},
                               {"LETTER.DOC", ";LETTR", false},
                               {"LETTER.DOC", "!LTR", true},
                               {"LETTER.DOC", "!RTL", false},
                               {"LETTER.DOC", "^LETTR.*", true},
                               {"LETTER.DOC", "^RTL", false},
                               {"MEMO.TXT", "", false},
                               {"MEMO.TXT", "M*.TXT", true},
                           });
}

}  // namespace
}  // namespace velm
