#include "maintain/originals.hpp"

#include <ctime>
#include <optional>

#include "archive/after_archive.hpp"
#include "frame/exit.hpp"
#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/temporaries.hpp"
#include "kit/kit.hpp"
#include "media/host_names.hpp"
#include "platform/attributes.hpp"
#include "restore/host_restore.hpp"
#include "store/file_index.hpp"
#include "store/index_failure.hpp"
#include "store/index_strings.hpp"

namespace velm::maintain {
namespace {

using platform::FileIdentity;
using platform::Handle;

constexpr const char* kDifferentSize = "File on disk is different size than when archived... Skipping";
constexpr const char* kDifferentDate =
    "File on disk has different date than when archived (modified).  Skipping";
constexpr const char* kNotTheFile = "File on disk is not the file archived... Skipping";

// What a placeholder may carry of the record's attributes.
constexpr uint8_t kFileAttributes =
    platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem | platform::kAttrArchive;

bool missing(uint16_t error) {
  return error == platform::kErrFileNotFound || error == platform::kErrPathNotFound ||
         error == platform::kErrNoMoreFiles;
}

void report(Program& program, const std::string& path, const char* text) {
  program.kit.w_message(kit::kCentre, kit::kCentre, {path, text});
}

// The original as it is now: its identity, and size and stamp read with it
// in one look, so that what is compared is what the action acts on.
struct OnDisk {
  FileIdentity identity;  // none where the medium keeps none (a diskette)
  int64_t size = 0;
  uint16_t date = 0, time = 0;
};

enum class Look { found, missing, refused };

Look look_up(Program& program, const std::string& path, OnDisk& disk) {
  FoundEntry found;
  // Normal and read-only files only: a hidden or system file is no
  // original of ours.
  if (find_first(program, path, platform::kAttrReadOnly, found) != 0) return Look::missing;
  const uint16_t error = program.dos.identify(path, disk.identity);
  if (missing(error)) return Look::missing;
  if (error != 0) return Look::refused;  // a link, or no regular file
  if (!disk.identity.known()) {
    disk.size = found.fsize;
    disk.date = found.fdate;
    disk.time = found.ftime;
    return Look::found;
  }
  disk.size = disk.identity.size;
  const int64_t ns = disk.identity.mtime_ns;
  const int64_t seconds = ns / 1'000'000'000 - (ns % 1'000'000'000 < 0 ? 1 : 0);
  platform::dos_stamp_of(time_t(seconds), disk.date, disk.time);
  return Look::found;
}

bool matches_record(Program& program, const std::string& path, const store::FILEINDX& record,
                    const OnDisk& disk) {
  if (disk.size != int64_t(uint32_t(record.fsize))) {
    report(program, path, kDifferentSize);
    return false;
  }
  if (disk.date != record.fdate || disk.time != record.ftime) {
    report(program, path, kDifferentDate);
    return false;
  }
  return true;
}

void remove_original(Program& program, const std::string& path, const store::FILEINDX& record) {
  OnDisk disk;
  const Look look = look_up(program, path, disk);
  if (look == Look::missing) return;
  if (look == Look::refused) return report(program, path, kNotTheFile);
  if (!matches_record(program, path, record, disk)) return;
  if (program.dos.remove_chosen(path, disk.identity) == 0) return;
  // A file kept (a read-only one, say) is told, or the closing message
  // would claim it gone.
  const uint16_t error = program.dos.last_error();
  if (error == platform::kErrNotSameFile) return report(program, path, kNotTheFile);
  report(program, path, kit::format_text("File could not be deleted (error %d)... Skipping", int(error)).c_str());
}

// --- a placeholder where the original is missing ------------------------------

// A placeholder that cannot be made whole goes, and the program ends.
[[noreturn]] void give_up(Program& program, Handle handle, const std::string& temporary,
                          const std::string& message) {
  (void)program.dos.close(handle);  // the temporary goes either way
  (void)remove_temporary(program, temporary);
  error_box(program, "%s", message.c_str());
  exit_program(program);
}

std::optional<media::HostNames> host_names_of(const store::FILEINDX& record) {
  return media::decode_host_names(record.extra1, record.extra2, record.directory).names;
}

// Made whole under a temporary name beside its place and renamed there,
// never over a file that came under the name meanwhile.
void create_placeholder(Program& program, const std::string& path, const store::FILEINDX& record) {
  platform::Dos& dos = program.dos;
  const std::string directory = path.substr(0, path.rfind('\\') + 1);
  const auto names = host_names_of(record);
  if (names && !names->directories.empty())
    restore::make_host_directories(program, names->directories, directory);
  create_path(program, directory);  // it ends the program when a directory cannot be made
  remove_left_temporaries(program, directory);
  std::string temporary;
  Handle handle = 0;
  if (const uint16_t error = create_temporary(program, directory, temporary, handle)) {
    error_box(program, "Error %d creating %s", int(error), path.c_str());
    exit_program(program);
  }
  if (dos.set_file_time(handle, record.fdate, 0) != 0)
    give_up(program, handle, temporary, store::message_text("Err setting date/time on %s", path.c_str()));
  const uint8_t attributes = uint8_t(record.fattr & kFileAttributes);
  if (attributes != 0 && dos.set_attributes(handle, attributes) != 0)
    give_up(program, handle, temporary,
            store::message_text("ZORVDEL:  Err changing attr on %s", path.c_str()));
  if (dos.commit(handle) != 0)
    give_up(program, handle, temporary,
            store::message_text("Error %d creating %s", int(dos.last_error()), path.c_str()));
  if (dos.close(handle) != 0) {
    const uint16_t error = dos.last_error();
    (void)remove_temporary(program, temporary);
    error_box(program, "Error %d creating %s", int(error), path.c_str());
    exit_program(program);
  }
  if (dos.rename(temporary, path) != 0) {
    const uint16_t error = dos.last_error();
    (void)remove_temporary(program, temporary);
    uint8_t ignored = 0;
    if (!missing(dos.get_attributes(path, ignored))) return report(program, path, kNotTheFile);
    error_box(program, "Error %d creating %s", int(error), path.c_str());
    exit_program(program);
  }
  if (names && !names->file.empty()) restore::give_host_name(program, path, names->file);
}

void prepare_original(Program& program, const std::string& path, const store::FILEINDX& record) {
  OnDisk disk;
  const Look look = look_up(program, path, disk);
  if (look == Look::missing) return create_placeholder(program, path, record);
  if (look == Look::refused) return report(program, path, kNotTheFile);
  if (disk.size == 0 && disk.time == 0) return;  // a placeholder already
  if (!matches_record(program, path, record, disk)) return;
  (void)archive::make_placeholder(program, path, disk.identity);  // 0 whatever became of the file
}

// Names a search would take as a pattern lead to no one file.
bool wild(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

}  // namespace

std::string original_path(const store::FILEINDX& record) {
  std::string path = record.directory;
  if (path.empty() || path.back() != '\\') path += '\\';
  return path + store::fixed_text(record.filename);
}

void act_on_original(Program& program, int mode, const store::FILEINDX& record) {
  const std::string path = original_path(record);
  if (wild(store::fixed_text(record.filename)) || archive::untouchable(program, path)) return;
  if (mode == kPrepareFiles)
    prepare_original(program, path, record);
  else
    remove_original(program, path, record);
}

}  // namespace velm::maintain
