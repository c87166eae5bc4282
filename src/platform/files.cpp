// Files: handles, devices, removing and renaming, attributes and times.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos.hpp"
#include "platform/dos_state.hpp"
#include "platform/names.hpp"

namespace velm::platform {
namespace fs = std::filesystem;

namespace {

bool host_read_only(const HostEntry& e) {
  return (e.st.st_mode & 0222) == 0 || access(e.host.c_str(), W_OK) != 0;
}

bool printer_ready(const PrinterSpec& printer) {
  if (printer.file.empty()) return true;
  int fd = ::open(printer.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

OpenFile device_file(std::string_view name) {
  OpenFile f;
  std::string base(name.substr(0, name.find('.')));
  bool printer = base == "PRN" || base == "LPT1" || base == "LPT2" || base == "LPT3";
  f.kind = printer ? OpenFile::Kind::printer : OpenFile::Kind::null_device;
  f.device = base;
  f.access = Access::read_write;
  return f;
}

}  // namespace

uint16_t Dos::open(std::string_view path, Access access, Handle& handle) {
  auto& s = *state_;
  if (uint8_t(access) > 2) return s.finish(kErrInvalidAccess);
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  auto slot = s.free_handle();
  if (!slot) return s.finish(kErrTooManyOpenFiles);
  if (!p.parts.empty() && is_device_name(p.parts.back())) {
    s.files[*slot] = device_file(p.parts.back());
    handle = *slot;
    return 0;
  }
  return s.guarded(p.drive, Op::open, false, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.failed()) return o;
    if (p.parts.empty()) return {kErrAccessDenied};
    if (!e.exists) return {kErrFileNotFound};
    if (!S_ISREG(e.st.st_mode)) return {kErrAccessDenied};
    if (access != Access::read && host_read_only(e)) return {kErrAccessDenied};
    int flags = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
    int fd = ::open(e.host.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return from_errno(errno, access != Access::read);
    s.files[*slot] = OpenFile{OpenFile::Kind::file, fd, p.drive, access, e.host};
    handle = *slot;
    return {};
  });
}

namespace {

uint16_t create_file(Dos::State& s, std::string_view path, uint8_t attributes, Handle& handle, bool exclusive) {
  if (attributes & (kAttrVolume | kAttrDirectory)) return s.finish(kErrAccessDenied);
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  if (p.parts.empty()) return s.finish(kErrPathNotFound);
  auto slot = s.free_handle();
  if (!slot) return s.finish(kErrTooManyOpenFiles);
  if (is_device_name(p.parts.back())) {
    s.files[*slot] = device_file(p.parts.back());
    handle = *slot;
    return 0;
  }
  return s.guarded(p.drive, Op::create, true, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.failed()) return o;
    int fd = -1;
    if (e.exists) {
      if (exclusive) return {kErrFileExists};
      if (!S_ISREG(e.st.st_mode) || host_read_only(e)) return {kErrAccessDenied};
      fd = ::open(e.host.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    } else {
      fd = ::open(e.host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
      Outcome o = from_errno(errno, true);
      return (o.error == kErrFileExists && !exclusive) ? Outcome{kErrAccessDenied} : o;
    }
    // A new file without attributes reads as archive already; otherwise,
    // as DOS does, the file takes the attributes given.
    if (e.exists || (attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem))) {
      s.attributes.set(e.host, attributes | kAttrArchive);
    }
    s.files[*slot] = OpenFile{OpenFile::Kind::file, fd, p.drive, Access::read_write, e.host};
    handle = *slot;
    return {};
  });
}

}  // namespace

uint16_t Dos::create(std::string_view path, uint8_t attributes, Handle& handle) {
  return create_file(*state_, path, attributes, handle, false);
}

uint16_t Dos::create_new(std::string_view path, uint8_t attributes, Handle& handle) {
  return create_file(*state_, path, attributes, handle, true);
}

uint16_t Dos::read(Handle handle, void* buffer, uint32_t count, uint32_t& done) {
  auto& s = *state_;
  done = 0;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->access == Access::write) return s.finish(kErrAccessDenied);
  if (f->kind != OpenFile::Kind::file) return 0;
  return s.guarded(f->drive, Op::read, false, [&]() -> Outcome {
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (done < count) {
      ssize_t n = ::read(f->fd, bytes + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return from_errno(errno, false);
      if (n == 0) break;
      done += uint32_t(n);
    }
    return {};
  });
}

uint16_t Dos::write(Handle handle, const void* buffer, uint32_t count, uint32_t& done) {
  auto& s = *state_;
  done = 0;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->access == Access::read) return s.finish(kErrAccessDenied);
  if (f->kind == OpenFile::Kind::printer) {
    // A printer that cannot take the output is a device error for the
    // critical-error handler, as a printer off line would be.
    while (!printer_ready(s.drives.printer)) {
      if (s.ask(0, kCritWriteFault, true, f->device)) {
        return s.finish(s.handler ? kErrFailOnInt24 : uint16_t(19 + kCritWriteFault));
      }
    }
    f->printed.append(static_cast<const char*>(buffer), count);
  }
  if (f->kind != OpenFile::Kind::file) {
    done = count;
    return 0;
  }
  return s.guarded(f->drive, Op::write, true, [&]() -> Outcome {
    off_t position = lseek(f->fd, 0, SEEK_CUR);
    if (position < 0) return from_errno(errno, true);
    f->written = true;
    if (count == 0) {  // DOS: a write of nothing cuts the file here
      if (ftruncate(f->fd, position) != 0) return from_errno(errno, true);
      return {};
    }
    uint64_t fits = count;
    if (s.drives.find(f->drive)->capacity) {
      uint64_t limit = 0;
      if (Outcome o = s.largest_size(*f, limit); o.failed()) return o;
      fits = limit > uint64_t(position) ? std::min<uint64_t>(count, limit - uint64_t(position)) : 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (done < fits) {
      ssize_t n = ::write(f->fd, bytes + done, fits - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == ENOSPC || errno == EDQUOT)) break;  // DOS reports a full disk as a short count
      if (n < 0) return from_errno(errno, true);
      done += uint32_t(n);
    }
    if (s.verify && fdatasync(f->fd) != 0 && errno == EIO) return Outcome::fail(kCritWriteFault);
    return {};
  });
}

uint16_t Dos::seek(Handle handle, int64_t offset, Whence whence, uint32_t& position) {
  auto& s = *state_;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (uint8_t(whence) > 2) return s.finish(kErrInvalidFunction);
  if (offset > int64_t(0xFFFFFFFF) || offset < -int64_t(0xFFFFFFFF)) return s.finish(kErrSeek);
  if (f->kind != OpenFile::Kind::file) {
    position = 0;
    return 0;
  }
  return s.guarded(f->drive, Op::seek, false, [&]() -> Outcome {
    int64_t base = 0;
    if (whence == Whence::current) base = lseek(f->fd, 0, SEEK_CUR);
    if (whence == Whence::end) {
      struct stat st {};
      if (fstat(f->fd, &st) != 0) return from_errno(errno, false);
      base = st.st_size;
    }
    int64_t target = base + offset;
    if (base < 0 || target < 0 || target > int64_t(0xFFFFFFFF)) return {kErrSeek};
    if (lseek(f->fd, target, SEEK_SET) < 0) return from_errno(errno, false);
    position = uint32_t(target);
    return {};
  });
}

uint16_t Dos::close(Handle handle) {
  auto& s = *state_;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->kind != OpenFile::Kind::file) {
    if (f->kind == OpenFile::Kind::printer) print_job(s.drives.printer, f->printed);
    s.files.erase(handle);
    return 0;
  }
  return s.guarded(f->drive, Op::close, false, [&]() -> Outcome {
    ::close(f->fd);
    if (f->written) s.attributes.mark_written(f->host);
    s.files.erase(handle);
    return {};
  });
}

uint16_t Dos::file_size(Handle handle, uint32_t& size) {
  auto& s = *state_;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  size = 0;
  if (f->kind != OpenFile::Kind::file) return 0;
  struct stat st {};
  if (fstat(f->fd, &st) != 0) return s.finish(from_errno(errno, false).error);
  size = uint32_t(std::min<uint64_t>(uint64_t(st.st_size), 0xFFFFFFFF));  // too large reads as 0xFFFFFFFF
  return 0;
}

uint16_t Dos::remove(std::string_view path) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  if (p.parts.empty() || is_device_name(p.parts.back())) return s.finish(kErrAccessDenied);
  return s.guarded(p.drive, Op::remove, true, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.failed()) return o;
    if (!e.exists) return {kErrFileNotFound};
    if (S_ISDIR(e.st.st_mode) || host_read_only(e)) return {kErrAccessDenied};
    if (::unlink(e.host.c_str()) != 0) return from_errno(errno, true);
    return {};
  });
}

uint16_t Dos::rename(std::string_view from, std::string_view to) {
  auto& s = *state_;
  DosPath a, b;
  if (uint16_t e = s.parse(from, PathUse::file, a)) return s.finish(e);
  if (uint16_t e = s.parse(to, PathUse::file, b)) return s.finish(e);
  if (a.drive != b.drive) return s.finish(kErrNotSameDevice);
  if (a.parts.empty() || b.parts.empty() || is_device_name(b.parts.back())) return s.finish(kErrAccessDenied);
  return s.guarded(a.drive, Op::rename, true, [&]() -> Outcome {
    HostEntry source, target;
    if (Outcome o = s.locate(a, source); o.failed()) return o;
    if (!source.exists) return {kErrFileNotFound};
    if (Outcome o = s.locate(b, target); o.failed()) return o;
    if (target.exists) return {kErrAccessDenied};
    if (::rename(source.host.c_str(), target.host.c_str()) != 0) return from_errno(errno, true);
    return {};
  });
}

uint16_t Dos::get_attributes(std::string_view path, uint8_t& attributes) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  if (p.parts.empty()) return s.finish(kErrPathNotFound);
  return s.guarded(p.drive, Op::attributes, false, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.failed()) return o;
    if (!e.exists) return {kErrFileNotFound};
    attributes = s.attributes.get(e.host, e.st, e.host_name);
    return {};
  });
}

uint16_t Dos::set_attributes(std::string_view path, uint8_t attributes) {
  auto& s = *state_;
  if (attributes & (kAttrVolume | kAttrDirectory)) return s.finish(kErrAccessDenied);
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  if (p.parts.empty()) return s.finish(kErrPathNotFound);
  return s.guarded(p.drive, Op::attributes, true, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.failed()) return o;
    if (!e.exists) return {kErrFileNotFound};
    if (int err = s.attributes.set(e.host, attributes)) return from_errno(err, true);
    return {};
  });
}

uint16_t Dos::get_file_time(Handle handle, uint16_t& date, uint16_t& time) {
  auto& s = *state_;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->kind != OpenFile::Kind::file) {
    dos_stamp_of(::time(nullptr), date, time);
    return 0;
  }
  return s.guarded(f->drive, Op::attributes, false, [&]() -> Outcome {
    struct stat st {};
    if (fstat(f->fd, &st) != 0) return from_errno(errno, false);
    dos_stamp_of(st.st_mtime, date, time);
    return {};
  });
}

uint16_t Dos::set_file_time(Handle handle, uint16_t date, uint16_t time) {
  auto& s = *state_;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->kind != OpenFile::Kind::file) return 0;
  return s.guarded(f->drive, Op::attributes, true, [&]() -> Outcome {
    timespec times[2] = {{0, UTIME_OMIT}, {host_time_of(date, time), 0}};
    if (futimens(f->fd, times) != 0) return from_errno(errno, true);
    return {};
  });
}

uint16_t Dos::host_path(std::string_view path, fs::path& out) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::directory, p)) return s.finish(e);
  return s.guarded(p.drive, Op::open, false, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.failed()) return o;
    out = e.host;
    return {};
  });
}

uint16_t Dos::full_path(std::string_view path, std::string& out) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::directory, p)) return s.finish(e);
  out = p.text();
  return 0;
}

}  // namespace velm::platform
