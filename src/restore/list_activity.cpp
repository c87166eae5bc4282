// The browsing part of the restore, verify and list activities: the list
// with its key help and statistics panel, its two sizes, the locate form,
// and the count of the tagged files handed to the run.
#include <array>
#include <vector>

#include "archive/confirm_quit.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "kit/kit.hpp"
#include "restore/archived_list.hpp"
#include "restore/restore_run.hpp"
#include "restore/work_file.hpp"

namespace velm::restore {
namespace {

constexpr int kHelpListing = 73;
constexpr int kHelpLocate = 28;
constexpr std::array<int, 2> kListExitKeys = {kit::kKeyEsc, kit::kKeyF10};
// list_browser answers with the negated position of the exit key in its list, so F10, second in
// kListExitKeys, gives -1 and Esc gives 0.
constexpr int kEndedByF10 = -1;

// Draws on window 0, outside the list box, and selects the caller's window again so that later
// output lands where it expects.
void show_key_help(Program& program) {
  kit::Kit& kit = program.kit;
  const int selected = kit.selected();
  kit.w_select(0);
  const uint8_t attr = kit.colours().normal;
  if (program.frame.list_mode) {
    kit.w_put_string(19, 15, attr, "   F1 HELP    \xB3   F7 SORT    F9 Switch groups      ");
    kit.w_put_string(20, 15, attr, "   F2 ZOOM    \xB3   F5 Locate by description         ");
    kit.w_put_string(21, 15, attr, "   F8 PRINT   \xB3   F6 Show alternate information    ");
  } else {
    kit.w_put_string(17, 5, attr,
                     "   -> Tags,   'T' all \xB3   F1 HELP    \xB3   F7 SORT                          ");
    kit.w_put_string(18, 5, attr,
                     "   <- Untags, 'U' all \xB3   F2 ZOOM    \xB3   F5 Locate by description         ");
    kit.w_put_string(19, 5, attr,
                     "   <SPACE> toggles    \xB3   F3 DOS     \xB3   F6 Show alternate information    ");
  }
  kit.w_select(selected);
}

void browse_title(Program& program) {
  const FrameState& frame = program.frame;
  set_title_line(program, frame.verify_mode ? "Select files for verification"
                          : frame.list_mode ? "List archived files"
                                            : "Select files for restore");
}

// Runs the list once at the size now set. The zoom and locate requests are not answered here: they
// stay as flags in the browser state, which browse_work_list reads after the return.
int browse_once(Program& program) {
  FrameState& frame = program.frame;
  const BrowserState& browser = program.browser;
  if (frame.list_mode) frame.help_context = kHelpListing;
  if (browser.smaller_size) show_key_help(program);
  browse_title(program);
  program.restore.work.browsing = true;
  // The small size ends at row 14 to leave room for the key help, which starts at row 17, or at
  // row 19 in list mode.
  const int bottom = browser.smaller_size ? 14 : frame.list_mode ? 20 : 18;
  kit::Kit& kit = program.kit;
  // Centring is a setting of the whole kit, so it is switched off only for this list and then put
  // back as it was found.
  const bool centring = kit.centring();
  kit.set_centring(false);
  const int result = list_work_file(program, "Select files for restore", {2, 1, bottom, 77}, kListExitKeys);
  kit.set_centring(centring);
  return result;
}

// The form starts with the previous search text, and whatever the field holds afterwards replaces
// it, whichever key closed the form.
void ask_locate_text(Program& program) {
  program.frame.help_context = kHelpLocate;
  std::vector<kit::FormField> fields = {
      {2, 23, kit::FieldKind::text, 29, "Text to locate", program.restore.selection.description}};
  (void)program.kit.w_form(14, 11, fields, {}, {}, "Press F10 to begin");  // any key goes on to the search
  program.restore.selection.description = fields[0].text;
}

// Counts the tagged records as the run will take them; 0 to go on, -1
// when the user stopped, kDriveGone when a tagged file has no drive to go
// back to.
int count_tagged(Program& program) {
  // Both totals start again from zero on every call. An early return leaves them covering only the
  // records seen so far, so they hold for the whole work file only when the answer is 0.
  WorkFileState& work = program.restore.work;
  // Only a restore without a target sends files back to their own drives, so the drive test is
  // left out when verifying or when a target was given.
  const bool drive_test = program.frame.restore_mode && program.restore.selection.restore_to.empty();
  kit::Kit& kit = program.kit;
  const int status = kit.w_status(kit::kCentre, kit::kCentre, {"Please wait, now processing selected files"});
  work.tagged = 0;
  work.tagged_bytes = 0;
  store::FileIndexBuffer record;
  for (int32_t n = 0; n < work.records; ++n) {
    // Asked before each record, so a long count can be stopped. Every return from the loop has to
    // close the status box itself.
    if (archive::confirm_quit(program) == archive::kQuitConfirmed) {
      kit.w_status_close(status);
      return -1;
    }
    RESTRETREC(program, n, record);
    if (record[kTagAt] == 0) continue;
    if (drive_test && drive_gone(program, record)) {
      kit.w_status_close(status);
      return kDriveGone;
    }
    ++work.tagged;
    // The size is stored low byte first: bytes 00 10 00 00 add 4096. The top byte is widened to
    // unsigned before its shift, since a value of 128 or more shifted by 24 would not fit a signed
    // int.
    work.tagged_bytes +=
        uint32_t(record[28] | record[29] << 8 | record[30] << 16 | uint32_t(record[31]) << 24);
  }
  kit.w_status_close(status);
  return 0;
}

}  // namespace

// Starts at row 1 so that the title line on row 0 stays.
void clear_work_area(Program& program) {
  kit::Kit& kit = program.kit;
  const int selected = kit.selected();
  kit.w_select(0);
  kit.w_fill(1, 0, 24, 79, program.options.texture == 'Y' ? 176 : ' ', kit.colours().normal);
  kit.w_select(selected);
}

// Reopens the list at the other size for as long as zoom is asked for, then decides what follows.
// `result` is written only when the answer is BrowseEnd::finished; the other two answers leave the
// caller's value untouched.
BrowseEnd browse_work_list(Program& program, int& result) {
  BrowserState& browser = program.browser;
  FrameState& frame = program.frame;
  WorkFileState& work = program.restore.work;
  int ended = 0;
  for (;;) {
    ended = browse_once(program);
    if (!browser.zoom_request) break;
    browser.zoom_request = false;
    browser.smaller_size = !browser.smaller_size;
  }
  close_list_statistics(program);
  if (browser.locate_request) {
    ask_locate_text(program);
    return BrowseEnd::select_again;
  }
  clear_work_area(program);
  set_title_line(program, frame.verify_mode ? "Verify processing" : "Restore processing");
  if (ended == kSwitchGroups) {
    if (frame.list_mode) work.browsing = false;
    return BrowseEnd::switch_groups;
  }
  result = 0;
  // Only F10 outside list mode goes on to a run. Every other ending finishes with result 0.
  if (frame.list_mode || ended != kEndedByF10) {
    free_position_index(program);
    return BrowseEnd::finished;
  }
  const int counted = count_tagged(program);
  if (counted != 0) {
    free_position_index(program);
    // A missing drive finishes with 0, while a stop by the user gives -1.
    result = counted == kDriveGone ? 0 : -1;
    return BrowseEnd::finished;
  }
  result = restore_run(program, program.restore.selection.restore_to);
  return BrowseEnd::finished;
}

}  // namespace velm::restore
