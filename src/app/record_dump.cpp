// Alt-F2: the program's main records as they are in memory.
#include <cstdlib>

#include "app/hotkeys.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "kit/kit.hpp"
#include "media/host_names.hpp"
#include "store/file_index.hpp"
#include "store/host_status.hpp"
#include "store/volume_index.hpp"

namespace velm {
namespace {

using kit::format_text;

// The string is built from all N bytes and then cut at the first zero byte. A field filled to its
// last byte has none; find then answers npos and substr keeps the whole field, so nothing past the
// array is read.
template <std::size_t N>
std::string text_of(const std::array<char, N>& field) {
  std::string text(field.data(), N);
  return text.substr(0, text.find('\0'));
}

// The casts give each argument the type its conversion expects, whatever the width of the record's
// field.
std::vector<std::string> options_lines(const store::AOPTREC& o) {
  return {
      format_text("arcdrive %c", o.arcdrive),
      format_text("arcpath %s", text_of(o.arcpath).c_str()),
      format_text("arcdtype: %d", int(o.arcdtype)),
      format_text("lastdisk: %d", int(o.lastdisk)),
      format_text("lastleft: %ld", long(o.lastleft)),
      format_text("freevol: %c", o.freevol),
      format_text("ctype: %c", o.ctype),
      format_text("dosverify: %c", o.dosverify),
      format_text("verify: %s", text_of(o.verify).c_str()),
      format_text("sounds: %s", text_of(o.sounds).c_str()),
      format_text("delete %c", o.delete_),
      format_text("auto-rest %c", o.auto_rest),
  };
}

// These nineteen lines take rows 2 to 20 of the box. ARCSPACE stands on row 22, so one more line
// still fits before the two collide.
std::vector<std::string> label_lines(const media::LABELFIL& l) {
  return {
      format_text("volser: %d", int(l.volser)),
      format_text("next: %d", int(l.next)),
      format_text("prev: %d", int(l.prev)),
      format_text("indxsave: %c", l.indxsave),
      format_text("findex: %c", l.findex),
      format_text("vindex: %c", l.vindex),
      format_text("ofile: %c", l.ofile),
      format_text("foffset: %ld", long(l.foffset)),
      format_text("voffset: %ld", long(l.voffset)),
      format_text("ooffset: %ld", long(l.ooffset)),
      format_text("fsize:  %ld", long(l.fsize)),
      format_text("vsize:  %ld", long(l.vsize)),
      format_text("osize:  %ld", long(l.osize)),
      format_text("fdisk: %d", int(l.fdisk)),
      format_text("vdisk: %d", int(l.vdisk)),
      format_text("odisk: %d", int(l.odisk)),
      format_text("fseq:  %d", int(l.fseq)),
      format_text("vseq:  %d", int(l.vseq)),
      format_text("oseq:  %d", int(l.oseq)),
  };
}

// The host names and status a record carries, under its fields; a record
// without them shows as it always has.
std::vector<std::string> file_record_lines(const store::FILEINDX& record) {
  std::vector<std::string> lines = store::dump_lines(record);
  // This column starts at 39 and the next at 63, so 23 characters leave one blank between them;
  // the label takes 8 and leaves 15 for the name.
  constexpr std::size_t kShown = 23 - 8;  // the column's width less the label
  if (!record.extra1.empty()) lines.push_back("extra1: " + media::screen_name(record.extra1, kShown));
  if (!record.extra2.empty()) lines.push_back("extra2: " + media::screen_name(record.extra2, kShown));
  if (const auto status = store::decode_index_status(record.reserve)) {
    lldiv_t time = lldiv(status->mtime_ns, 1'000'000'000);
    // lldiv rounds toward zero, so a time before the epoch leaves a negative remainder. For
    // -1,500,000,000 it gives -1 and -500,000,000, which become -2 seconds and 500,000,000 ns.
    if (time.rem < 0) {
      time.rem += 1'000'000'000;
      --time.quot;
    }
    lines.push_back(format_text("mode: %04o", unsigned{status->mode}));
    lines.push_back(format_text("mtime: %lld", time.quot));
    // Leading zeros keep the value readable as a fraction of a second: 5,000,000 shows as
    // 005000000.
    lines.push_back(format_text("mtime ns: %09lld", time.rem));
    if (store::index_status_owner_kept(record.reserve)) lines.push_back("owner: in arc header");
  }
  return lines;
}

}  // namespace

// The number before each list is its screen column and has to match the spacing of the heading
// string in record_dump: LABELFIL begins 21 characters after AOPTREC, as 24 - 3.
std::vector<DumpColumn> record_dump_columns(const Program& program) {
  return {
      {3, options_lines(program.options)},
      {24, label_lines(program.media.label)},
      {39, file_record_lines(program.indexes.file_record)},
      {63, store::dump_lines(program.indexes.volume_record)},
  };
}

// Runs as a hot-key handler. The records are turned into text through a const reference, so
// looking at them changes none of them.
void record_dump(Program& program) {
  kit::Kit& kit = program.kit;
  kit.w_open_box(0, 0, kit::kRows - 1, kit::kColumns - 1, {}, kit::kStylePopup);
  kit.w_put_string(1, 3, kit.colours().highlight,
                   "AOPTREC              LABELFIL       FILEINDX                VOLINDX");
  for (const DumpColumn& column : record_dump_columns(program))
    for (std::size_t i = 0; i < column.lines.size(); ++i)
      kit.w_put_string(2 + int(i), column.column, kit.colours().normal, column.lines[i]);
  kit.w_print_at(22, 1, kit.colours().normal, "ARCSPACE: %ld", long(program.media.ARCSPACE));
  // The key read here is dropped; it only holds the box open until the user has seen it.
  kit.w_get_key();
  kit.w_close_box();
}

}  // namespace velm
