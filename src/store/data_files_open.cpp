// The data-file set-up: the options record, the activity log, DISK.FIL and
// the three index files of the archive set.
#include <cstring>
#include <string>

#include "frame/colours.hpp"
#include "frame/exit.hpp"
#include "frame/log.hpp"
#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "store/data_files.hpp"
#include "store/index_check.hpp"

namespace velm::store {

namespace {

using platform::Handle;

std::string data_file_name(const Program& program, const char* template_name) {
  std::string name = template_name;
  name.replace(0, 3, program.frame.id);
  return program.files.directory + name;
}

// The record goes into a new file beside the options file, which is synced
// and then takes the old one's place in one step: a write that fails or
// falls short leaves the old record whole, never a short or half-new one.
// On success the options handle is the new file's, at its start.
int store_options_file(Program& program, const std::string& path) {
  platform::Dos& dos = program.dos;
  const std::string fresh = path.substr(0, path.size() - 3) + "NEW";
  Handle handle = 0;
  if (dos.create(fresh, 0, handle) != 0) {
    error_box(program, "Error %d creating options file...", dos.last_error());
    return 8;
  }
  const auto bytes = encode(program.options);
  uint32_t written = 0;
  uint16_t error = dos.write(handle, bytes.data(), kOptionsSize, written);
  const bool short_write = error == 0 && written != kOptionsSize;
  if (error == 0 && !short_write) error = dos.commit(handle);
  // The new file is dropped whatever went wrong; the close of a file
  // already written short has nothing more to lose.
  if (dos.close(handle) != 0 && error == 0 && !short_write) error = dos.last_error();
  if (error == 0 && !short_write && dos.replace(fresh, path) != 0) error = dos.last_error();
  if (error != 0 || short_write) {
    (void)dos.remove(fresh);  // may be gone already; the old file is what counts
    if (short_write)
      error_box(program, "Disk full writing options file");
    else
      error_box(program, "Error %d creating options file...", error);
    return 8;
  }
  // The old handle names the replaced file, read only from now on.
  if (program.files.options != kClosed) (void)dos.close(static_cast<Handle>(program.files.options));
  program.files.options = kClosed;
  if (dos.open(path, platform::Access::read_write, handle) != 0) {
    error_box(program, "Error opening options/status file");
    return 8;
  }
  program.files.options = handle;
  return 0;
}

int create_options_file(Program& program, const std::string& path) {
  program.options = default_options(today_dos_date(program.dos), program.kit.colour_display());
  load_colours(program, 1);
  return store_options_file(program, path);
}

// A damaged options file is reported and kept as it is: closing it here
// keeps the exit path from writing a record over it that was never read.
int leave_options_file_alone(Program& program) {
  // Opened for reading only: its close has nothing to lose.
  (void)program.dos.close(static_cast<Handle>(program.files.options));
  program.files.options = kClosed;
  return 8;
}

int read_options(Program& program) {
  std::string path = data_file_name(program, "xxxMORIX.DAT");
  Handle handle = 0;
  uint16_t error = program.dos.open(path, platform::Access::read_write, handle);
  if (error == platform::kErrFileNotFound) {
    if (int result = create_options_file(program, path)) return result;
  } else if (error != 0) {
    error_box(program, "Error opening options/status file");
    return 8;
  } else {
    program.files.options = handle;
  }
  uint8_t bytes[kOptionsSize];
  uint32_t got = 0;
  if (program.dos.read(static_cast<Handle>(program.files.options), bytes, kOptionsSize, got) != 0) {
    error_box(program, "Error %d reading options file", program.dos.last_error());
    return leave_options_file_alone(program);
  }
  if (got < kOptionsSize) {
    error_box(program, "Invalid options file.  %d characters read, %d expected", int(got), int(kOptionsSize));
    return leave_options_file_alone(program);
  }
  program.options = decode_options(bytes);
  upgrade_options(program.options);
  return 0;
}

int open_disk_fil(Program& program) {
  std::string path = program.files.directory + "DISK.FIL";
  if (program.files.disk_fil) std::fclose(program.files.disk_fil);
  program.files.disk_fil = nullptr;
  (void)program.dos.open_stream(path, "w+b", program.files.disk_fil);  // stays null on failure
  if (!program.files.disk_fil) {
    error_box(program, "File open error on %s", path.c_str());
    exit_program(program);
  }
  return 0;
}

struct IndexFile {
  const IndexShape& shape;
  int DataFiles::*handle;
  const char* create_error;
  const char* open_error;
};

const IndexFile kIndexFiles[] = {
    {kVolumeIndexShape, &DataFiles::volume_index, "Error creating volume index file...",
     "Error opening volume index file"},
    {kFileIndexShape, &DataFiles::file_index, "Error creating file index file...",
     "Error opening file index file"},
    {kGroupIndexShape, &DataFiles::group_index, "Error creating group index file...",
     "Error opening group index file"},
};

int open_index(Program& program, const IndexFile& index) {
  std::string path = data_file_name(program, index.shape.file_template);
  Handle handle = 0;
  uint16_t error = program.dos.open(path, platform::Access::read_write, handle);
  if (error == platform::kErrFileNotFound) {
    if (program.dos.create(path, 0, handle) != 0) {
      error_box(program, "%s", index.create_error);
      return 8;
    }
  } else if (error != 0) {
    error_box(program, "%s", index.open_error);
    return 8;
  } else if (mend_cut_index(program, handle, index.shape, path) != 0) {
    (void)program.dos.close(handle);  // nothing was written through it that a close could lose
    return 8;
  }
  program.files.*index.handle = handle;
  return 0;
}

int open_all(Program& program, std::string_view program_path) {
  auto cut = program_path.find_last_of('\\');
  if (cut != std::string_view::npos && cut >= 1)
    program.files.directory = std::string(program_path.substr(0, cut + 1));
  if (!program.files.directory.empty()) create_path(program, program.files.directory);

  if (int result = read_options(program)) return result;
  program.kit.set_shadows(program.options.texture == 'Y' && program.kit.colour_display());
  if (program.options.verbose == 'Y') program.log.verbose = true;

  log_write(program, kLogOpen, "%s", "");
  open_disk_fil(program);
  program.indexes.iomf.forget_position();  // a new handle
  for (const auto& index : kIndexFiles)
    if (int result = open_index(program, index)) return result;
  return 0;
}

}  // namespace

int open_data_files(Program& program, std::string_view program_path) {
  const int result = open_all(program, program_path);
  // The program cannot go on without its data files: whatever way it ends
  // now, it did not do its job.
  if (result != 0) program.frame.job_failed = true;
  return result;
}

int write_options(Program& program) {
  if (program.files.options == kClosed) return 0;
  return store_options_file(program, data_file_name(program, "xxxMORIX.DAT"));
}

int write_options_while_closed(Program& program) {
  if (int result = store_options_file(program, data_file_name(program, "xxxMORIX.DAT"))) return result;
  // Synced before it took its place; the handle was only opened after.
  (void)program.dos.close(static_cast<Handle>(program.files.options));
  program.files.options = kClosed;
  return 0;
}

}  // namespace velm::store
