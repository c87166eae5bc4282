// F8 in the archived-file list: the listing of every record, in the list's
// order and layout, to a printer or a file. Lines end with CR LF, as DOS
// text mode writes them and printers expect.
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "restore/archived_list.hpp"
#include "restore/list_rows.hpp"

namespace velm::restore {
namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr std::size_t kChunk = 4096;
constexpr int kFileChoice = 4;
constexpr int kTargetLength = 20;
constexpr int16_t kHelpPrinting = 75;

// The DOS name to print to, or empty when the user gave up.
std::string choose_target(Program& program) {
  kit::Kit& kit = program.kit;
  const int choice = kit.w_choice(
      kit::kCentre, kit::kCentre,
      {"Select which printer you would like to use.", "Verify the printer is turned on and on-line.", " ",
       "    Press ESC to quit this operation"},
      {"Lpt1", "lPt2", "prN", "File"}, 1);
  switch (choice) {
    case 1: return "LPT1";
    case 2: return "LPT2";
    case 3: return "PRN";
    case kFileChoice: break;
    default: return {};
  }
  std::string name;
  if (kit.w_input_line(kit::kCentre, kit::kCentre, "Enter the target filename:", name, kTargetLength) ==
      kit::kKeyEsc)
    return {};
  // An empty name opens nothing and is refused like any bad name.
  return name.empty() ? std::string(" ") : name;
}

// Whether `target` is one of the program's own files under any name: a
// listing written over an index or the work file would destroy it.
bool own_file(Program& program, const std::string& target) {
  namespace fs = std::filesystem;
  fs::path host;
  if (program.dos.host_path(target, host) != 0) return false;  // a device, or nothing there yet
  const std::string id(program.frame.id);
  const std::string names[] = {id + "MORIX.DAT", id + "FILIX.DAT", id + "GRPIX.DAT", id + "VOLIX.DAT",
                               "DISK.FIL",       "VELM.TMP",       "VELMORIX.DEL",   "VELMORIX.LOG",
                               "VELM.EXE",       "VELM.HLP"};
  for (const std::string& name : names) {
    fs::path own;
    if (program.dos.host_path(program.files.directory + name, own) != 0) continue;
    std::error_code error;
    if (fs::equivalent(host, own, error)) return true;
  }
  return false;
}

// Collects the listing and writes it a chunk at a time; false once a write
// failed or fell short, after which nothing more is written.
class Listing {
 public:
  Listing(platform::Dos& dos, platform::Handle handle) : dos_(dos), handle_(handle) {}
  void line(std::string_view text) {
    pending_ += text;
    pending_ += kLineEnd;
    if (pending_.size() >= kChunk) flush();
  }
  void blank() { pending_ += kLineEnd; }
  bool flush() {
    if (ok_ && !pending_.empty()) {
      uint32_t done = 0;
      ok_ = dos_.write(handle_, pending_.data(), uint32_t(pending_.size()), done) == 0 &&
            done == pending_.size();
    }
    pending_.clear();
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  platform::Dos& dos_;
  platform::Handle handle_;
  std::string pending_;
  bool ok_ = true;
};

bool write_listing(Program& program, Listing& out) {
  out.blank();
  out.blank();
  out.line("Velmorix listing of archive files as of " + format_date_today(program.dos));
  out.blank();
  out.blank();
  out.line(plain_heading(program.browser.layout));
  for (int32_t n = 0; n < program.restore.work.records && out.ok(); ++n)
    out.line(format_listing_line(program, n));
  return out.flush();
}

void print_to_chosen_target(Program& program) {
  const std::string target = choose_target(program);
  if (target.empty()) return;
  platform::Handle handle = 0;
  if (own_file(program, target) || program.dos.create(target, 0, handle) != 0) {
    error_box(program, "Error opening printer");
    return;
  }
  kit::Kit& kit = program.kit;
  const int status = kit.w_status(kit::kCentre, kit::kCentre, {"Printing, please wait..."});
  Listing out(program.dos, handle);
  const bool written = write_listing(program, out);
  const bool closed = program.dos.close(handle) == 0;
  kit.w_status_close(status);
  if (!written || !closed) error_box(program, "Error printing, listing incomplete");
}

}  // namespace

void print_list(Program& program) {
  // F1 on the printer's questions and messages tells how a printer is set
  // up; the list's own help comes back afterwards.
  int16_t& help_context = program.frame.help_context;
  const int16_t list_help = std::exchange(help_context, kHelpPrinting);
  print_to_chosen_target(program);
  help_context = list_help;
}

}  // namespace velm::restore
