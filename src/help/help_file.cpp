// The help file: the panel table read once, and one panel at a time
// expanded into the line buffers.
#include <cstring>
#include <new>

#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "help/help.hpp"
#include "implode/implode.hpp"
#include "platform/errors.hpp"

namespace velm::help {
namespace {

constexpr int kLastPanel = kPanels - 1;
constexpr char kEndOfText = 26;
constexpr int kReadFault = 30;  // the DOS error a short table is told as

// Explode's callbacks share this: the file it reads and the line being
// filled.
struct Expansion {
  Program& program;
  LineArray& lines;
  int line = 0;     // the line the next byte goes to
  int column = 0;   // bytes stored in it so far
  int count = 0;    // lines counted
  bool ended = false;  // end of text, or a failure: the rest is dropped
};

unsigned read_panel(char* buffer, uint16_t* size, void* context) {
  auto& ex = *static_cast<Expansion*>(context);
  HelpState& help = ex.program.help;
  // Once the panel is known to be bad nothing more is read, so that a huge
  // stream ends at once.
  if (help.disabled || ex.ended) return 0;
  uint32_t done = 0;
  const uint16_t error = ex.program.dos.read(help.file, buffer, *size, done);
  if (error != 0) {
    error_box_dos(ex.program, "Error %d reading help file", error);
    help.disabled = true;
    return 0;
  }
  return done;
}

void finish_line(Expansion& ex) {
  LineBuffer& buffer = *ex.lines[std::size_t(ex.line)];
  buffer[std::size_t(ex.column)] = 0;
}

bool start_line(Expansion& ex) {
  auto& slot = ex.lines[std::size_t(ex.line)];
  if (!slot) {
    slot.reset(new (std::nothrow) LineBuffer{});
    if (!slot) {
      error_box(ex.program, "No memory for help line...");
      ex.program.help.disabled = true;
      return false;
    }
  }
  (*slot)[0] = 0;
  return true;
}

void take_byte(Expansion& ex, char byte) {
  if (byte == '\r') return;
  if (byte == kEndOfText) {
    ex.ended = true;
    return;
  }
  const int columns = byte == '\n' ? ex.column : ex.column + 1;
  if (ex.line >= kMaxLines || columns > kMaxColumns) {
    error_box(ex.program, "Invalid help panel, (%d) rows > 24 or (%d) cols > 80", ex.line, columns);
    ex.program.help.disabled = true;
    ex.ended = true;
    return;
  }
  if (ex.column == 0 && !start_line(ex)) {
    ex.ended = true;
    return;
  }
  LineBuffer& buffer = *ex.lines[std::size_t(ex.line)];
  if (byte == '\n') {
    if (ex.column == 0) {
      buffer[0] = ' ';
      ex.column = 1;
      ++ex.count;
    }
    finish_line(ex);
    ++ex.line;
    ex.column = 0;
    return;
  }
  if (ex.column == 0) ++ex.count;
  buffer[std::size_t(ex.column++)] = byte;
}

unsigned write_panel(char* buffer, uint16_t* size, void* context) {
  auto& ex = *static_cast<Expansion*>(context);
  for (uint16_t i = 0; i < *size && !ex.ended && !ex.program.help.disabled; ++i) take_byte(ex, buffer[i]);
  return 0;
}

// Opens the file and reads its table on first use; false disables help.
bool open_help_file(Program& program) {
  HelpState& help = program.help;
  if (help.file_open) return true;
  const std::string path = program.frame.program_directory + "\\" + kHelpFileName;
  platform::Handle handle = 0;
  uint16_t error = program.dos.open(path, platform::Access::read, handle);
  if (error != 0) {
    error_box_dos(program, "Error %d accessing help file file %s...", error, path.c_str());
    return false;
  }
  help.table.reset(new (std::nothrow) std::array<uint32_t, kPanels>{});
  if (!help.table) {
    (void)program.dos.close(handle);  // nothing was written to it
    error_box(program, "No memory for help function");
    return false;
  }
  uint8_t bytes[kTableSize];
  uint32_t done = 0;
  error = program.dos.read(handle, bytes, kTableSize, done);
  // A short table is as unreadable as a failed read: half a table would send
  // the other panels to offset 0. It has no DOS error of its own, so it is
  // told as a read fault.
  if (error != 0 || done != kTableSize) {
    help.table.reset();
    if (error != 0) {
      error_box_dos(program, "Error %d reading help file offsets", error);
    } else {
      error_box(program, "Error %d reading help file offsets", kReadFault);
    }
    (void)program.dos.close(handle);  // only read from
    return false;
  }
  for (int i = 0; i < kPanels; ++i) {
    const uint8_t* entry = bytes + i * 4;
    (*help.table)[std::size_t(i)] =
        uint32_t(entry[0]) | uint32_t(entry[1]) << 8 | uint32_t(entry[2]) << 16 | uint32_t(entry[3]) << 24;
  }
  help.file = handle;
  help.file_open = true;
  return true;
}

bool prepare(Program& program) {
  HelpState& help = program.help;
  if (!open_help_file(program)) {
    help.disabled = true;
    return false;
  }
  if (!help.work) help.work.reset(new (std::nothrow) char[implode::kHelpWorkSize]);
  if (!help.work) {
    error_box(program, "ZORVZIP-Unable to allocate help buffer");
    help.disabled = true;
    return false;
  }
  return true;
}

// The panel actually shown for n, or -1 after its message.
int table_panel(Program& program, int panel) {
  if (panel > kLastPanel) {
    program.help.reported = true;
    error_box(program, "Help panel number (%d) exceeds maximum of (%d)", panel, kLastPanel);
    return -1;
  }
  if (panel >= 0 && (*program.help.table)[std::size_t(panel)] != 0) return panel;
  error_box(program, "Help panel %d not defined.  Help logic error!", panel);
  if (panel != 0 && (*program.help.table)[0] != 0) return 0;
  program.help.reported = true;
  return -1;
}

}  // namespace

int load_help_panel(Program& program, int panel, LineArray& lines) {
  HelpState& help = program.help;
  help.reported = false;
  if (help.disabled || !prepare(program)) return -1;
  panel = table_panel(program, panel);
  if (panel < 0) return -1;

  uint32_t position = 0;
  const uint16_t error = program.dos.seek(help.file, (*help.table)[std::size_t(panel)], platform::Whence::set, position);
  if (error != 0) {
    error_box(program, "Help system seek error. DOS error %d--%s", error, platform::error_text(error));
    help.disabled = true;
    return -1;
  }
  Expansion ex{program, lines};
  const implode::Callbacks io{read_panel, write_panel, &ex};
  const int result = implode::explode(io, {help.work.get(), implode::kHelpWorkSize});
  if (help.disabled) return -1;
  if (ex.column > 0) finish_line(ex);
  return result == implode::kOk ? ex.count : -1;
}

}  // namespace velm::help
