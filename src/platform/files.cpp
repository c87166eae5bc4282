// Files: handles, devices, removing and renaming, attributes and times.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/diskette_files.hpp"
#include "platform/dos.hpp"
#include "platform/dos_state.hpp"
#include "platform/names.hpp"

namespace velm::platform {
namespace fs = std::filesystem;

namespace {

// The critical error a printer write meets, or 0xFF when it can print:
// no printer configured is a printer not ready, a file that cannot be
// opened a write fault.
constexpr uint8_t kPrinterReady = 0xFF;
// Tests before any byte is taken, so a refusal can still go to the critical-error handler. A
// command is taken as ready without being started. A file is opened the way an append would open
// it, which already creates it, empty, when it is missing.
uint8_t printer_state(const PrinterSpec& printer) {
  if (printer.file.empty() && printer.command.empty()) return kCritNotReady;
  if (!printer.command.empty()) return kPrinterReady;
  int fd = ::open(printer.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return kCritWriteFault;
  ::close(fd);
  return kPrinterReady;
}

// The name is cut at its first dot, so "LPT1.TXT" is still the printer LPT1. The comparison is
// with upper-case names, and whatever is not one of the four becomes the null device, so the
// caller must have checked for a device name first. Access is read and write whatever the program
// asked for.
OpenFile device_file(std::string_view name) {
  OpenFile f;
  std::string base(name.substr(0, name.find('.')));
  bool printer = base == "PRN" || base == "LPT1" || base == "LPT2" || base == "LPT3";
  f.kind = printer ? OpenFile::Kind::printer : OpenFile::Kind::null_device;
  f.device = base;
  f.access = Access::read_write;
  return f;
}

// The access mode is a field and not a set of bits: O_RDONLY is 0 on Linux and cannot be tested
// with a plain AND. The mask also drops flags such as O_APPEND that open_stream passes along.
bool writes(int access) { return (access & O_ACCMODE) != O_RDONLY; }

// Opens a regular file beneath the drive's root, or makes it; `made` says
// which. Nothing is cut before the file is known to be a regular file that
// DOS may write.
Outcome open_host(Dos::State& s, const DosPath& p, int access, Make make, Fd& out, bool& made) {
  HostEntry e;
  // An exclusive create needs to know no more than whether the name is taken, so O_PATH is enough
  // there. In the other cases the descriptor opened here is the one handed out below.
  if (Outcome o = s.locate(p, e, make == Make::exclusive ? O_PATH : access); o.failed()) return o;
  // No parts means the drive's root itself. It is refused after locate, so a failure to reach the
  // drive is reported first.
  if (p.parts.empty()) return {kErrAccessDenied};
  made = !e.exists();
  if (e.exists()) {
    if (make == Make::exclusive) return {kErrFileExists};
    if (!S_ISREG(e.st.st_mode)) return {kErrAccessDenied};
    // The host owner may write where the permission says no; DOS may not.
    if (writes(access) && (e.st.st_mode & 0222) == 0) return {kErrAccessDenied};
    if (make == Make::truncate) {
      if (ftruncate(e.fd.get(), 0) != 0) return from_errno(errno, true);
      // The size comes from the stat taken before the cut, so the whole former space of the file
      // goes back to the simulated drive.
      if (uint32_t cluster = s.simulated_cluster(p.drive))
        s.account(p.drive, -int64_t(in_clusters(uint64_t(e.st.st_size), cluster)));
    }
    // The descriptor that was checked is passed on. Opening the name a second time could reach
    // another file, put there in the meantime.
    out = std::move(e.fd);
    return {};
  }
  if (make == Make::no) return {kErrFileNotFound};
  // The name was free a moment ago. O_EXCL makes the call fail if something took it since, instead
  // of opening a file that went through none of the checks above.
  out =
      Fd(openat(e.dir.get(), e.host_name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out) {
    // "File exists" (80) is an answer for an exclusive create alone. Other callers accept existing
    // files, so losing the race reads as access denied (5) to them.
    Outcome o = from_errno(errno, true);
    return (o.error == kErrFileExists && make != Make::exclusive) ? Outcome{kErrAccessDenied} : o;
  }
  // Adds the new name to the kept listing of its directory. No space is booked, since the file is
  // still empty.
  s.made_entry(e);
  return {};
}

// Devices take a handle without passing through the drive's guarded path, so no file is looked up.
// The path must have at least one part, as open_file checks before it calls.
uint16_t open_device(Dos::State& s, const DosPath& p, Handle& handle) {
  auto slot = s.free_handle();
  if (!slot) return s.finish(kErrTooManyOpenFiles);
  s.files[*slot] = device_file(p.parts.back());
  handle = *slot;
  return 0;
}

uint16_t open_file(Dos::State& s, const DosPath& p, Access access, Make make, uint8_t attributes,
                   Handle& handle) {
  // The last part alone decides, whatever directory stands before it.
  bool device = !p.parts.empty() && is_device_name(p.parts.back());
  if (device) return open_device(s, p, handle);
  // Asked before the file is touched: with a full handle table, a create must not leave a new file
  // behind or empty an old one.
  if (!s.free_handle()) return s.finish(kErrTooManyOpenFiles);
  int flags = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
  return s.guarded(p.drive, make == Make::no ? Op::open : Op::create, make != Make::no, [&]() -> Outcome {
    // On a diskette drive the file lies inside an image, so fat_open does the whole job, handle
    // and attributes included.
    if (is_diskette(s, p.drive)) return fat_open(s, p, access, make, attributes, handle);
    Fd fd;
    bool made = false;
    if (Outcome o = open_host(s, p, flags, make, fd, made); o.failed()) return o;
    // A new file without attributes reads as archive already; otherwise,
    // as DOS does, the file takes the attributes given.
    if (make != Make::no && (!made || (attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem)))) {
      // Archive is added in each case: a create with hidden (0x02) stores 0x22. An existing file
      // that was emptied gets here even with attributes 0, so its former attributes do not
      // survive.
      s.attributes.set(fd.get(), attributes | kAttrArchive);
    }
    const HostRoot* root = nullptr;
    if (Outcome o = s.root_of(p.drive, root); o.failed()) return o;
    // The early test did not keep its slot. The number is taken now that there is a file to put in
    // it.
    auto slot = s.free_handle();
    if (!slot) return {kErrTooManyOpenFiles};
    // The device and inode of the drive's root are kept with the handle and tell which root the
    // file was opened beneath.
    s.files[*slot] = OpenFile{OpenFile::Kind::file, std::move(fd), p.drive, access, root->dev, root->ino};
    handle = *slot;
    return {};
  });
}

uint16_t create_file(Dos::State& s, std::string_view path, uint8_t attributes, Handle& handle,
                     bool exclusive) {
  // A volume label or a directory cannot be made as a file. This is tested before the path, so
  // such a request answers 5 even when the path is bad too.
  if (attributes & (kAttrVolume | kAttrDirectory)) return s.finish(kErrAccessDenied);
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  if (p.parts.empty()) return s.finish(kErrPathNotFound);
  return open_file(s, p, Access::read_write, exclusive ? Make::exclusive : Make::truncate, attributes,
                   handle);
}

}  // namespace

uint16_t Dos::open(std::string_view path, Access access, Handle& handle) {
  auto& s = *state_;
  // A number cast to Access may name none of its values, and open_file would take such a value for
  // read and write.
  if (uint8_t(access) > 2) return s.finish(kErrInvalidAccess);
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  return open_file(s, p, access, Make::no, 0, handle);
}

uint16_t Dos::create(std::string_view path, uint8_t attributes, Handle& handle) {
  return create_file(*state_, path, attributes, handle, false);
}

uint16_t Dos::create_new(std::string_view path, uint8_t attributes, Handle& handle) {
  return create_file(*state_, path, attributes, handle, true);
}

uint16_t Dos::read(Handle handle, void* buffer, uint32_t count, uint32_t& done) {
  auto& s = *state_;
  // Cleared before the first test, so each failure below leaves a count of 0.
  done = 0;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->access == Access::write) return s.finish(kErrAccessDenied);
  // Printers and the null device read as an immediate end of file: success with 0 bytes.
  if (f->kind != OpenFile::Kind::file) return 0;
  return s.on_file(handle, Op::read, false, [&](OpenFile& f) -> Outcome {
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (f.fat) return fat_read(s, f, bytes, count, done);
    // The host may give less than was asked for, so the loop goes on until the count is met or the
    // file ends. With 60 bytes left and 100 asked, one call gives 60, the next 0, and done is 60.
    while (done < count) {
      ssize_t n = ::read(f.fd.get(), bytes + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      // Bytes read before the error stay counted in done.
      if (n < 0) return from_errno(errno, false);
      if (n == 0) break;
      done += uint32_t(n);
    }
    return {};
  });
}

namespace {

// A host file that lost its last name (its directory removed, the disk or
// share it lived on taken away) still takes writes that nobody can ever
// read back: to the program, the medium has left the drive.
Outcome still_named(const OpenFile& f) {
  struct stat st {};
  // A failing fstat does not count as a lost file; what follows on the descriptor reports its own
  // error.
  if (fstat(f.fd.get(), &st) == 0 && st.st_nlink == 0) return Outcome::fail(kCritNotReady);
  return {};
}

}  // namespace

uint16_t Dos::write(Handle handle, const void* buffer, uint32_t count, uint32_t& done) {
  auto& s = *state_;
  done = 0;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->access == Access::read) return s.finish(kErrAccessDenied);
  if (f->kind == OpenFile::Kind::printer) {
    // A printer that cannot take the output is a device error for the
    // critical-error handler, as a printer off line would be.
    for (uint8_t state; (state = printer_state(s.drives.printer)) != kPrinterReady;) {
      // An answer of zero from ask probes the printer again; another one ends the write. With a
      // handler the program sees 83. Without one the critical code is moved up by 19, which is how
      // DOS numbers them: not ready, 2, becomes 21, and write fault, 10, becomes 29.
      if (s.ask(0, state, true, f->device))
        return s.finish(s.handler ? kErrFailOnInt24 : uint16_t(19 + state));
    }
    // The bytes are only collected here; they go to the printer in one job when the handle is
    // closed.
    f->printed.append(static_cast<const char*>(buffer), count);
  }
  if (f->kind != OpenFile::Kind::file) {
    // Both kinds of device claim the full count. What goes to the null device is dropped.
    done = count;
    return 0;
  }
  return s.on_file(handle, Op::write, true, [&](OpenFile& f) -> Outcome {
    if (f.fat) return fat_write(s, f, static_cast<const uint8_t*>(buffer), count, done);
    if (Outcome o = still_named(f); o.failed()) return o;
    // For host files the position lives in the descriptor. It is needed here to work out how much
    // fits and where a cut falls.
    off_t position = lseek(f.fd.get(), 0, SEEK_CUR);
    if (position < 0) return from_errno(errno, true);
    // On a simulated drive the file's clusters before and after are what
    // the drive's used space changes by.
    const uint32_t cluster = s.simulated_cluster(f.drive);
    struct stat before {};
    // The old size must be read before anything is written, or the difference booked later would
    // be lost.
    if (cluster && fstat(f.fd.get(), &before) != 0) return from_errno(errno, true);
    // Books the change from the old size to `size`. Both sides are made signed before subtracting,
    // because a cut gives a negative change.
    auto account_to = [&](uint64_t size) {
      if (cluster)
        s.account(f.drive,
                  int64_t(in_clusters(size, cluster)) - int64_t(in_clusters(before.st_size, cluster)));
    };
    // Set before the first byte, so a write that fails halfway still gets the checks and the sync
    // of a written file at close.
    f.written = true;
    // Works in both directions: with the position beyond the end, ftruncate extends the file with
    // zeros.
    if (count == 0) {  // DOS: a write of nothing cuts the file here
      if (ftruncate(f.fd.get(), position) != 0) return from_errno(errno, true);
      account_to(uint64_t(position));
      return {};
    }
    uint64_t fits = count;
    if (cluster) {
      uint64_t limit = 0;
      if (Outcome o = s.largest_size(f.drive, uint64_t(before.st_size), limit); o.failed()) return o;
      // With limit 5600 and position 5000, a count of 1000 is clipped to 600. At or past the limit
      // the result is 0; without that test the unsigned subtraction would wrap to a huge number.
      fits = limit > uint64_t(position) ? std::min<uint64_t>(count, limit - uint64_t(position)) : 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    Outcome failed;
    while (done < fits) {
      ssize_t n = ::write(f.fd.get(), bytes + done, fits - done);
      if (n < 0 && errno == EINTR) continue;
      // Leaves `failed` unset, so the call succeeds with done below count, the same answer as a
      // full simulated drive gives.
      if (n < 0 && (errno == ENOSPC || errno == EDQUOT)) break;  // DOS reports a full disk as a short count
      if (n < 0) {
        // Kept and not returned at once: the bytes written before the error take up space and must
        // be booked first.
        failed = from_errno(errno, true);
        break;
      }
      done += uint32_t(n);
    }
    // Overwriting inside a file does not shorten it: with 9000 bytes before, 500 written at 1000
    // give max(9000, 1500), still 9000.
    account_to(std::max(uint64_t(before.st_size), uint64_t(position) + done));
    if (failed.failed()) return failed;
    // With verify on, the data is forced to the disk before the call answers. Errors other than
    // EIO are passed over, since some file systems cannot sync at all.
    if (s.verify && fdatasync(f.fd.get()) != 0 && errno == EIO) return Outcome::fail(kCritWriteFault);
    return {};
  });
}

uint16_t Dos::seek(Handle handle, int64_t offset, Whence whence, uint32_t& position) {
  auto& s = *state_;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (uint8_t(whence) > 2) return s.finish(kErrInvalidFunction);
  // Bounding the offset first keeps the 64-bit sum with the base below from overflowing.
  if (offset > int64_t(0xFFFFFFFF) || offset < -int64_t(0xFFFFFFFF)) return s.finish(kErrSeek);
  if (f->kind != OpenFile::Kind::file) {
    // Devices have no position and report 0, but a bad whence or offset is refused for them as
    // well.
    position = 0;
    return 0;
  }
  return s.on_file(handle, Op::seek, false, [&](OpenFile& f) -> Outcome {
    int64_t base = 0;
    // A diskette file keeps its position in the handle, a host file in its descriptor. A failing
    // lseek gives -1, which the test of the base below turns into a seek error.
    if (whence == Whence::current) base = f.fat ? f.position : lseek(f.fd.get(), 0, SEEK_CUR);
    if (whence == Whence::end && f.fat) {
      uint32_t size = 0;
      if (Outcome o = fat_size(s, f, size); o.failed()) return o;
      base = size;
    } else if (whence == Whence::end) {
      struct stat st {};
      if (fstat(f.fd.get(), &st) != 0) return from_errno(errno, false);
      base = st.st_size;
    }
    int64_t target = base + offset;
    // From 100, an offset of -40 gives 60; -200 gives -100 and is refused, with the old position
    // kept. A target past the end is allowed, as the file grows only when something is written
    // there.
    if (base < 0 || target < 0 || target > int64_t(0xFFFFFFFF)) return {kErrSeek};
    if (f.fat) {
      f.position = uint32_t(target);
    } else if (lseek(f.fd.get(), target, SEEK_SET) < 0) {
      return from_errno(errno, false);
    }
    position = uint32_t(target);
    return {};
  });
}

uint16_t Dos::close(Handle handle) {
  auto& s = *state_;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->kind != OpenFile::Kind::file) {
    // The job goes out at the close, so a job the printer refuses fails it.
    const bool printed = f->kind != OpenFile::Kind::printer || print_job(s.drives.printer, f->printed);
    // The handle goes even when the job was refused, so the program cannot close it again to
    // repeat the print.
    s.files.erase(handle);
    return printed ? 0 : s.finish(kErrWriteFault);
  }
  if (!s.drives.find(f->drive)) {  // the drive went away: the handle goes, and says so
    s.files.erase(handle);
    return s.finish(kErrInvalidHandle);
  }
  // Each failure below returns before the erase, so the handle and its descriptor are still there
  // afterwards.
  return s.on_file(handle, Op::close, false, [&](OpenFile& f) -> Outcome {
    // A removable medium may leave the drive as soon as the close answers:
    // what was written must be on it by then.
    const DriveSpec* spec = s.drives.find(f.drive);
    if (f.fat) {  // the image is the medium here: synced as a host medium is
      if (f.written) {
        if (Outcome o = fat_sync(s, f.drive); o.failed()) return o;
      }
      // `f` refers to the entry being erased, so nothing may use it after this line.
      s.files.erase(handle);
      return {};
    }
    // A file that was only read closes without complaint even if it has lost its name.
    if (Outcome o = f.written ? still_named(f) : Outcome{}; o.failed()) return o;
    if (f.written && spec && spec->kind == DriveKind::removable && fdatasync(f.fd.get()) != 0)
      return Outcome::fail(kCritWriteFault);
    // Needs the open descriptor, so it has to come before the erase.
    if (f.written) s.attributes.mark_written(f.fd.get());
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
  // The host branch below does not go through on_file, so a drive that was removed has to be
  // noticed here.
  if (!s.drives.find(f->drive)) return s.finish(kErrInvalidHandle);
  if (f->fat) return s.on_file(handle, Op::seek, false, [&](OpenFile& f) { return fat_size(s, f, size); });
  struct stat st {};
  if (fstat(f->fd.get(), &st) != 0) return s.finish(from_errno(errno, false).error);
  size = uint32_t(std::min<uint64_t>(uint64_t(st.st_size), 0xFFFFFFFF));  // too large reads as 0xFFFFFFFF
  return 0;
}

// Either sign is enough: mode 0444 is read-only even to its owner, while 0644 still has to pass
// the test of the descriptor. The entry must exist, as both its stat and its descriptor are used.
bool host_read_only(const HostEntry& e) { return (e.st.st_mode & 0222) == 0 || !fd_writable(e.fd.get()); }

uint16_t Dos::remove(std::string_view path) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  if (p.parts.empty()) return s.finish(kErrAccessDenied);
  return s.guarded(p.drive, Op::remove, true, [&]() -> Outcome {
    if (is_diskette(s, p.drive)) return fat_remove(s, p);
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.failed()) return o;
    if (!e.exists()) return {kErrFileNotFound};
    // The host would let a read-only file go, since unlinking asks for write permission on the
    // directory and not on the file. DOS refuses, so it is tested here.
    if (S_ISDIR(e.st.st_mode) || host_read_only(e)) return {kErrAccessDenied};
    return s.remove_entry(p.drive, e);
  });
}

Outcome sync_directory(int dir) {
  // Opened anew through "." because fsync does not work on a descriptor opened with O_PATH, while
  // openat accepts one as its starting point.
  Fd opened(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened) return {};
  // Syncing a directory is an extra that some file systems do not offer, so a failed open or an
  // error other than EIO counts as success.
  if (fsync(opened.get()) != 0 && errno == EIO) return Outcome::fail(kCritWriteFault);
  return {};
}

uint16_t Dos::rename(std::string_view from, std::string_view to) {
  auto& s = *state_;
  DosPath a, b;
  if (uint16_t e = s.parse(from, PathUse::file, a)) return s.finish(e);
  if (uint16_t e = s.parse(to, PathUse::file, b)) return s.finish(e);
  // Compared before either drive is touched, so two different drives answer 17 even if a file is
  // missing.
  if (a.drive != b.drive) return s.finish(kErrNotSameDevice);
  if (a.parts.empty() || b.parts.empty()) return s.finish(kErrAccessDenied);
  return s.guarded(a.drive, Op::rename, true, [&]() -> Outcome {
    if (is_diskette(s, a.drive)) return fat_rename(s, a, b, false);
    HostEntry source, target;
    if (Outcome o = s.locate(a, source); o.failed()) return o;
    if (!source.exists()) return {kErrFileNotFound};
    if (Outcome o = s.locate(b, target); o.failed()) return o;
    // A rename does not overwrite. rename_entry asks the host for the same with RENAME_NOREPLACE,
    // which covers a target that appears after this look.
    if (target.exists()) return {kErrAccessDenied};
    return s.rename_entry(a.drive, source, target);
  });
}

uint16_t Dos::replace(std::string_view from, std::string_view to) {
  auto& s = *state_;
  DosPath a, b;
  if (uint16_t e = s.parse(from, PathUse::file, a)) return s.finish(e);
  if (uint16_t e = s.parse(to, PathUse::file, b)) return s.finish(e);
  if (a.drive != b.drive) return s.finish(kErrNotSameDevice);
  if (a.parts.empty() || b.parts.empty()) return s.finish(kErrAccessDenied);
  return s.guarded(a.drive, Op::rename, true, [&]() -> Outcome {
    if (is_diskette(s, a.drive)) return fat_rename(s, a, b, true);
    HostEntry source, target;
    if (Outcome o = s.locate(a, source); o.failed()) return o;
    if (!source.exists()) return {kErrFileNotFound};
    if (Outcome o = s.locate(b, target); o.failed()) return o;
    // A missing target is fine and makes this a plain rename. A directory or other special entry
    // is not given up for a file.
    if (target.exists() && !S_ISREG(target.st.st_mode)) return {kErrAccessDenied};
    return s.replace_entry(a.drive, source, target);
  });
}

uint16_t Dos::commit(Handle handle) {
  auto& s = *state_;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  // Nothing to do for devices; in particular, a printer's collected bytes keep waiting for the
  // close.
  if (f->kind != OpenFile::Kind::file) return 0;
  return s.on_file(handle, Op::write, true, [&](OpenFile& f) -> Outcome {
    if (f.fat) return fat_sync(s, f.drive);
    if (Outcome o = still_named(f); o.failed()) return o;
    // EINVAL means that the file cannot be synced at all, which is not a fault of the medium.
    if (fsync(f.fd.get()) != 0 && errno != EINVAL) return Outcome::fail(kCritWriteFault);
    return {};
  });
}

uint16_t Dos::get_attributes(std::string_view path, uint8_t& attributes) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  if (p.parts.empty()) return s.finish(kErrPathNotFound);
  return s.guarded(p.drive, Op::attributes, false, [&]() -> Outcome {
    if (is_diskette(s, p.drive)) return fat_get_attributes(s, p, attributes);
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.failed()) return o;
    if (!e.exists()) return {kErrFileNotFound};
    attributes = s.attributes.get(e.fd.get(), e.st, e.host_name);
    return {};
  });
}

uint16_t Dos::set_attributes(std::string_view path, uint8_t attributes) {
  auto& s = *state_;
  // These two bits say what an entry is and cannot be changed afterwards.
  if (attributes & (kAttrVolume | kAttrDirectory)) return s.finish(kErrAccessDenied);
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  if (p.parts.empty()) return s.finish(kErrPathNotFound);
  return s.guarded(p.drive, Op::attributes, true, [&]() -> Outcome {
    if (is_diskette(s, p.drive)) return fat_set_attributes(s, p, attributes);
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.failed()) return o;
    if (!e.exists()) return {kErrFileNotFound};
    // The attribute store answers an errno value, 0 for success, so it is turned into a DOS
    // outcome here.
    if (int err = s.attributes.set(e.fd.get(), attributes)) return from_errno(err, true);
    return {};
  });
}

uint16_t Dos::link_count(std::string_view path, uint32_t& links) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  if (p.parts.empty()) return s.finish(kErrPathNotFound);
  return s.guarded(p.drive, Op::attributes, false, [&]() -> Outcome {
    if (is_diskette(s, p.drive)) return fat_link_count(s, p, links);
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.failed()) return o;
    if (!e.exists()) return {kErrFileNotFound};
    // The number of hard links: above 1, the same contents can be reached under another name as
    // well.
    links = uint32_t(e.st.st_nlink);
    return {};
  });
}

uint16_t Dos::get_file_time(Handle handle, uint16_t& date, uint16_t& time) {
  auto& s = *state_;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->kind != OpenFile::Kind::file) {
    // A device has no stored time, so it reports the present one.
    dos_stamp_of(::time(nullptr), date, time);
    return 0;
  }
  return s.on_file(handle, Op::attributes, false, [&](OpenFile& f) -> Outcome {
    if (f.fat) return fat_file_time(s, f, date, time);
    struct stat st {};
    if (fstat(f.fd.get(), &st) != 0) return from_errno(errno, false);
    dos_stamp_of(st.st_mtime, date, time);
    return {};
  });
}

uint16_t Dos::set_file_time(Handle handle, uint16_t date, uint16_t time) {
  auto& s = *state_;
  OpenFile* f = s.file(handle);
  if (!f) return s.finish(kErrInvalidHandle);
  if (f->kind != OpenFile::Kind::file) return 0;
  return s.on_file(handle, Op::attributes, true, [&](OpenFile& f) -> Outcome {
    if (f.fat) return fat_set_file_time(s, f, date, time);
    // The access time is left as it was. The modification time gets whole seconds, since a DOS
    // stamp holds nothing finer than two.
    timespec times[2] = {{0, UTIME_OMIT}, {host_time_of(date, time), 0}};
    if (futimens(f.fd.get(), times) != 0) return from_errno(errno, true);
    return {};
  });
}

uint16_t Dos::host_path(std::string_view path, fs::path& out) {
  auto& s = *state_;
  DosPath p;
  // Parsed as a directory, and with no test for an empty path, so the root of a drive has an
  // answer too.
  if (uint16_t e = s.parse(path, PathUse::directory, p)) return s.finish(e);
  if (is_diskette(s, p.drive)) return s.finish(kErrAccessDenied);  // its files live inside an image
  return s.guarded(p.drive, Op::open, false, [&]() -> Outcome {
    HostEntry e;
    if (Outcome o = s.locate(p, e); o.failed()) return o;
    // Existence is not tested: a last part that is missing still gives the path it would have.
    out = fs::path(e.root->host) / e.relative;
    return {};
  });
}

namespace {

// fopen's modes: "r", "w", "a", each with "+" and "b" as they like.
bool stream_mode(std::string_view mode, int& access, Make& make) {
  // front() on an empty view is undefined, so this has to come first.
  if (mode.empty()) return false;
  // The plus sign may stand anywhere, so "r+b" and "rb+" are the same. A "b" is not looked at, nor
  // are other letters after the first.
  bool both = mode.find('+') != std::string_view::npos;
  switch (mode.front()) {
    case 'r':
      access = both ? O_RDWR : O_RDONLY;
      make = Make::no;
      return true;
    case 'w':
      access = both ? O_RDWR : O_WRONLY;
      make = Make::truncate;
      return true;
    case 'a':
      access = (both ? O_RDWR : O_WRONLY) | O_APPEND;
      // An existing file is opened with its contents, a missing one is made.
      make = Make::keep;
      return true;
    default: return false;
  }
}

}  // namespace

uint16_t Dos::open_stream(std::string_view path, const char* mode, std::FILE*& stream) {
  auto& s = *state_;
  stream = nullptr;
  int access = 0;
  Make make = Make::no;
  if (!stream_mode(mode, access, make)) return s.finish(kErrInvalidAccess);
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::file, p)) return s.finish(e);
  if (p.parts.empty()) return s.finish(kErrPathNotFound);
  if (is_diskette(s, p.drive)) return s.finish(kErrAccessDenied);  // its files live inside an image
  // "r+" makes nothing but may write, so the operation follows `make` while the write flag follows
  // the access mode.
  return s.guarded(p.drive, make == Make::no ? Op::open : Op::create, writes(access), [&]() -> Outcome {
    Fd fd;
    bool made = false;
    if (Outcome o = open_host(s, p, access, make, fd, made); o.failed()) return o;
    // What the program writes through the stream does not pass through Dos::write, so its space is
    // not booked there. The flag notes this for the drive.
    if (writes(access)) s.roots[p.drive].streamed = true;
    stream = fdopen(fd.get(), mode);
    if (!stream) return from_errno(errno, false);
    // fdopen took over the descriptor, and fclose will close it. Without the release it would be
    // closed here, under the stream. When fdopen fails, the descriptor stays with `fd`.
    fd.release();
    return {};
  });
}

uint16_t Dos::full_path(std::string_view path, std::string& out) {
  auto& s = *state_;
  DosPath p;
  if (uint16_t e = s.parse(path, PathUse::directory, p)) return s.finish(e);
  // Comes from parsing alone: the path is not looked up on the drive, so it need not exist.
  out = p.text();
  return 0;
}

// Turning the walk off asks for the best resolver afresh; the one used before is not remembered.
void Dos::set_walk_resolution(bool on) { state_->resolver = on ? Resolver::walk : best_resolver(); }

}  // namespace velm::platform
