/*
 * Leads from the selection form to a run over the chosen files or to browsing them. restore_form
 * shows the form until its dates can be read, then restore_activity has a group chosen, reads the
 * matching records into the work file and either tags and runs them at once or opens the list. The
 * selection in program.restore is the shared state: the form fills it, and the reading and the run
 * take their limits and target from it. The mode flags in program.frame decide which form, titles
 * and questions appear.
 */
#include "restore/restore_form.hpp"

#include <vector>

#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "restore/archived_list.hpp"
#include "restore/restore_run.hpp"
#include "restore/state.hpp"
#include "restore/work_file.hpp"
#include "store/groups.hpp"

namespace velm::restore {
namespace {

using kit::FieldKind;
using kit::FormField;

// Position in restore_fields, where the heading is entry 0; keep_input counts the same way.
constexpr int kRestoreToField = 4;  // in the restore form

std::vector<FormField> restore_fields(const Selection& s) {
  return {{1, 3, FieldKind::text, 0, "Select files ARCHIVED from", ""},
          {2, 23, FieldKind::upper, 1, "Drive   ", s.drive},
          {4, 23, FieldKind::upper, 49, "Path    ", s.path},
          {6, 23, FieldKind::upper, 12, "Pattern to restore  ", s.pattern},
          {8, 23, FieldKind::upper, 49, "Restore TO directory", s.restore_to},
          {10, 30, FieldKind::text, 29, "Description containing text", s.description},
          {12, 41, FieldKind::text, 10, "Select files archived AFTER this date ", s.after_text},
          {14, 41, FieldKind::text, 10, "Select files archive  BEFORE this date", s.before_text}};
}

// Verify and list share one layout, told apart by the pattern's label.
std::vector<FormField> short_fields(const Selection& s, const char* pattern_label) {
  return {{1, 3, FieldKind::text, 0, "Select files ARCHIVED from", ""},
          {3, 23, FieldKind::upper, 1, "Drive    ", s.drive},
          {5, 23, FieldKind::upper, 49, "Path     ", s.path},
          {7, 23, FieldKind::upper, 12, pattern_label, s.pattern},
          {9, 42, FieldKind::text, 10, "Select files archived AFTER this date ", s.after_text},
          {11, 42, FieldKind::text, 10, "Select files archive  BEFORE this date", s.before_text}};
}

// The indexes follow the two field lists. The short form has no target and no description, so its
// dates are entries 4 and 5 instead of 6 and 7, and the two absent texts keep their old values in
// the selection.
void keep_input(Selection& s, const std::vector<FormField>& f, bool restore) {
  s.drive = f[1].text;
  s.path = f[2].text;
  s.pattern = f[3].text;
  if (restore) {
    s.restore_to = f[4].text;
    s.description = f[5].text;
  }
  s.after_text = f[restore ? 6 : 4].text;
  s.before_text = f[restore ? 7 : 5].text;
}

bool read_date(Program& program, const std::string& text, uint16_t& date) {
  date = 0;
  int relation = 0;
  // An empty text passes with date 0. A typed one is handed to the parser behind the prefix D:(
  // and the relation that comes back is dropped, as the field itself says before or after.
  if (text.empty() || parse_date_spec(program, "D:(" + text, date, relation) == 0) return true;
  date = 0;
  program.frame.help_context = 4;
  error_box(program, "Date %s invalid", text.c_str());
  return false;
}

// One showing of the form: 1 to run the activity, 0 to show it again,
// -1 for Esc.
int form_round(Program& program) {
  FrameState& frame = program.frame;
  Selection& s = program.restore.selection;
  s.subdirectories = false;
  frame.help_context = 5;
  std::vector<FormField> fields;
  int row = 5;
  kit::FieldCheck check;
  if (frame.verify_mode) {
    frame.help_context = 33;
    fields = short_fields(s, "Pattern to verify  ");
  } else if (frame.list_mode) {
    frame.help_context = 69;
    fields = short_fields(s, "Pattern to list  ");
  } else {
    row = 4;
    fields = restore_fields(s);
    // Works on the form's own text, so a drive added by check_restore_target ends up in `fields`
    // and from there in the selection. An empty target passes: the files then go to their own
    // directories.
    check = [&](int field, int) {
      std::string& text = fields[std::size_t(field)].text;
      if (field != kRestoreToField || text.empty()) return 0;
      return check_restore_target(program, text) ? 0 : 2;
    };
  }
  const char* prompt = frame.list_mode ? "Press F10 to list ESC to return to main menu" : "Press F10 to begin or ESC to abort";
  const int accepted = program.kit.w_form(row, 1, fields, {}, check, prompt);
  keep_input(s, fields, !frame.verify_mode && !frame.list_mode);
  // restore_run is handed this text in verify mode too, so a target left from an earlier restore
  // must not remain.
  if (frame.verify_mode) s.restore_to.clear();
  if (!accepted) return -1;
  take_path_field(s);
  // A bad date returns 0, which shows the form again. With a bad before date the after date is not
  // read, so one message appears at a time.
  return read_date(program, s.before_text, s.before) && read_date(program, s.after_text, s.after) ? 1 : 0;
}

// The target the user asked to have made, there afterwards; a text no
// directory can be made of (a wildcard in it) is refused with the
// reason, and the cursor stays in the field.
bool made_target(Program& program, const std::string& text) {
  std::string failed;
  uint16_t error = make_path(program, text, failed);
  if (error == 0) {
    // Moving into the new directory proves it is there; check_restore_target goes back to the old
    // one afterwards.
    error = program.dos.change_directory(text);
    failed = text;
  }
  if (error != 0) error_box(program, "%s", path_failure_text(error, failed).c_str());
  return error == 0;
}

}  // namespace

bool check_restore_target(Program& program, std::string& text) {
  platform::Dos& dos = program.dos;
  const int saved_drive = dos.current_drive();
  if (text.size() >= 2 && text[1] == ':') {
    const char letter = char(text[0] & ~0x20);
    if (!drive_valid(dos, letter)) {
      error_box(program, "Invalid drive");
      return false;
    }
    // A drive alone names no directory to test; target_directory later joins it with each record's
    // own directory.
    if (text.size() == 2) return true;
  } else {
    // TEMP typed while C is current becomes C:TEMP, in the caller's text as well.
    text = std::string(1, char('A' + saved_drive)) + ":" + text;
  }
  const int drive = (text[0] & ~0x20) - 'A';
  // Read before the test below, which changes the current directory of that drive.
  const std::string saved_directory = current_directory(dos, drive);
  (void)dos.set_current_drive(drive);  // answers the number of drives, nothing to check
  bool accepted = dos.change_directory(text) == 0;
  if (!accepted) {
    play_tune(program, 1);
    accepted = program.kit.w_choice(kit::kCentre, kit::kCentre, {"Directory does not exist. Create it now?"},
                                    {"Yes", "No"}, 1) == 1;
    if (accepted) accepted = made_target(program, text);
  }
  // A relative target names the place it named when typed.
  (void)dos.change_directory(saved_directory);  // it was current a moment ago
  (void)dos.set_current_drive(saved_drive);
  return accepted;
}

namespace {

// The records of the selection into the work file: 0, or -1 when none
// were found. A description to locate that finds nothing is dropped and
// the selection read again without it.
int read_selection(Program& program) {
  WorkFileState& work = program.restore.work;
  work.total_bytes = 0;
  work.tagged = 0;
  work.tagged_bytes = 0;
  if (GET_FILES(program) == 0) return 0;
  // restore_activity clears the request before its first read and again before browsing, so only a
  // search asked for since then gets the second try.
  if (!program.browser.locate_request) return -1;
  program.restore.selection.description.clear();
  work.total_bytes = 0;
  return GET_FILES(program);
}

}  // namespace

int restore_activity(Program& program) {
  FrameState& frame = program.frame;
  Selection& s = program.restore.selection;
  BrowserState& browser = program.browser;
  browser.zoom_request = false;
  browser.locate_request = false;
  browser.statistics.window = 0;
  browser.smaller_size = true;
  for (bool choose_group = true;;) {
    if (choose_group) {
      if (store::choose_group(program, store::kRestoreGroups) == -1) return -1;
      clear_work_area(program);
    }
    set_title_line(program, frame.verify_mode ? "Verify files" : "Restore Processing");
    if (read_selection(program) != 0) return -1;
    set_title_line(program, frame.verify_mode  ? "Verification processing"
                            : frame.list_mode ? "List archived files"
                                              : "Restore processing");
    frame.help_context = 74;
    int answer = 1;
    // The list activity keeps answer 1 and goes on to browsing unasked.
    if (!frame.list_mode) {
      answer = program.kit.w_choice(
          kit::kCentre, kit::kCentre,
          {frame.verify_mode ? "Do you want to List the files for manual selection, or Verify them"
                             : "Do you want to List the files for manual selection, or Restore them",
           "immediately?"},
          {"List", frame.verify_mode ? "Verify" : "Restore"}, 1);
      if (answer == 0) return -1;
    }
    frame.help_context = frame.list_mode ? 73 : 24;
    if (answer == 2) {
      // This order brings the versions of one file together for the tagging; restore_run sorts
      // again by volume before it starts.
      sort_after_get_files(program, kDirectoryNameOrder);
      const int tagged = tag_latest_versions(program, frame.restore_mode && s.restore_to.empty());
      if (tagged != 0) {
        // restore_run frees the index on its own ways out, but this return does not reach it.
        free_position_index(program);
        return tagged == kDriveGone ? 0 : -1;
      }
      return restore_run(program, s.restore_to);
    }
    sort_after_get_files(program, kNameOrder);
    list_statistics(program, kOpenPanel);
    s.description.clear();
    browser.locate_request = false;
    int result = 0;
    const BrowseEnd ended = browse_work_list(program, result);
    if (ended == BrowseEnd::finished) return result;
    // Browsing ended without a result: the records are read again, and the group is asked for
    // first only when the user wanted to switch.
    choose_group = ended == BrowseEnd::switch_groups;
  }
}

int restore_form(Program& program) {
  program.browser.layout = 1;
  for (;;) {
    // Zero, from a bad date, brings the form back with what was typed still in it.
    const int round = form_round(program);
    if (round < 0) return -1;
    if (round > 0) return restore_activity(program);
  }
}

}  // namespace velm::restore
