#pragma once
// Inside the DOS stand-in: the state behind a Dos object, shared by the
// files that implement its services.

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/attributes.hpp"
#include "platform/dos.hpp"
#include "platform/listing.hpp"

namespace velm::platform {

// What a step of a DOS call ends with: a DOS error number (0 = done) or a
// hardware-like failure for the critical-error handler.
struct Outcome {
  uint16_t error = 0;
  std::optional<uint8_t> critical;

  static Outcome fail(uint8_t critical_code) { return {0, critical_code}; }
  bool failed() const { return error != 0 || critical.has_value(); }
};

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

// A DOS path found on the host.
struct HostEntry {
  std::filesystem::path host;
  std::string host_name;  // the final component as the host spells it
  bool exists = false;
  struct stat st {};
};

struct OpenFile {
  enum class Kind : uint8_t { file, null_device, printer };
  Kind kind = Kind::file;
  int fd = -1;
  int drive = 0;
  Access access = Access::read;
  std::filesystem::path host;
  bool written = false;
  std::string printed;  // printer: the job, handed over at close
  std::string device;   // printer: its DOS name
};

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

  std::map<Handle, OpenFile> files;
  int handle_limit = 20;
  uint16_t last_error = 0;
  CriticalHandler handler;
  std::vector<Fault> faults;
  ListingCache listings;
  AttributeStore attributes;
  std::vector<SearchDirectory> search_directories;
  std::map<std::pair<int, std::string>, uint16_t> search_ids;

  bool verify = false;
  std::vector<std::pair<std::string, std::string>> environment;
  std::function<DateTime()> clock;  // empty: the host clock
  std::vector<Note> notes;
  bool audible = false;
  std::function<void()> bell;
  uint8_t motor_timeout = 0;

  // --- paths --------------------------------------------------------------
  // The current directory of a drive, back at the root after a medium change.
  const std::vector<std::string>& current_directory(int drive);
  // Takes a DOS path apart.
  uint16_t parse(std::string_view text, PathUse use, DosPath& out);
  // The drive's root on the host, canonical; a critical "not ready" for an
  // empty slot.
  Outcome root_of(int drive, std::filesystem::path& root);
  // Finds the host file or directory behind a parsed path.
  Outcome locate(const DosPath& path, HostEntry& out);

  // --- critical errors ----------------------------------------------------
  // Runs a step of a DOS call on a drive, handing hardware-like failures to
  // the critical-error handler and repeating the step when it says retry.
  template <class Step>
  uint16_t guarded(int drive, Op op, bool writes, Step step) {
    for (;;) {
      Outcome outcome = precheck(drive, op, writes);
      if (!outcome.critical) outcome = step();
      if (!outcome.critical) return finish(outcome.error);
      if (!ask(drive, *outcome.critical, writes, {})) continue;
      return finish(handler ? kErrFailOnInt24 : uint16_t(19 + *outcome.critical));
    }
  }
  Outcome precheck(int drive, Op op, bool writes);
  // Answers true when the call is to fail, false to retry; throws on abort.
  bool ask(int drive, uint8_t code, bool writes, const std::string& device);
  uint16_t finish(uint16_t error) {
    if (error) last_error = error;
    return error;
  }

  // --- handles ------------------------------------------------------------
  OpenFile* file(Handle handle);
  std::optional<Handle> free_handle() const;

  // --- space --------------------------------------------------------------
  uint32_t cluster_size(const DriveSpec& spec) const;
  // Bytes the files and directories of a simulated drive take, cluster-rounded.
  uint64_t used_bytes(const std::filesystem::path& root, uint32_t cluster) const;
  // How large an open file on a simulated drive can grow: its own clusters
  // and the free ones.
  Outcome largest_size(const OpenFile& f, uint64_t& limit);
};

inline constexpr std::size_t kMaxDirectory = 64;  // "\\DIR\\SUB": 63 characters after the backslash

inline char letter_of(int drive) { return char('A' + drive); }
std::string join_dos(const std::vector<std::string>& parts);  // "A\\B"
// Whether a canonical host path lies inside a canonical drive root.
bool inside(const std::filesystem::path& root, const std::filesystem::path& real);
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);

// Hands a printer job to the configured file or command, in one piece.
void print_job(const PrinterSpec& printer, const std::string& job);

// DOS error of a failed host call (errno), or a critical code for EIO/EROFS.
Outcome from_errno(int err, bool writing);

}  // namespace velm::platform
