// Files the program chose: their identity, and the actions that change
// them only while a path still leads to the very file chosen.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/diskette_files.hpp"
#include "platform/dos.hpp"
#include "platform/dos_state.hpp"

namespace velm::platform {
namespace {

FileIdentity identity_of(const struct stat& st) {
  return {uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size),
          int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, uint32_t(st.st_nlink)};
}

// The entry itself, never what a link there points to.
constexpr int kEntryOnly = O_PATH | O_NOFOLLOW;

// The file behind the entry is the one chosen, as it was chosen. A file
// with other names is shared with places the program never chose, unless
// `shared_ok`: taking away one name leaves the others whole.
Outcome check_chosen(const HostEntry& e, const FileIdentity& chosen, bool shared_ok = false) {
  if (!e.exists()) return {kErrFileNotFound};
  if (!S_ISREG(e.st.st_mode)) return {kErrAccessDenied};
  const FileIdentity now = identity_of(e.st);
  if (!now.unchanged(chosen) || (!shared_ok && now.links > 1)) return {kErrNotSameFile};
  return {};
}

// The replacement stands in for the file it replaces: that file's owner,
// group and permissions, with its own read-only state. Only a file of ours
// with no other name is changed so; whatever was swapped in under its
// name meanwhile is left as it is.
// A replacement given a mode of its own keeps it; one given its owner too
// takes nothing.
void stand_in(const HostEntry& replacement, const struct stat& replaced, StandIn what) {
  if (what == StandIn::nothing || replacement.st.st_uid != geteuid() || replacement.st.st_nlink != 1) return;
  if (replacement.st.st_uid != replaced.st_uid || replacement.st.st_gid != replaced.st_gid)
    (void)fchownat(replacement.fd.get(), "", replaced.st_uid, replaced.st_gid,
                   AT_EMPTY_PATH);  // not ours to give
  if (what == StandIn::owner) return;
  mode_t mode = replaced.st_mode & 0777;
  mode = (replacement.st.st_mode & 0222) ? (mode | S_IWUSR) : (mode & ~mode_t(0222));
  (void)fd_chmod(replacement.fd.get(), mode);  // the replacement still works as it is
}

// Parses a path naming a file.
uint16_t parse_file(Dos::State& s, std::string_view path, DosPath& out) {
  if (uint16_t e = s.parse(path, PathUse::file, out)) return e;
  return out.parts.empty() ? kErrPathNotFound : 0;
}

}  // namespace

uint16_t Dos::identify(std::string_view path, FileIdentity& out) {
  auto& s = *state_;
  out = {};
  DosPath p;
  if (uint16_t e = parse_file(s, path, p)) return s.finish(e);
  return s.guarded(p.drive, Op::attributes, false, [&]() -> Outcome {
    if (is_diskette(s, p.drive)) {
      uint8_t attributes = 0;
      return fat_get_attributes(s, p, attributes);  // there, but nothing to know it by
    }
    HostEntry e;
    if (Outcome o = s.locate(p, e, kEntryOnly); o.failed()) return o;
    if (!e.exists()) return {kErrFileNotFound};
    if (!S_ISREG(e.st.st_mode)) return {kErrAccessDenied};
    out = identity_of(e.st);
    return {};
  });
}

uint16_t Dos::identify(Handle handle, FileIdentity& out) {
  auto& s = *state_;
  out = {};
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->kind != OpenFile::Kind::file || f->fat) return 0;
  struct stat st {};
  if (fstat(f->fd.get(), &st) != 0) return s.finish(from_errno(errno, false).error);
  out = identity_of(st);
  return 0;
}

uint16_t Dos::remove_chosen(std::string_view path, const FileIdentity& chosen) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = parse_file(s, path, p)) return s.finish(e);
  return s.guarded(p.drive, Op::remove, true, [&]() -> Outcome {
    if (is_diskette(s, p.drive)) return chosen.known() ? Outcome{kErrNotSameFile} : fat_remove(s, p);
    HostEntry e;
    if (Outcome o = s.locate(p, e, kEntryOnly); o.failed()) return o;
    if (Outcome o = check_chosen(e, chosen); o.failed()) return o;
    if (host_read_only(e)) return {kErrAccessDenied};
    return s.remove_entry(p.drive, e);
  });
}

uint16_t Dos::set_attributes_chosen(std::string_view path, uint8_t attributes, const FileIdentity& chosen) {
  auto& s = *state_;
  if (attributes & (kAttrVolume | kAttrDirectory)) return s.finish(kErrAccessDenied);
  DosPath p;
  if (uint16_t e = parse_file(s, path, p)) return s.finish(e);
  return s.guarded(p.drive, Op::attributes, true, [&]() -> Outcome {
    if (is_diskette(s, p.drive))
      return chosen.known() ? Outcome{kErrNotSameFile} : fat_set_attributes(s, p, attributes);
    HostEntry e;
    if (Outcome o = s.locate(p, e, kEntryOnly); o.failed()) return o;
    if (Outcome o = check_chosen(e, chosen); o.failed()) return o;
    if (int err = s.attributes.set(e.fd.get(), attributes)) return from_errno(err, true);
    return {};
  });
}

uint16_t Dos::replace_chosen(std::string_view from, std::string_view to, const FileIdentity& chosen,
                             StandIn what) {
  auto& s = *state_;
  DosPath a, b;
  if (uint16_t e = parse_file(s, from, a)) return s.finish(e);
  if (uint16_t e = parse_file(s, to, b)) return s.finish(e);
  if (a.drive != b.drive) return s.finish(kErrNotSameDevice);
  return s.guarded(a.drive, Op::rename, true, [&]() -> Outcome {
    if (is_diskette(s, a.drive)) return chosen.known() ? Outcome{kErrNotSameFile} : fat_rename(s, a, b, true);
    HostEntry source, target;
    if (Outcome o = s.locate(a, source, kEntryOnly); o.failed()) return o;
    if (!source.exists()) return {kErrFileNotFound};
    if (!S_ISREG(source.st.st_mode)) return {kErrAccessDenied};
    if (Outcome o = s.locate(b, target, kEntryOnly); o.failed()) return o;
    if (Outcome o = check_chosen(target, chosen, true); o.failed()) return o;
    stand_in(source, target.st, what);
    return s.replace_entry(a.drive, source, target);
  });
}

uint16_t Dos::set_attributes(Handle handle, uint8_t attributes) {
  auto& s = *state_;
  if (attributes & (kAttrVolume | kAttrDirectory)) return s.finish(kErrAccessDenied);
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->kind != OpenFile::Kind::file) return 0;
  return s.on_file(handle, Op::attributes, true, [&](OpenFile& f) -> Outcome {
    if (f.fat) return fat_set_file_attributes(s, f, attributes);
    if (int err = s.attributes.set(f.fd.get(), attributes)) return from_errno(err, true);
    return {};
  });
}

void Dos::set_link_following(bool on) { state_->follow_links = on; }

bool Dos::link_following() const { return state_->follow_links; }

}  // namespace velm::platform
