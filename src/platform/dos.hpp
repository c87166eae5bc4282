#pragma once
// The DOS and PC services the program was written against, provided on a
// Linux host: drives backed by host directories, DOS paths and 8.3 names,
// handles, directory search, attributes, file times, disk space, DOS error
// numbers, critical errors, and the small machine services (verify flag,
// environment, command interpreter, printers, speaker, diskette motor, clock).
//
// Calls follow DOS conventions: they answer 0 or a DOS error number, and the
// last error number is kept for the error pop-ups.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives.hpp"
#include "platform/errors.hpp"

namespace velm::platform {

using Handle = uint16_t;

// DOS attribute bits.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolume = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;

enum class Access : uint8_t { read = 0, write = 1, read_write = 2 };
enum class Whence : uint8_t { set = 0, current = 1, end = 2 };

// The caller-owned search area (the DOS transfer area of a directory search).
// Bytes 0-20 hold the search state, 21 the attribute, 22-23 the time, 24-25
// the date, 26-29 the size and 30-42 the NUL-terminated name. The area is
// all a search needs: saved and put back, it goes on where it stood.
inline constexpr std::size_t kSearchAreaSize = 48;
using SearchArea = uint8_t[kSearchAreaSize];

// Disk free space as DOS function 36h reports it, widened so that a large
// host disk is described correctly.
struct DiskFree {
  uint32_t sectors_per_cluster = 0;
  uint32_t bytes_per_sector = 0;
  uint32_t free_clusters = 0;
  uint32_t total_clusters = 0;

  uint64_t cluster_bytes() const { return uint64_t(sectors_per_cluster) * bytes_per_sector; }
  uint64_t free_bytes() const { return cluster_bytes() * free_clusters; }
  uint64_t total_bytes() const { return cluster_bytes() * total_clusters; }
};

// A hardware-like failure handed to the critical-error handler, with what
// DOS passes to an INT 24h handler.
struct CriticalError {
  uint16_t error_value = 0;  // critical-error code (0..12) in the low byte
  uint8_t ah = 0;            // flags: 0x01 write, 0x08 fail, 0x10 retry, 0x20 ignore, 0x80 not a disk
  uint8_t drive = 0;         // AL: 0 = A
  std::string device;        // character device name when ah & 0x80 (e.g. "PRN")
};
inline constexpr uint8_t kCritWrite = 0x01;
inline constexpr uint8_t kCritFailAllowed = 0x08;
inline constexpr uint8_t kCritRetryAllowed = 0x10;
inline constexpr uint8_t kCritIgnoreAllowed = 0x20;
inline constexpr uint8_t kCritNotDisk = 0x80;

// Retry repeats the operation from the start (a medium loaded meanwhile is
// found); fail makes the call answer kErrFailOnInt24; ignore is taken as
// fail; abort ends the program with kCriticalAbortExitCode. Without a
// handler the call answers the DOS error of the critical code (19 + code).
enum class CriticalAnswer : uint8_t { ignore = 0, retry = 1, abort = 2, fail = 3 };
using CriticalHandler = std::function<CriticalAnswer(const CriticalError&)>;
inline constexpr int kCriticalAbortExitCode = 8;

// Critical-error codes (low byte of the error value).
inline constexpr uint8_t kCritWriteProtect = 0;
inline constexpr uint8_t kCritNotReady = 2;
inline constexpr uint8_t kCritData = 4;
inline constexpr uint8_t kCritSectorNotFound = 8;
inline constexpr uint8_t kCritWriteFault = 10;
inline constexpr uint8_t kCritReadFault = 11;
inline constexpr uint8_t kCritGeneralFailure = 12;

// Operations a test can make fail on a drive.
// attributes also covers file times; chdir and free_space are DOS 3Bh and 36h;
// a commit counts as a write.
enum class Op : uint8_t {
  open,
  create,
  read,
  write,
  seek,
  close,
  remove,
  rename,
  find,
  mkdir,
  rmdir,
  attributes,
  chdir,
  free_space,
  any
};

// A fault that the next matching operation(s) on a drive raise as a
// critical error with the given code.
struct Fault {
  char drive = 'A';
  Op op = Op::any;
  uint8_t critical_code = kCritGeneralFailure;
  int times = 1;  // how many operations fail; -1 = until cleared
  int after = 0;  // matching operations that still succeed first
  // Diskette drives: a bad sector (logical number) instead of an operation.
  // Every access that touches it fails, until the faults are cleared; op,
  // times and after do not apply.
  std::optional<uint32_t> sector;
};

// The generic IOCTL device parameter block (category 08h) as DOS lays it
// out: special functions (0), device type (1), device attributes (2-3),
// cylinders (4-5), media type (6), the 31-byte BPB (7-37), then the track
// layout: sector count (38-39) and (number, size) word pairs for 36 sectors.
inline constexpr std::size_t kDeviceParametersSize = 184;

// An IOCTL call as a test sees it: AX (0x4408, 0x4409, 0x440D, 0x440F),
// CX for 440Dh (0x0860, 0x0840, 0x0842, 0x0846, 0x0847, else 0) and the
// drive (1 = A).
struct IoctlCall {
  uint16_t function = 0;
  uint16_t minor = 0;
  int drive = 0;
};

// The local date and time as the DOS clock gives it.
struct DateTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

// Which host file a DOS path led to when the program chose it, and what it
// held then: the device and inode say which file, size and modification
// time (to the nanosecond) whether it changed since. All zero where the
// medium has no such notion (a diskette's FAT): the DOS checks of size and
// date are all there is to go on there.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  uint32_t links = 0;  // host names the file has; not part of what makes it the same

  bool known() const { return device != 0 || inode != 0; }
  bool same_file(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
  bool unchanged(const FileIdentity& other) const {
    return same_file(other) && size == other.size && mtime_ns == other.mtime_ns;
  }
};

// What a host keeps of a file or directory beyond DOS: its permission bits
// with the set-user-id, set-group-id and sticky bits (07777), its
// modification time to the nanosecond, and its numeric owner and group,
// which count only where `owner_kept` says so.
struct HostStatus {
  uint16_t mode = 0;
  int64_t mtime_ns = 0;
  bool owner_kept = false;
  uint32_t uid = 0;
  uint32_t gid = 0;
  bool operator==(const HostStatus&) const = default;
};
inline constexpr uint16_t kSetIdBits = 06000;

// What a replacement takes of the file it replaces (Dos::replace_chosen).
enum class StandIn : uint8_t {
  owner_and_mode,  // a file with no status of its own to give it
  owner,           // its own mode was given it, its owner was not
  nothing,         // it has its own owner and mode
};

// A note played on the speaker (frequency 0 = silence of that length).
struct Note {
  unsigned hz = 0;
  unsigned ms = 0;
};

class Dos {
 public:
  explicit Dos(DriveTable drives);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // --- drives -------------------------------------------------------------
  DriveTable& drives();
  int current_drive() const;         // 0 = A
  int set_current_drive(int drive);  // answers the number of drive letters (DOS 0Eh)
  // DOS 47h: the current directory of a drive (0 = default, 1 = A) without
  // the drive and leading backslash ("DATA\SUB", "" at the root).
  [[nodiscard]] uint16_t get_current_directory(int drive, std::string& out);
  [[nodiscard]] uint16_t change_directory(std::string_view path);
  [[nodiscard]] uint16_t make_directory(std::string_view path);
  [[nodiscard]] uint16_t remove_directory(std::string_view path);
  [[nodiscard]] uint16_t disk_free(int drive, DiskFree& out);  // drive: 0 = default, 1 = A
  void disk_reset();

  // --- files --------------------------------------------------------------
  // Paths: "C:\\DATA\\MEMO.TXT", or relative to the drive's current
  // directory; "/" serves as "\\" too. Names are cut to 8.3 as DOS does; a
  // name with a character DOS refuses, a path of more than 127 characters or
  // a directory part of more than 64 give error 3, an unknown drive 15.
  // Handles run from 5 to FILES - 1 (0 to 4 are the standard ones, not
  // served here). PRN, LPT1-3 (in any directory, with any extension) open
  // the printer; NUL, CON, AUX, COMn and CLOCK$ a device that takes
  // everything and gives nothing. Create truncates and gives the file the
  // attributes passed; create_new fails with 80 when the file exists.
  // A write of 0 bytes cuts the file at the position; a write that does not
  // fit on the disk writes what fits and reports the short count, no error.
  // Seeks outside 0..0xFFFFFFFF give error 25.
  [[nodiscard]] uint16_t open(std::string_view path, Access access, Handle& handle);
  [[nodiscard]] uint16_t create(std::string_view path, uint8_t attributes, Handle& handle);
  [[nodiscard]] uint16_t create_new(std::string_view path, uint8_t attributes, Handle& handle);
  [[nodiscard]] uint16_t read(Handle handle, void* buffer, uint32_t count, uint32_t& done);
  [[nodiscard]] uint16_t write(Handle handle, const void* buffer, uint32_t count, uint32_t& done);
  [[nodiscard]] uint16_t seek(Handle handle, int64_t offset, Whence whence, uint32_t& position);
  [[nodiscard]] uint16_t close(Handle handle);
  [[nodiscard]] uint16_t remove(std::string_view path);
  [[nodiscard]] uint16_t rename(std::string_view from, std::string_view to);
  // As rename, but an existing `to` is replaced in one step (the host's
  // atomic rename): whoever looks finds the old file or the new, never none.
  // The replaced entry keeps its host name. The directory is synced
  // afterwards, so the new name outlasts a power cut as well.
  [[nodiscard]] uint16_t replace(std::string_view from, std::string_view to);
  // DOS 68h, commit file: what was written through the handle is on the
  // device when this answers 0.
  [[nodiscard]] uint16_t commit(Handle handle);
  [[nodiscard]] uint16_t get_attributes(std::string_view path, uint8_t& attributes);
  [[nodiscard]] uint16_t set_attributes(std::string_view path, uint8_t attributes);
  [[nodiscard]] uint16_t get_file_time(Handle handle, uint16_t& date, uint16_t& time);
  [[nodiscard]] uint16_t set_file_time(Handle handle, uint16_t date, uint16_t time);
  // Directory search: normal files always; hidden, system and directories
  // only when asked for ("." and ".." in subdirectories); no volume labels.
  // Entries come in DOS-name order. 18 when nothing (more) matches, 3 when
  // the directory does not exist.
  [[nodiscard]] uint16_t find_first(std::string_view pattern, uint8_t attributes, SearchArea& area);
  [[nodiscard]] uint16_t find_next(SearchArea& area);
  // How many host names a file has. One with several (hard links) is shared
  // with places the program does not see: writing into it in place writes
  // there too, so it is replaced, or left alone, instead.
  [[nodiscard]] uint16_t link_count(std::string_view path, uint32_t& links);
  // The identity of the regular file a path leads to now, or of an open
  // file. A path's last component is never followed as a link (a link
  // there answers 5); its directories are, while links are followed.
  [[nodiscard]] uint16_t identify(std::string_view path, FileIdentity& out);
  [[nodiscard]] uint16_t identify(Handle handle, FileIdentity& out);
  // Actions on a file the program chose, which act only while the path
  // still leads to that very file, unchanged, with no other host name:
  // otherwise they answer kErrNotSameFile and change nothing. The entry is
  // looked up and acted on through the same directory descriptor, so that
  // what another process swaps in meanwhile can at most lose its own name.
  [[nodiscard]] uint16_t remove_chosen(std::string_view path, const FileIdentity& chosen);
  [[nodiscard]] uint16_t set_attributes_chosen(std::string_view path, uint8_t attributes,
                                               const FileIdentity& chosen);
  // Puts `from` in the place of `to`, the file chosen (whoever else shares
  // it), in one step. Nothing is done to the file replaced but the loss of
  // its name; `to` keeps the host name it had, and `from` takes the
  // replaced file's owner, group and permissions, keeping its own read-only
  // attribute. The directory is synced afterwards.
  // With `stand_in` less than owner_and_mode, `from` keeps what it was given.
  [[nodiscard]] uint16_t replace_chosen(std::string_view from, std::string_view to,
                                        const FileIdentity& chosen,
                                        StandIn stand_in = StandIn::owner_and_mode);
  // DOS 43h/01h on an open file: what a path-based call would change, on
  // the file the handle holds, whatever its name leads to by now.
  [[nodiscard]] uint16_t set_attributes(Handle handle, uint8_t attributes);
  // Host status (see HostStatus). Read from an open file, or from a
  // directory (its last component not followed; a drive's root too); the
  // owner counts when owners_kept(). A diskette drive keeps none: 1.
  [[nodiscard]] uint16_t host_status(Handle handle, HostStatus& out);
  [[nodiscard]] uint16_t directory_status(std::string_view directory, HostStatus& out);
  // Gives an open file, or a directory found without following its last
  // component, a status: owner and group first, where kept and
  // owners_kept() (changing them clears set-id bits), then the mode, with
  // set-id bits only when the owner was given too, then the modification
  // time (the access time is left). Acts through the descriptor found, on
  // nothing else; a diskette drive takes none and answers 0.
  [[nodiscard]] uint16_t set_host_status(Handle handle, const HostStatus& status);
  [[nodiscard]] uint16_t set_directory_status(std::string_view directory, const HostStatus& status);
  // Whether files may be given their owners: the program runs as root.
  // Tests set it.
  bool owners_kept() const;
  void set_owners_kept(bool on);
  // Host names of the program's choosing, for entries it makes: `host_name`
  // is one host component, taken as it is. Both act through the directory's
  // descriptor, never over another entry (80 when the name is taken), and
  // keep the new name only when `path` then still reaches the entry
  // (kErrNotSameFile otherwise: the name would give it another DOS name).
  // make_directory_named makes the directory `path` under that name;
  // give_host_name renames the file or directory at `path` to it.
  [[nodiscard]] uint16_t make_directory_named(std::string_view path, std::string_view host_name);
  [[nodiscard]] uint16_t give_host_name(std::string_view path, std::string_view host_name);
  // The DOS name of the entry of `directory` whose host name is
  // `host_name`, its ASCII letters in either case, as a user types a name;
  // a name spelt exactly wins over those equal but for case. 2 when none
  // or several such answer (and on a diskette, whose names are DOS ones),
  // 3 when the directory is not there.
  [[nodiscard]] uint16_t dos_name_of(std::string_view directory, std::string_view host_name,
                                     std::string& dos_name);
  // Whether links inside a drive are followed (on by default). Off, every
  // path is resolved through real directories only: a link where a
  // directory is expected answers 3, a link as the last component 5.
  // The steps that change what a user chose (the after-archive actions, a
  // restore) run with it off, so that a link swapped in after the choice
  // leads nowhere.
  void set_link_following(bool on);
  bool link_following() const;
  // The size of an open file; a host file of 4 GiB or more reads as
  // 0xFFFFFFFF (as does its size in a search area).
  [[nodiscard]] uint16_t file_size(Handle handle, uint32_t& size);

  // The host file behind a DOS path, or an error when the path is invalid,
  // names a device, or leads to anything but a regular file or directory.
  // A name to show or log only: what is behind it may change before it is
  // used, so nothing is ever made, changed or removed through it (the
  // services above act on what they found); streams come from open_stream.
  [[nodiscard]] uint16_t host_path(std::string_view path, std::filesystem::path& out);
  // A stdio stream on a DOS file, for the program's own files (the log,
  // work files), with fopen's modes: opened beneath the drive's root like
  // every handle, regular files only. The caller fcloses it.
  [[nodiscard]] uint16_t open_stream(std::string_view path, const char* mode, std::FILE*& stream);
  // The full DOS form of a path: drive, absolute, upper case, no "." or "..".
  [[nodiscard]] uint16_t full_path(std::string_view path, std::string& out);

  // --- errors -------------------------------------------------------------
  [[nodiscard]] uint16_t last_error() const;  // DOS 59h: the number of the last failure
  void set_last_error(uint16_t code);
  // Answers the handler it replaces; with none, every critical error fails.
  CriticalHandler set_critical_handler(CriticalHandler handler);
  void inject_fault(const Fault& fault);
  void clear_faults();
  // Sees every file operation on a drive as it starts, before any fault
  // (tests count operations, or stop the process at one of them).
  void set_operation_observer(std::function<void(int drive, Op op)> observer);
  void set_handle_limit(int files);  // the FILES= setting; 20 by default
  // Links inside a drive are resolved by the kernel (openat2) where it can;
  // on, by our own component walk, as kernels before 5.6 need (tests run
  // both ways).
  void set_walk_resolution(bool on);
  // Tests: whether the kernel resolves links beneath the drive's root now,
  // and how many resolutions it was asked for there (both zero when the
  // root cannot be held).
  struct Resolution {
    bool kernel = false;
    uint64_t kernel_lookups = 0;
  };
  Resolution resolution(char letter);
  // Tests: the host directories read so far, for listings and for the
  // space a simulated drive has used.
  uint64_t directory_reads() const;

  // --- machine ------------------------------------------------------------
  bool verify() const;
  void set_verify(bool on);
  std::optional<std::string> getenv(std::string_view name) const;
  void setenv(std::string_view name, std::string_view value);
  // Runs a command line through the command interpreter (COMSPEC /c, else
  // /bin/sh -c) on the real terminal; answers its exit status or -1.
  [[nodiscard]] int run_command(std::string_view command);
  DateTime now() const;
  void set_clock(std::function<DateTime()> clock);  // tests fix today
  void sound(unsigned hz, unsigned ms);             // speaker: records the note
  const std::vector<Note>& notes_played() const;
  void set_audible(bool on);                  // the terminal bell where sound is on
  void set_bell(std::function<void()> bell);  // how the bell is rung (the terminal backend)
  uint8_t motor_timeout() const;              // BIOS 0040h:0040h
  void set_motor_timeout(uint8_t ticks);
  // DOS 30h: major in the low byte, minor in the high (6.22 unless set).
  uint16_t dos_version() const;
  void set_dos_version(uint8_t major, uint8_t minor);  // tests

  // --- diskette drives: IOCTL and absolute sectors -------------------------
  // Drive numbers: 1 = A, 0 = default. Each answers 0 or a DOS error number,
  // kept as the last error (DOS 59h), directly and never through the
  // critical-error handler. Drives that are no diskette drive answer the
  // queries as DOS does for their kind: 0860h gives a fixed disk type 5 and
  // a directory-fed removable drive type 8, and they have no tracks to set
  // up or format (1). A network drive answers 4409h only, the rest with 1.
  [[nodiscard]] uint16_t ioctl_removable(int drive, bool& removable);          // 4408h
  [[nodiscard]] uint16_t ioctl_device_attributes(int drive, uint16_t& attrs);  // 4409h (bit 12 remote)
  [[nodiscard]] uint16_t ioctl_set_drive_map(int drive);                       // 440Fh
  // 440Dh, category 08h, CX = category_function (0x0860 get device
  // parameters, 0x0840 set them, 0x0842 format and verify a track, 0x0846
  // set media ID, 0x0847 set access flag); `block` as DOS lays it out for
  // the function. Format failures: 21 empty slot, 19 write-protected, 23 a
  // bad sector in the track.
  [[nodiscard]] uint16_t ioctl_generic(int drive, uint16_t category_function, void* block);
  // INT 25h/26h, drive 0 = A: 0, or AX as DOS leaves it, the BIOS status in
  // the high byte (80h not ready, 03h write-protected, 10h bad sector, 04h
  // an unformatted sector or one past the image) and the critical-error
  // code in the low; 0001h (unknown unit) on a drive that is no local
  // diskette drive.
  [[nodiscard]] uint16_t absolute_read(int drive, uint32_t first, uint16_t count, void* buffer);
  [[nodiscard]] uint16_t absolute_write(int drive, uint32_t first, uint16_t count, const void* buffer);
  const std::vector<IoctlCall>& ioctl_calls() const;  // tests: every IOCTL made

  struct State;  // opaque: defined inside the platform layer

 private:
  std::unique_ptr<State> state_;
};

// Links inside the drives are not followed while it lives (see
// Dos::set_link_following).
class LinksNotFollowed {
 public:
  explicit LinksNotFollowed(Dos& dos) : dos_(dos), was_(dos.link_following()) {
    dos.set_link_following(false);
  }
  ~LinksNotFollowed() { dos_.set_link_following(was_); }
  LinksNotFollowed(const LinksNotFollowed&) = delete;
  LinksNotFollowed& operator=(const LinksNotFollowed&) = delete;

 private:
  Dos& dos_;
  bool was_;
};

}  // namespace velm::platform
