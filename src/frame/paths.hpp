#pragma once
// DOS names and directories: the name matcher with its approximate forms,
// splitting a user's path argument, creating directories, and directory
// searches that keep their state in the program's search buffer.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.hpp"

namespace velm {

struct Program;

// The current directory of a drive (0 = A) in full: "C:\DATA", "C:\".
std::string current_directory(platform::Dos& dos, int drive);

// 0 when `name` matches `pattern`, 1 when it does not. A pattern starting
// with '~' (sounds like), ';' (consonant skeleton), '!' (letters in order)
// or '^' (any of the three) is matched approximately.
int match_name(std::string_view name, std::string_view pattern);
// The plain DOS-style matcher: '?' and '*' never cross the point.
int wild_match(std::string_view name, std::string_view pattern);
// match_name for a host name, which may be long and hold several points:
// the name is compared in upper case, as the user's pattern is typed; '*'
// reaches across points, '?' takes one character (a UTF-8 sequence), and a
// final ".*" also takes a name without a point.
int match_host_name(std::string_view host_name, std::string_view pattern);

// `path` with each component that DOS does not find under the name typed,
// but that is the host name of an entry there, put in that entry's DOS
// name: a user may name a directory as the host shows it. A pattern in the
// last component is left as it is.
std::string with_dos_names(Program& program, std::string_view path);
// Splits a path argument into an absolute directory (as DOS reports it) and
// a file pattern, its components by their DOS or their host names. -1 on an
// invalid specification. The current drive and directory are the same
// afterwards.
int split_path(Program& program, std::string_view spec, std::string& directory, std::string& pattern);
// The same for a path that tells where archived files were: a directory
// that is no longer there (the archive run may have removed it when it
// emptied it) is taken as written, absolute against its drive's current
// directory, its components by their DOS or their host names. -1 for an
// unknown drive, an empty component, a wildcard in a directory, or a
// control character.
int split_archived_path(Program& program, std::string_view spec, std::string& directory,
                        std::string& pattern);
// Creates every missing directory of `path`; one that cannot be made
// ends the program with exit code 1 and a console line saying why.
void create_path(Program& program, std::string_view path);
// The same for a caller that can refuse the path instead: 0, or the DOS
// error of the first directory that could not be made, named in `failed`.
// A directory refused for want of permission is passed over in both.
uint16_t make_path(Program& program, std::string_view path, std::string& failed);
// "Error %d (%s) creating directory %s", the words both give for a failure.
std::string path_failure_text(uint16_t error, std::string_view failed);
// 0 when the directory exists or was created, -1 when the drive lacks space.
int ensure_directory(Program& program, std::string_view path);

// One entry found by a directory search.
struct FoundEntry {
  uint16_t attribute = 0;
  uint16_t ftime = 0;
  uint16_t fdate = 0;
  uint32_t fsize = 0;
  std::string name;
};

int find_first(Program& program, std::string_view pattern, uint16_t attributes, FoundEntry& found);
int find_next(Program& program, FoundEntry& found);
int set_attributes(Program& program, std::string_view path, uint16_t attributes);

}  // namespace velm
