// Host names of the program's choosing for the entries it makes: a
// directory made under its own name, a file renamed to the name it had.
// The name only stays where the DOS path still finds the entry by it.
// And the way back, for a user who types a host name where DOS wants one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/diskette_files.hpp"
#include "platform/dos.hpp"
#include "platform/dos_state.hpp"

namespace velm::platform {
namespace {

bool one_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool same_entry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The entry `name` in `dir`, not followed.
bool stat_entry(int dir, const std::string& name, struct stat& st) {
  return fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether the DOS path now leads to `made`, the very entry, not through a link.
bool reaches(Dos::State& s, const DosPath& p, const struct stat& made) {
  HostEntry e;
  return !s.locate(p, e, O_PATH | O_NOFOLLOW).failed() && e.exists() && same_entry(e.st, made);
}

bool equal_but_for_case(std::string_view a, std::string_view b) {
  const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace

uint16_t Dos::dos_name_of(std::string_view directory, std::string_view host_name, std::string& dos_name) {
  auto& s = *state_;
  if (!one_component(host_name)) return s.finish(kErrFileNotFound);
  DosPath p;
  if (uint16_t e = s.parse(directory, PathUse::directory, p)) return s.finish(e);
  if (is_diskette(s, p.drive)) return s.finish(kErrFileNotFound);
  return s.guarded(p.drive, Op::find, false, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e, O_PATH | O_DIRECTORY); o.failed())
      return o.error == kErrAccessDenied ? Outcome{kErrPathNotFound} : o;
    if (!e.exists()) return {kErrPathNotFound};
    auto listing = s.listings.get(e.fd.get());
    if (!listing) return {kErrPathNotFound};
    const DirEntry* folded = nullptr;
    int alike = 0;
    for (const DirEntry& entry : listing->entries) {
      if (entry.host == host_name) {
        dos_name = entry.dos;
        return {};
      }
      if (equal_but_for_case(entry.host, host_name)) {
        folded = &entry;
        ++alike;
      }
    }
    if (alike != 1) return {kErrFileNotFound};
    dos_name = folded->dos;
    return {};
  });
}

uint16_t Dos::make_directory_named(std::string_view path, std::string_view host_name) {
  auto& s = *state_;
  if (!one_component(host_name)) return s.finish(kErrPathNotFound);
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::directory, p)) return s.finish(e);
  if (p.parts.empty()) return s.finish(kErrAccessDenied);
  if (p.directory_text().size() > kMaxDirectory) return s.finish(kErrPathNotFound);
  if (is_diskette(s, p.drive)) return s.finish(kErrInvalidFunction);  // DOS names only there
  return s.guarded(p.drive, Op::mkdir, true, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.failed()) return o;
    if (e.exists()) return {kErrAccessDenied};
    const std::string name(host_name);
    if (Outcome o = s.make_directory_entry(p.drive, e, name); o.failed()) return o;
    struct stat made {};
    if (stat_entry(e.dir.get(), name, made) && reaches(s, p, made)) return {};
    // Its alias is not the DOS name asked for: the path would not find it.
    (void)s.remove_directory_entry(p.drive, e, name);  // just made, still empty
    return {kErrNotSameFile};
  });
}

uint16_t Dos::give_host_name(std::string_view path, std::string_view host_name) {
  auto& s = *state_;
  if (!one_component(host_name)) return s.finish(kErrPathNotFound);
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  if (p.parts.empty()) return s.finish(kErrAccessDenied);
  if (is_diskette(s, p.drive)) return s.finish(kErrInvalidFunction);
  return s.guarded(p.drive, Op::rename, true, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e, O_PATH | O_NOFOLLOW); o.failed()) return o;
    if (!e.exists()) return {kErrFileNotFound};
    const std::string wanted(host_name);
    if (e.host_name == wanted) return {};
    if (Outcome o = s.rename_in_place(p.drive, e, e.host_name, wanted); o.failed()) return o;
    if (reaches(s, p, e.st)) return {};
    (void)s.rename_in_place(p.drive, e, wanted, e.host_name);
    return {kErrNotSameFile};
  });
}

}  // namespace velm::platform
