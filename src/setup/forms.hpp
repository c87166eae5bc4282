#pragma once
// The two settings forms: the system defaults (drive, compression,
// capacity, the questions asked while archiving, verification, sounds,
// the after-archive action, the overwrite rule) and the advanced options
// (media, archive directory, descriptions, sort, log, deleted records,
// attributes). Each works on copies and changes the options record only
// when the user confirms.

#include <string>
#include <vector>

namespace velm {
struct Program;
}

namespace velm::setup {

// 0 when the new values were taken, -1 when left with Esc or not confirmed.
// The record reaches the disk when the caller writes it.
int system_defaults(Program& program);
// 0 when the new values were saved, -1 when left with Esc or not confirmed.
int advanced_options(Program& program);

// A stored code's place in its word list: -1 (shown blank) for a code the
// list does not know.
int word_index(const std::vector<char>& codes, char code);

}  // namespace velm::setup
