#pragma once
// What must hold for any bytes the viewer reads, as a document and as a
// text file: nothing is read outside the bytes held (the sanitizers watch),
// every line fits the buffer it was built in, the table keeps its last
// entry empty, and whatever the ending, every block taken is given back.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "frame/program.hpp"
#include "kit/headless.hpp"
#include "kit/kit.hpp"
#include "platform/dos.hpp"
#include "viewer/viewer.hpp"

namespace velm::viewer::fuzzing {

namespace fs = std::filesystem;

// A program on one temporary drive whose every message is answered.
class ViewerRig {
 public:
  ViewerRig() : root_(make_root()), dos_(drives(root_)), kit_(keys_), program_(dos_, kit_) {
    keys_.always("", {13});
  }
  ~ViewerRig() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  ViewerRig(const ViewerRig&) = delete;
  ViewerRig& operator=(const ViewerRig&) = delete;

  bool check(std::span<const uint8_t> bytes) {
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string marked = text;
    if (marked.size() >= 4) marked.replace(1, 3, "WPC");
    return check_layout(bytes, false) && check_layout(bytes, true) && check_file(text) && check_file(marked);
  }

 private:
  static constexpr std::size_t kDocumentLine = 70;  // the page-break line; wrapped lines are shorter
  static constexpr std::size_t kTextLine = 78 * 8;  // 78 tabs made blanks

  static fs::path make_root() {
    std::string pattern = (fs::temp_directory_path() / "velm-fuzz-XXXXXX").string();
    return mkdtemp(pattern.data());
  }
  static platform::DriveTable drives(const fs::path& root) {
    platform::DriveTable table;
    table.set('C', {platform::DriveKind::fixed, root});
    table.initial_drive = 2;
    return table;
  }

  bool lines_fit(const View& view, std::size_t widest, int most) const {
    if (view.lines.count() > most) return false;
    for (int i = 0; i < view.lines.count(); ++i)
      if (view.lines.line(i).size() > widest) return false;
    return true;
  }

  bool check_layout(std::span<const uint8_t> bytes, bool cut_by_limit) {
    const ViewedFile file{0x20, 0, 0, uint32_t(bytes.size()), "FUZZ.DAT"};
    bool fits = false;
    {
      View view(program_, file, memory_);
      if (!view.lines.take()) return false;
      const int result = lay_out_document(view, bytes, cut_by_limit);
      fits = (result == kDocument || result == kFull || result == kFailed) &&
             lines_fit(view, kDocumentLine, 499) && view.builder.column <= 69 && view.builder.indent <= 65;
    }
    return fits && memory_.held() == 0;
  }

  bool check_file(const std::string& bytes) {
    std::ofstream(root_ / "FUZZ.DAT", std::ios::binary) << bytes;
    const ViewedFile file{0x20, 0, 0, uint32_t(bytes.size()), "FUZZ.DAT"};
    bool fits = false;
    {
      View view(program_, file, memory_);
      if (!view.lines.take()) return false;
      const int result = read_view_lines(view);
      const std::size_t widest = result == kRead ? kTextLine : kDocumentLine;
      fits = result == kFailed || (lines_fit(view, widest, 499) && pad_view_lines(view) &&
                                   lines_fit(view, std::max<std::size_t>(widest, 77), 500));
    }
    return fits && memory_.held() == 0;
  }

  fs::path root_;
  platform::Dos dos_;
  kit::HeadlessBackend keys_;
  kit::Kit kit_;
  Program program_;
  ViewMemory memory_;
};

}  // namespace velm::viewer::fuzzing
