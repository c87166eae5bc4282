#include "maintain/zorvdel.hpp"

#include <array>
#include <cstdio>
#include <vector>

#include "archive/confirm_quit.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "maintain/originals.hpp"
#include "restore/archived_list.hpp"
#include "restore/work_file.hpp"
#include "store/groups.hpp"

namespace velm::maintain {
namespace {

using kit::FieldKind;

constexpr int kHelpRemove = 53;
constexpr int kHelpPrepare = 54;
constexpr int kHelpBadDate = 4;
enum { kList = 1, kProcess = 2 };
enum { kYes = 1, kNo = 2 };

const kit::Lines kPrepareExplanation = {
    "This option reads the archive index and prepares files that have",
    "already been archived files for Auto Restore.",
    "",
    "For Auto Restore to properly function, it requires that archived files",
    "be set to 12:00am and have a size of 0 bytes.  If an archived file has",
    "already been deleted, this function will create the file.  If the file",
    "is still present on your system, AND MATCHES THE TIME, DATE, AND SIZE",
    "OF WHEN IT WAS ARCHIVED, Velmorix will ready it for Auto Restore.",
    "",
    "                    Do you want to continue?"};

bool agreed_to_prepare(Program& program) {
  draw_background(program);
  set_screen_title(program, "Prepare files for Auto Restore");
  return program.kit.w_choice(kit::kCentre, kit::kCentre, kPrepareExplanation, {"Yes", "No"}, kYes) == kYes;
}

// --- the selection form ----------------------------------------------------------

// The archive dates the form admits (DOS dates, 0 = no limit).
struct Limits {
  uint16_t before = 0, after = 0;
};

std::vector<kit::FormField> form_fields(const OriginalsForm& form) {
  return {{1, 3, FieldKind::text, 0, "Select files ARCHIVED from", ""},
          {3, 23, FieldKind::upper, 1, "Drive to select", form.drive},
          {5, 23, FieldKind::upper, 49, "Path to select", form.path},
          {7, 23, FieldKind::upper, 12, "Pattern to select", form.pattern},
          {9, 40, FieldKind::text, 10, "Delete files archived BEFORE this date", form.before_text},
          {11, 40, FieldKind::text, 10, "Delete files archived AFTER this date ", form.after_text}};
}

bool read_limit(Program& program, const std::string& text, uint16_t& limit) {
  int relation = 0;
  if (text.empty() || parse_date_spec(program, "D:(" + text, limit, relation) == 0) return true;
  program.frame.help_context = kHelpBadDate;
  error_box(program, "Date %s invalid", text.c_str());
  return false;
}

// The form until its dates read: false for Esc. The path comes back with
// its trailing backslash.
bool ask_selection(Program& program, Limits& limits) {
  OriginalsForm& form = program.maintain.form;
  for (;;) {
    limits = {};
    if (form.path.ends_with('\\')) form.path.pop_back();
    std::vector<kit::FormField> fields = form_fields(form);
    const int accepted =
        program.kit.w_form(kit::kCentre, kit::kCentre, fields, {}, {}, "Press F10 to begin or ESC to abort");
    form.drive = fields[1].text;
    form.path = fields[2].text;
    form.pattern = fields[3].text;
    form.before_text = fields[4].text;
    form.after_text = fields[5].text;
    if (!accepted) return false;
    if (read_limit(program, form.before_text, limits.before) &&
        read_limit(program, form.after_text, limits.after))
      break;
  }
  form.path += '\\';
  return true;
}

// GET_FILES over the form's values, deleted and expired records included
// (their files are archived all the same). The restore forms' own values
// are left as they were.
int read_selection(Program& program, const Limits& limits) {
  restore::Selection& selection = program.restore.selection;
  const restore::Selection kept = selection;
  const OriginalsForm& form = program.maintain.form;
  selection.drive = form.drive;
  selection.path = form.path;
  selection.pattern = form.pattern;
  selection.description.clear();
  selection.before = limits.before;
  selection.after = limits.after;
  selection.subdirectories = false;
  selection.include_deleted = true;
  restore::WorkFileState& work = program.restore.work;
  work.total_bytes = 0;
  work.tagged = 0;
  work.tagged_bytes = 0;
  const int found = restore::GET_FILES(program);
  selection = kept;
  return found;
}

// --- choosing the files ----------------------------------------------------------

// The list, with nothing that would re-sort it or read another selection:
// true when left with F10.
bool browse_selection(Program& program, int mode) {
  constexpr std::array<int, 2> kExitKeys = {kit::kKeyEsc, kit::kKeyF10};
  constexpr int kEndedByF10 = -1;
  restore::sort_after_get_files(program, restore::kNameOrder);
  set_title_line(program, mode == kPrepareFiles ? "Select files for auto-restore prepartion"
                                                : "Select files for deletion");
  kit::Kit& kit = program.kit;
  program.restore.work.browsing = false;
  program.browser.include_deleted = true;
  const bool centring = kit.centring();
  kit.set_centring(false);
  const int ended = restore::list_work_file(program, "Delete records", {2, 1, 21, 77}, kExitKeys);
  kit.set_centring(centring);
  program.browser.include_deleted = false;
  return ended == kEndedByF10;
}

// The newest copy of every file tagged: false when the user stopped.
bool tag_newest(Program& program) {
  restore::sort_after_get_files(program, restore::kDirectoryNameOrder);
  return restore::tag_latest_versions(program, false, "Please wait, selecting files for processing") == 0;
}

// How the choice of files ended.
enum class Chosen { tagged, left, stopped };

// The files to act on tagged in the work file, by hand or the newest copy
// of each.
Chosen choose_files(Program& program, int mode) {
  const int answer = program.kit.w_choice(kit::kCentre, kit::kCentre,
                                          {"Do you want to list the files, or process them immediately?"},
                                          {"List", "Process"}, kList);
  if (answer == kList) return browse_selection(program, mode) ? Chosen::tagged : Chosen::left;
  if (answer != kProcess) return Chosen::left;
  return tag_newest(program) ? Chosen::tagged : Chosen::stopped;
}

bool confirmed(Program& program, int mode) {
  play_tune(program, 1);
  const bool remove = mode == kRemoveFiles;
  const int answer = program.kit.w_choice(kit::kCentre, kit::kCentre,
                                          {remove ? "Are you sure you wish to delete the files now?"
                                                  : "Are you sure you wish to reset time/size on files?"},
                                          {"Yes", "No"}, remove ? kNo : kYes);
  return answer == kYes;
}

// --- the work ------------------------------------------------------------------------

// Every tagged record's original acted on: false when the user stopped.
bool process_tagged(Program& program, int mode) {
  kit::Kit& kit = program.kit;
  // A link swapped in for a directory or a file since it was looked at
  // would lead the actions to files nobody chose.
  const platform::LinksNotFollowed no_links(program.dos);
  (void)kit.w_open_box(8, 15, 13, 65, {}, kit::kStylePopup);  // the box is the selected window
  char heading[64];
  if (mode == kRemoveFiles)
    std::snprintf(heading, sizeof heading,
                  "Now deleting matching files off drive %c:", char('A' + program.dos.current_drive()));
  else
    std::snprintf(heading, sizeof heading, "Now processing selected files");
  kit.w_print_center(1, kit.colours().highlight, heading);
  store::FileIndexBuffer raw;
  for (int32_t i = 0; i < program.restore.work.records; ++i) {
    if (archive::confirm_quit(program) == archive::kQuitConfirmed) {
      kit.w_close_box();
      return false;
    }
    restore::RESTRETREC(program, i, raw);
    if (!raw[restore::kTagAt]) continue;
    const store::FILEINDX record = store::decode_file_index(raw.data());
    kit.w_print_at(3, 5, kit.colours().normal, "%-49s", original_path(record).c_str());
    act_on_original(program, mode, record);
  }
  kit.w_close_box();
  return true;
}

// What every way out leaves behind: no group table, no position index, no
// records to count, no list being browsed.
class Tidy {
 public:
  explicit Tidy(Program& program) : program_(program) {}
  ~Tidy() {
    store::free_group_array(program_);
    restore::free_position_index(program_);
    program_.restore.work.records = 0;
    program_.restore.work.browsing = false;  // the newest-copy tagging leaves it set
  }
  Tidy(const Tidy&) = delete;
  Tidy& operator=(const Tidy&) = delete;

 private:
  Program& program_;
};

}  // namespace

int ZORVDEL(Program& program, int mode) {
  const bool prepare = mode == kPrepareFiles;
  if (prepare && !agreed_to_prepare(program)) return 0;
  draw_background(program);
  set_title_line(program, prepare ? "Prepare files for auto-restore" : "Delete Files");
  program.frame.help_context = int16_t(prepare ? kHelpPrepare : kHelpRemove);
  Limits limits;
  if (!ask_selection(program, limits)) return 0;
  const Tidy tidy(program);
  program.restore.work.records = 0;
  if (store::choose_group(program, store::kRestoreGroups) == -1) return -1;
  draw_background(program);
  set_title_line(program, prepare ? "Processing files" : "Deleting files");
  if (read_selection(program, limits) != 0) return 0;  // it has told the user
  if (const Chosen chosen = choose_files(program, mode); chosen != Chosen::tagged)
    return chosen == Chosen::left ? 0 : -1;
  store::free_group_array(program);
  restore::build_position_index(program);
  kit::Kit& kit = program.kit;
  if (program.restore.work.records == 0) {
    kit.w_message(kit::kCentre, kit::kCentre, {"No files found to process"});
    return -1;
  }
  if (!confirmed(program, mode)) return -1;
  if (!process_tagged(program, mode)) return -1;
  program.restore.work.records = 0;
  beep(program);
  kit.w_message(kit::kCentre, kit::kCentre,
                {prepare ? "File successfully processed" : "Files successfully deleted"});
  return 0;
}

}  // namespace velm::maintain
