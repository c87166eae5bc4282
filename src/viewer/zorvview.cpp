// One view from the manual selection: the file read into the line table,
// the table filled out to a full screen, shown, and everything given back.

#include <string>

#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "viewer/viewer.hpp"

namespace velm::viewer {

namespace {

constexpr int kScreenLines = 23;
constexpr std::size_t kClosingWidth = 77;

std::string view_title(const ViewedFile& file) {
  std::string date, time;
  (void)format_dos_datetime(file.fdate, file.ftime, date, time);  // a bad date shows empty
  char title[80];
  std::snprintf(title, sizeof title, " %s  %s  %s %lu", file.name.c_str(), date.c_str(), time.c_str(),
                static_cast<unsigned long>(file.fsize));
  return title;
}

}  // namespace

int read_view_lines(View& view) {
  const int result = read_document(view);
  return result == kNotDocument ? TEXTREAD(view) : result;
}

bool pad_view_lines(View& view) {
  while (view.lines.count() < kScreenLines)
    if (!view.lines.append(" ")) return false;
  return view.lines.append(std::string(kClosingWidth, ' '));
}

void ZORVVIEW(Program& program, const ViewedFile& file) {
  ViewMemory memory;
  ZORVVIEW(program, file, memory);
}

void ZORVVIEW(Program& program, const ViewedFile& file, ViewMemory& memory, uint64_t* bytes_read) {
  if (file.attribute & platform::kAttrDirectory) {
    play_tune(program, 1);
    program.kit.w_message(kit::kCentre, kit::kCentre, {"    Cannot view directory       "});
    return;
  }
  View view(program, file, memory);
  if (!view.lines.take()) {
    error_box(program, "Insuffcient memory for ZORVVIEW");
    return;
  }
  const int result = read_view_lines(view);
  if (bytes_read) *bytes_read = view.bytes_read;
  if (result == kFailed) return;
  // The filler is taken like the lines: when it cannot be, nothing is shown.
  if (!pad_view_lines(view)) {
    error_box(program, "Insuffcient memory for ZORVVIEW");
    return;
  }
  program.kit.w_view_text(view.lines.copy(), view_title(file), 0, 0, 24, 79);
}

}  // namespace velm::viewer
