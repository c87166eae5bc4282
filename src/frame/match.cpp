// The name matcher: plain DOS wildcards and three approximate forms for
// names the user does not remember exactly.
#include <algorithm>
#include <cctype>
#include <string>

#include "frame/paths.hpp"
#include "frame/utilities.hpp"

namespace velm {

namespace {

// Both texts are read as NUL-terminated strings, which the steps below rely
// on: the end of a text is a character of its own.
class WildMatcher {
 public:
  // The matcher keeps bare pointers into both strings, so they must outlive it; wild_match holds
  // them in locals for that reason.
  WildMatcher(const std::string& name, const std::string& pattern) : n_(name.c_str()), p_(pattern.c_str()) {}

  // Each round settles one part, up to a point or the end, then steps over the separators. README
  // against README.*: compare() uses up README, passes over ".*" because the name has ended, and
  // both texts stand at their end, which is a match.
  bool run() {
    for (;;) {
      switch (compare()) {
        case Step::no_match: return false;
        case Step::star: star(); break;
        case Step::part_end: break;
      }
      if (*n_ == 0 && *p_ == 0) return true;
      if (*n_ == '.') ++n_;
      if (*p_ == '.' || *p_ == '*') ++p_;
    }
  }

 private:
  enum class Step { no_match, star, part_end };

  Step compare() {
    for (;;) {
      while (*n_ == *p_ && *n_ != '.' && *n_ != 0) ++n_, ++p_;
      // The loop above stops at a difference, a point or an end, so equal characters here mean
      // that both parts ended together.
      if (*n_ == *p_) return Step::part_end;
      if (*p_ == '?') {
        ++p_;
        if (*n_ != '.' && *n_ != 0) ++n_;
        continue;
      }
      if (*p_ == '*') return Step::star;
      if (*p_ == '.' && p_[1] == '*' && *n_ == 0) {
        p_ += 2;
        return Step::part_end;
      }
      return Step::no_match;
    }
  }

  // The star takes name characters until the pattern piece after it (up to
  // the next '*', '.' or end) matches from there. A piece that runs past the
  // name's part is a final no match, reported by leaving n at a character
  // that cannot match.
  void star() {
    while (*n_ != 0) {
      if (*n_ == p_[1]) {
        switch (piece_at(n_)) {
          case Piece::matches: ++p_; return;
          case Piece::runs_out: fail(); return;
          case Piece::differs: ++n_; continue;
        }
      }
      if (*n_ == '.') {
        fail();
        return;
      }
      ++n_;
    }
    // The name ended first: the star has taken all of it, and run() decides whether the rest of
    // the pattern may stand for nothing.
    ++p_;
  }

  enum class Piece { matches, differs, runs_out };

  // Tries the piece after the star at n without moving either text. Running out is final because a
  // later start would have even fewer characters left before the point or the end.
  Piece piece_at(const char* n) const {
    for (const char* q = p_ + 1; *q != '*' && *q != '.' && *q != 0; ++q, ++n) {
      if (*n == '.' || *n == 0) return Piece::runs_out;
      if (*n != *q && *q != '?') return Piece::differs;
    }
    return Piece::matches;
  }

  void fail() {
    // Static, because n_ and p_ still point here after the return. The two characters differ and
    // neither is a wildcard, a point or an end, so the next compare() gives no_match.
    static const char kNever[] = "\x01";
    static const char kNothing[] = "\x02";
    n_ = kNever;
    p_ = kNothing;
  }

  const char* n_;
  const char* p_;
};

bool is_vowel(char c) {
  switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'A':
    case 'E':
    case 'I':
    case 'O':
    case 'U': return true;
    default: return false;
  }
}

// Drops the vowels and raises the rest, keeping wildcards. A side of the point left with nothing
// becomes '*': IO.SYS gives *.SYS and BACKUP.IO gives BCKP.*, so it still works as a pattern.
std::string skeleton(std::string_view text, std::size_t positions) {
  std::string out;
  for (std::size_t i = 0; i < positions && i < text.size() && text[i] != 0; ++i) {
    char c = text[i];
    if (is_vowel(c)) continue;
    if (c == '.' && out.empty()) {
      out = "*.";
      continue;
    }
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (!out.empty() && out.back() == '.') out += '*';
  return out;
}

using Wild = int (*)(std::string_view name, std::string_view pattern);

// The extension must match by wildcards, and only the part before the point goes by sound. A
// pattern without an extension puts no condition on the name's.
bool sounds_like(std::string_view name, std::string_view pattern, Wild wild) {
  auto dot = pattern.find('.');
  std::string_view base = pattern.substr(0, dot);
  if (dot != std::string_view::npos && dot + 1 < pattern.size()) {
    std::string any_with_extension = "*." + std::string(pattern.substr(dot + 1));
    if (wild(name, any_with_extension) != 0) return false;
  }
  return soundex_code(name) == soundex_code(base);
}

bool skeleton_match(std::string_view name, std::string_view pattern, Wild wild) {
  std::string name_skeleton = skeleton(name, std::max<std::size_t>(13, name.size()));
  // A name of vowels alone has no skeleton to compare and matches every pattern.
  if (name_skeleton.empty()) return true;
  std::string pattern_skeleton = skeleton(pattern, 12);
  if (pattern_skeleton.empty()) pattern_skeleton = "*.*";
  return wild(name_skeleton, pattern_skeleton) == 0;
}

// The name may have other letters in between: README has R and M in order. A wildcard or point in
// the pattern is not compared, but uses up one position of the name. The positions past the name's
// end let trailing ones be passed too.
bool letters_in_order(std::string_view name, std::string_view pattern) {
  std::size_t p = 0;
  auto pattern_at = [&](std::size_t i) { return i < pattern.size() ? pattern[i] : '\0'; };
  for (std::size_t i = 0; i <= std::max<std::size_t>(12, name.size()); ++i) {
    char n = i < name.size() ? name[i] : '\0';
    char c = pattern_at(p);
    if (c == '*' || c == '?' || c == '.') {
      ++p;
      continue;
    }
    if (n == 0) return c == 0;
    if (n == c) ++p;
  }
  return false;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// '*' any run of characters, '?' one character; the rest as it stands.
bool host_glob(std::string_view name, std::string_view pattern) {
  // On a mismatch the last star takes one more byte and the comparison starts again after it.
  // A.B.TXT against *.TXT: the star grows from nothing to "A.B" before .TXT fits.
  std::size_t n = 0, p = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      // Read before p moves on; afterwards pattern[p] is the next pattern character.
      const bool one_character = pattern[p] == '?';
      ++p, ++n;
      while (one_character && n < name.size() && is_continuation(name[n])) ++n;
    } else if (star != std::string_view::npos) {
      p = star;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The host form of the plain matcher.
int host_wild_match(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*" || host_glob(name, pattern)) return 0;
  return pattern.ends_with(".*") && host_glob(name, pattern.substr(0, pattern.size() - 2)) ? 0 : 1;
}

int match_with(std::string_view name, std::string_view pattern, Wild wild) {
  std::string copy(pattern.substr(0, 67));
  // An empty pattern has to leave here, since substr(1) on an empty view throws.
  if (copy.empty()) return wild(name, copy);
  std::string_view rest = std::string_view(copy).substr(1);
  switch (copy[0]) {
    case '~': return sounds_like(name, rest, wild) ? 0 : 1;
    case ';': return skeleton_match(name, rest, wild) ? 0 : 1;
    case '!': return letters_in_order(name, rest) ? 0 : 1;
    case '^':
      return sounds_like(name, rest, wild) || skeleton_match(name, rest, wild) || letters_in_order(name, rest)
                 ? 0
                 : 1;
    default: return wild(name, copy);
  }
}

}  // namespace

int wild_match(std::string_view name, std::string_view pattern) {
  // Taken before the matcher runs, whose stars stop at a point: a name with two points would
  // otherwise fail.
  if (pattern == "*.*") return 0;
  std::string n(name.substr(0, name.find('\0')));
  std::string p(pattern.substr(0, pattern.find('\0')));
  return WildMatcher(n, p).run() ? 0 : 1;
}

int match_name(std::string_view name, std::string_view pattern) {
  return match_with(name, pattern, wild_match);
}

int match_host_name(std::string_view host_name, std::string_view pattern) {
  std::string name(host_name);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');  // bytes of UTF-8 stay as they are
  return match_with(name, pattern.substr(0, pattern.find('\0')), host_wild_match);
}

}  // namespace velm
