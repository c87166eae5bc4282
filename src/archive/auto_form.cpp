/*
 * Runs the automatic-archive form in rounds: a round shows the texts held in RunState, stores what
 * was typed, turns it into run settings, then selects files, asks for a group and starts the
 * archive run. Input that is refused, a selection the user quits or a group choice of -1 brings
 * the form back with those texts still in it. Leaving the form, finding nothing to archive or
 * returning from a run ends the loop.
 */
#include "archive/auto_form.hpp"

#include <vector>

#include "archive/archive_run.hpp"
#include "archive/auto_select.hpp"
#include "archive/index_save.hpp"
#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "store/groups.hpp"

namespace velm::archive {

namespace {

constexpr int kHelpForm = 3;
constexpr int kHelpInvalidDate = 4;
constexpr std::size_t kFormPathSize = 50;

// The order is shared with keep_input, which reads the fields back by index: a field added or
// moved here must be added or moved there too.
std::vector<kit::FormField> form_fields(const RunState& run) {
  using kit::FieldKind;
  return {
      {1, 24, FieldKind::text, 49, "Path to archive   ", run.auto_path},
      {3, 24, FieldKind::text, 12, "Pattern to archive", run.auto_pattern},
      {5, 24, FieldKind::yes_no, 1, "Process entire tree?", run.auto_whole_tree},
      {7, 24, FieldKind::text, 10, "Files older than  ", run.auto_older_than},
      {9, 29, FieldKind::text, 10, "Optional expiration date", run.auto_expiration},
      {11, 47, FieldKind::text, 10, "Archive until this amount of freespace met", run.auto_free_space},
      {13, 42, FieldKind::yes_no, 1, "Select ONLY files needing backup?    ", run.auto_backup_only},
      {15, 42, FieldKind::yes_no, 1, "Reset BACKUP indicator after archive?", run.auto_reset_backup},
  };
}

void keep_input(RunState& run, const std::vector<kit::FormField>& fields) {
  run.auto_path = fields[0].text;
  run.auto_pattern = fields[1].text;
  run.auto_whole_tree = fields[2].text;
  run.auto_older_than = fields[3].text;
  run.auto_expiration = fields[4].text;
  run.auto_free_space = fields[5].text;
  run.auto_backup_only = fields[6].text;
  run.auto_reset_backup = fields[7].text;
}

// An empty text is no date; otherwise it reads as the /D: switch does.
bool read_form_date(Program& program, const std::string& text, uint16_t& date) {
  date = 0;
  int relation = 0;
  if (text.empty() || parse_date_spec(program, "D:(" + text, date, relation) == 0) return true;
  date = 0;
  program.frame.help_context = kHelpInvalidDate;
  error_box(program, "Date %s invalid", text.c_str());
  return false;
}

bool enter_path(Program& program) {
  RunState& run = program.run;
  platform::Dos& dos = program.dos;
  if (run.auto_path.size() >= 2 && run.auto_path[1] == ':') {
    // Clearing bit 0x20 makes a lower-case letter upper case, 'c' (0x63) to 'C' (0x43), so that
    // subtracting 'A' below gives drive number 2.
    const char letter = char(run.auto_path[0] & ~0x20);
    if (!drive_valid(dos, letter)) {
      error_box(program, "Drive %c is invalid", run.auto_path[0]);
      return false;
    }
    dos.set_current_drive(letter - 'A');
  }
  if (dos.change_directory(with_dos_names(program, run.auto_path)) != 0) {
    error_box(program, "Path %s provided is invalid", run.auto_path.c_str());
    return false;
  }
  // Read back from DOS, so that a relative entry becomes the absolute directory auto_select needs;
  // the form shows this text from then on.
  run.auto_path = current_directory(dos, dos.current_drive()).substr(0, kFormPathSize);
  return true;
}

// The form's input into the run's settings; false shows the form again.
// An empty expiration field keeps the date given at the prompt before it.
bool accept_form(Program& program, uint16_t asked_expiration) {
  RunState& run = program.run;
  if (!read_form_date(program, run.auto_older_than, run.older_than_date)) return false;
  if (!read_form_date(program, run.auto_expiration, run.expiration_date)) return false;
  // read_form_date has just set the date to 0 for the empty field, so the earlier answer must be
  // put back.
  if (run.auto_expiration.empty()) run.expiration_date = asked_expiration;
  if (!parse_free_space_target(run.auto_free_space, run.free_space_target)) {
    error_box(program, "Freespace %s invalid", run.auto_free_space.c_str());
    return false;
  }
  run.backup_only = run.auto_backup_only.empty() ? 'N' : run.auto_backup_only[0];
  run.reset_backup = run.auto_reset_backup.empty() ? 'N' : run.auto_reset_backup[0];
  // Comes last because it changes the current drive and directory: a bad date or free space figure
  // returns before either is touched.
  return enter_path(program);
}

// One use of the form: true when it is to be shown again.
bool form_round(Program& program, const std::string& program_path, uint16_t asked_expiration) {
  draw_background(program);
  set_screen_title(program, "Automatic file selection");
  program.frame.diskscan_mode = true;
  program.frame.help_context = kHelpForm;
  auto fields = form_fields(program.run);
  const int accepted = program.kit.w_form(4, kit::kCentre, fields, {}, nullptr, "Press F10 to begin");
  // Stored before the result is looked at, so the typed texts survive leaving the form too.
  keep_input(program.run, fields);
  if (!accepted) return false;
  if (!accept_form(program, asked_expiration)) return true;
  const int selected = auto_select(program, program.run.auto_path, program.run.auto_pattern);
  if (selected == kNoArchivingNecessary) return false;
  if (selected == kSelectionQuit) return true;
  if (store::choose_group(program, store::kArchiveGroups) == -1) return true;
  (void)archive_run(program, program_path);  // it has told the user how it went
  // archive_run saves the index itself on completion and on an Esc quit, but not when an error
  // stops it; this call follows in all these cases.
  ZorvSavI(program, program_path);
  return false;
}

}  // namespace

// Leading spaces and one '+' are skipped; a '-' leaves no digits and fails. On failure `bytes` is
// 0.
bool parse_free_space_target(const std::string& text, uint64_t& bytes) {
  std::size_t i = text.find_first_not_of(' ');
  bytes = 0;
  if (i == std::string::npos) return true;
  if (text[i] == '+') ++i;
  const std::size_t digits = i;
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = unsigned(text[i] - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently: after
    // 1844674407370955161 a digit 5 still fits exactly, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (i == digits) return false;
  // Only a capital letter directly after the digits scales: "20M" gives 20000000, while "20m" and
  // "20 M" both give 20, as other trailing text is ignored.
  const uint64_t unit = i < text.size() && text[i] == 'M'   ? 1000000
                        : i < text.size() && text[i] == 'K' ? 1000
                                                            : 1;
  if (value > UINT64_MAX / unit) return false;
  bytes = value * unit;
  return true;
}

void automatic_archiving(Program& program, const std::string& program_path) {
  // Taken before the first round, because accept_form overwrites the run's expiration date each
  // time.
  const uint16_t asked_expiration = program.run.expiration_date;
  while (form_round(program, program_path, asked_expiration)) {}
  // The age limit is for one use of the form; the mode for its runs only.
  program.run.older_than_date = 0;
  program.frame.diskscan_mode = false;
}

}  // namespace velm::archive
