#pragma once
// Inside the DOS stand-in: the state behind a Dos object, shared by the
// files that implement its services.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/attributes.hpp"
#include "platform/diskette.hpp"
#include "platform/dos.hpp"
#include "platform/fat12.hpp"
#include "platform/host.hpp"
#include "platform/listing.hpp"
#include "platform/outcome.hpp"

namespace velm::platform {

// A DOS path taken apart: drive and the components from the root, upper
// case, "." and ".." applied.
struct DosPath {
  int drive = 0;
  std::vector<std::string> parts;

  std::string directory_text() const;  // "\\A\\B" of all parts, "\\" for the root
  std::string text() const;            // "C:\\A\\B"
};

// What a path names: a file path may not end in a backslash; a search
// pattern may hold wildcards in its last component.
enum class PathUse : uint8_t { directory, file, pattern };

// A DOS path found on the host, beneath its drive's root.
struct HostEntry {
  const HostRoot* root = nullptr;
  SharedFd dir;           // the directory that holds the entry (for the root: the root)
  std::string relative;   // the entry's host path from the root, "" for the root
  std::string host_name;  // the final component as the host spells it
  Fd fd;                  // the entry, opened as locate was asked; closed when there is none
  struct stat st {};
  bool dir_held = false;  // `dir` is the root or a held directory, reached by name

  bool exists() const { return bool(fd); }
  std::string dir_relative() const;
};

struct OpenFile {
  enum class Kind : uint8_t { file, null_device, printer };
  Kind kind = Kind::file;
  Fd fd;
  int drive = 0;
  Access access = Access::read;
  dev_t medium_dev = 0;  // the root of the medium the file lives on
  ino_t medium_ino = 0;
  bool written = false;
  std::string printed;  // printer: the job, handed over at close
  std::string device;   // printer: its DOS name
  // On a diskette drive: the file's entry on the image, the position, and
  // the medium the file was opened on (a file has no descriptor there).
  std::optional<FatSlot> fat;
  uint32_t position = 0;
  uint64_t medium_id = 0;
};

// How an open finds or makes its file.
enum class Make : uint8_t { no, truncate, keep, exclusive };

// The directories of running searches: the search area holds an index here.
struct SearchDirectory {
  int drive = 0;
  std::vector<std::string> parts;
};

struct Dos::State {
  explicit State(DriveTable table);
  ~State();

  DriveTable drives;
  int current_drive = 2;
  std::array<std::vector<std::string>, 26> cwd;
  std::array<std::optional<std::filesystem::path>, 26> cwd_medium;
  struct HeldRoot {
    uint64_t serial = 0;
    HostRoot root;
    // On a drive with a capacity: the bytes its files and directories take,
    // walked once per mount and kept since by the calls that change them.
    std::optional<uint64_t> used;
    // A stream was opened for writing: its writes pass the DOS calls by, so
    // the figure is walked afresh whenever it is wanted.
    bool streamed = false;
    SharedFd dir;  // the root as the directory of the entries in it
  };
  // Directories of the drives found lately, held open so that a path is
  // not walked again from the root on every call. Each is reached by its
  // own name from a directory reached so, through no link, and is taken
  // only while its name in the directory above still leads to it.
  struct HeldDirectory {
    int drive = 0;
    uint64_t serial = 0;    // the mount it was found in
    std::string path;       // its DOS path from the root, "A\\B"
    std::string relative;   // its host path from the root
    std::string host_name;  // its name in the directory above
    SharedFd fd;            // O_PATH
    dev_t dev = 0;
    ino_t ino = 0;
  };
  std::vector<HeldDirectory> held_dirs;  // the most recent first
  uint64_t held_rebuilds = 0;            // listings gone stale when the held ones were last taken
  std::array<HeldRoot, 26> roots;
  Resolver resolver = best_resolver();
  bool follow_links = true;
  bool owners_kept = geteuid() == 0;

  std::map<Handle, OpenFile> files;
  int handle_limit = 20;
  uint16_t last_error = 0;
  CriticalHandler handler;
  std::vector<Fault> faults;
  std::function<void(int, Op)> operation_observer;
  ListingCache listings;
  AttributeStore attributes;
  std::vector<SearchDirectory> search_directories;
  std::map<std::pair<int, std::string>, uint16_t> search_ids;

  bool verify = false;
  uint16_t dos_version = 0x1606;  // 6.22
  std::vector<IoctlCall> ioctl_calls;
  std::array<std::unique_ptr<DisketteDrive>, 26> diskettes;
  std::vector<std::pair<std::string, std::string>> environment;
  std::function<DateTime()> clock;  // empty: the host clock
  // The notes played, for tests; the older half goes when it is full. Its
  // room is taken up front, because a critical-error handler plays notes and
  // must not allocate.
  std::vector<Note> notes;
  bool audible = false;
  std::function<void()> bell;
  uint8_t motor_timeout = 0;

  // --- paths --------------------------------------------------------------
  // The current directory of a drive, back at the root after a medium change.
  const std::vector<std::string>& current_directory(int drive);
  // Takes a DOS path apart.
  uint16_t parse(std::string_view text, PathUse use, DosPath& out);
  // The drive's root, held open for as long as the drive or its medium is
  // mounted; a critical "not ready" for an empty slot.
  Outcome root_of(int drive, const HostRoot*& root);
  // Finds the host entry behind a parsed path: the directories walked from
  // the root one by one through their listings, the entry opened with
  // `flags`, links followed while they
  // stay inside the drive. Device names and anything but regular files and
  // directories are refused (5); an entry that does not exist is no error.
  Outcome locate(const DosPath& path, HostEntry& out, int flags = O_PATH);
  // Walks the first `count` components of the path as directories, held
  // where they can be: `out` is left with the last one as its `dir` and
  // `relative` (no entry opened), or with the root for none.
  Outcome walk_to(const DosPath& path, std::size_t count, HostEntry& out);
  // The held directory `path` of the drive, still in place below `parent`.
  const HeldDirectory* held_directory(int drive, const std::string& path, int parent,
                                      struct stat* st = nullptr);
  // `fd` opened as `host_name` in the parent's directory, with status `st`.
  void hold(int drive, const std::string& path, const HostEntry& parent, const std::string& host_name, Fd& fd,
            const struct stat& st);
  // A directory renamed or removed: what was held at or below it goes.
  void let_go(int drive, const std::string& relative);

  // --- diskette drives ---------------------------------------------------
  // The drive's diskette record, made for its type on first use; none for a
  // drive that is no diskette drive.
  DisketteDrive* diskette_drive(int drive);
  // The device of the image in the slot now (drive 0 = A): a critical "not
  // ready" for an empty slot, invalid drive for one that is no diskette
  // drive. Its medium_id() tells whether the medium changed since last seen.
  Outcome diskette_device(int drive, ImageDevice*& device);

  // --- critical errors ----------------------------------------------------
  // Runs a step of a DOS call on a drive, handing hardware-like failures to
  // the critical-error handler and repeating the step when it says retry.
  // A drive gone meanwhile answers `gone`.
  template <class Step>
  uint16_t guarded(int drive, Op op, bool writes, Step step, uint16_t gone = kErrInvalidDrive) {
    for (;;) {
      Outcome outcome = precheck(drive, op, writes);
      if (outcome.error == kErrInvalidDrive) outcome.error = gone;
      if (!outcome.failed()) outcome = step();
      if (!outcome.critical) return finish(outcome.error);
      if (!ask(drive, *outcome.critical, writes, {})) continue;
      return finish(handler ? kErrFailOnInt24 : uint16_t(19 + *outcome.critical));
    }
  }
  // A step on an open file: a handle whose drive or medium is gone answers
  // invalid handle. The file is looked up on every try, since a
  // critical-error handler may have closed it.
  template <class Step>
  uint16_t on_file(Handle handle, Op op, bool writes, Step step) {
    OpenFile* f = file(handle);
    if (!f) return finish(kErrInvalidHandle);
    auto checked = [&]() -> Outcome {
      OpenFile* now = file(handle);
      if (!now) return {kErrInvalidHandle};
      if (Outcome o = on_its_medium(*now, op); o.failed()) return o;
      return step(*now);
    };
    return guarded(f->drive, op, writes, checked, kErrInvalidHandle);
  }
  Outcome on_its_medium(const OpenFile& f, Op op);
  Outcome precheck(int drive, Op op, bool writes);
  // Answers true when the call is to fail, false to retry; throws on abort.
  bool ask(int drive, uint8_t code, bool writes, const std::string& device);
  uint16_t finish(uint16_t error) {
    if (error) last_error = error;
    return error;
  }

  // --- entries ------------------------------------------------------------
  // The host calls that change what a directory holds. The failures answer
  // as from_errno.
  // A file made where `e` found none.
  void made_entry(const HostEntry& e);
  Outcome remove_entry(int drive, const HostEntry& e);
  // Renames without replacing (an existing target answers 5).
  Outcome rename_entry(int drive, const HostEntry& from, const HostEntry& to);
  // Renames over whatever `to` names, and syncs the target's directory.
  Outcome replace_entry(int drive, const HostEntry& from, const HostEntry& to);
  // Gives the entry another name in its directory, never over one there.
  Outcome rename_in_place(int drive, const HostEntry& e, const std::string& from, const std::string& to);
  // In the directory `e` found its entry in, under `name`.
  Outcome make_directory_entry(int drive, const HostEntry& e, const std::string& name);
  Outcome remove_directory_entry(int drive, const HostEntry& e, const std::string& name);

  // --- handles ------------------------------------------------------------
  OpenFile* file(Handle handle);
  std::optional<Handle> free_handle() const;

  // --- space --------------------------------------------------------------
  uint32_t cluster_size(const DriveSpec& spec) const;
  // The cluster size of a drive with a simulated capacity, 0 for any other.
  uint32_t simulated_cluster(int drive) const;
  // Bytes the files and directories of a simulated drive take, cluster-rounded.
  Outcome used_bytes(int drive, uint64_t& used);
  // A call changed by `delta` bytes what a simulated drive holds.
  void account(int drive, int64_t delta);
  // Every figure walked again when next wanted: something outside the DOS
  // calls may have changed the drives.
  void forget_used();
  // How large an open file on a simulated drive can grow: its own clusters
  // and the free ones.
  // `size` is the file's size now.
  Outcome largest_size(int drive, uint64_t size, uint64_t& limit);
  uint64_t space_walk_reads = 0;  // directories the space walks read
};

inline constexpr std::size_t kMaxNotes = 4096;
inline constexpr std::size_t kMaxDirectory = 64;  // "\\DIR\\SUB": 63 characters after the backslash

inline char letter_of(int drive) { return char('A' + drive); }
std::string join_dos(const std::vector<std::string>& parts);  // "A\\B"
bool needs_medium(Op op);                                     // closing and seeking touch only the handle

// Hands a printer job to the configured file or command, in one piece;
// false when the file cannot take it or the command is missing or fails.
bool print_job(const PrinterSpec& printer, const std::string& job);

// The entry may not be written by DOS: no write permission, or none for us.
bool host_read_only(const HostEntry& e);
// A rename is only lasting once its directory is on the device. File
// systems that cannot sync a directory (EINVAL) keep no such promise to
// break.
Outcome sync_directory(int dir);

// The bytes `size` takes in whole clusters.
inline uint64_t in_clusters(uint64_t size, uint32_t cluster) {
  return (size + cluster - 1) / cluster * cluster;
}
// What the entry `name` of `dir` takes on a simulated drive, as the space
// walk counts it: a directory one cluster, a file its clusters, a link none.
uint64_t entry_space(int dir, const std::string& name, uint32_t cluster);

// DOS error of a failed host call (errno), or a critical code for EIO/EROFS.
Outcome from_errno(int err, bool writing);

}  // namespace velm::platform
