/*
 * Edits the options record through two forms. Each form builds a list of fields from the record,
 * lets the kit edit that list while a check callback judges entries, asks for confirmation, and
 * then copies the fields back. The field enums are positions in those lists, so an enum and the
 * list built for it must keep the same order. The Choice tables translate stored codes to list
 * positions on the way in and back to codes on the way out. The advanced form writes the record to
 * disk itself.
 */
#include "setup/forms.hpp"

#include <algorithm>

#include "frame/exit.hpp"
#include "frame/log.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "media/capacity.hpp"
#include "store/data_files.hpp"
#include "store/index_strings.hpp"

namespace velm::setup {

namespace {

using kit::FieldKind;
using kit::FormField;

// What a check returns for a refused entry; 0 accepts it.
constexpr int kKeepCursor = 2;
constexpr int16_t kHelpSystemDefaults = 6;
constexpr int16_t kHelpInvalidSetting = 26;
constexpr int16_t kHelpAdvanced = 60;
constexpr const char* kPrompt = "Press F10 when finished or ESC to abort";

// A choice field and the codes its words stand for, in word order.
struct Choice {
  // Runs parallel to codes: word i stands for code i, so an entry added to one list needs its
  // partner at the same place in the other.
  std::vector<std::string> words;
  std::vector<char> codes;
};

// The codes do not follow the word order: Minimum, at position 1, is '3' and Maximum, at position
// 3, is '1'. A position must therefore go through the table before it is stored.
const Choice kCompression{{"None", "Minimum", "Standard", "Maximum"}, {'N', '3', '2', '1'}};
const Choice kCapacity{{"360K", "1.2M", "720K", "1.44M"}, {'0', '1', '2', '3'}};
const Choice kAction{{"Delete", "Auto-Restore", "Ask", "Keep"}, {'1', '2', '3', '4'}};
const Choice kMedia{{"Diskette", "Hard Disk", "Bernoulli Box", "Optical media"}, {'1', '2', '3', '4'}};
const Choice kSortSequence{{"Name", "Directory", "Volume"}, {'1', '2', '3'}};

// The code is turned into a position here and back by picked_code. With kCapacity, '2' gives
// position 2 and shows 720K.
FormField choice_field(int row, int column, const char* label, const Choice& choice, char code) {
  FormField field{row, column, FieldKind::choice, 1, label};
  field.choices = choice.words;
  field.choice = word_index(choice.codes, code);
  return field;
}

// A zero value becomes an empty text, not a one-character string holding a NUL.
FormField char_field(int row, int column, const char* label, FieldKind kind, char value) {
  return {row, column, kind, 1, label, value ? std::string(1, value) : std::string()};
}

// The code of the word picked; an unknown code stays as it was unless a
// word was picked.
char picked_code(const FormField& field, const Choice& choice, char stored) {
  // Position 3 in kCompression gives '1'; position -1, set for a code the table lacks, fails the
  // range test and hands back the stored code.
  return field.choice >= 0 && field.choice < int(choice.codes.size()) ? choice.codes[std::size_t(field.choice)]
                                                                        : stored;
}

// A field left empty is stored as a blank, never as a NUL.
char first(const FormField& field) { return field.text.empty() ? ' ' : field.text[0]; }

// Only the answer 1 counts as consent; any other result sends the caller down its abort path.
bool confirmed(Program& program) {
  return program.kit.w_choice(kit::kCentre, kit::kCentre, {"Do you want to save the options to disk?"},
                              {"Yes", "No"}, 1) == 1;
}

// --- system defaults ------------------------------------------------------------

enum DefaultsField { kDrive, kCompressionField, kCapacityField, kDescriptions, kGroups, kExpiration,
                     kVerify, kDosVerify, kSounds, kActionField, kOverlay };

// A capacity never chosen shows as the one the archive drive formats.
std::vector<FormField> defaults_fields(const store::AOPTREC& o, char capacity) {
  constexpr int c = 60;
  return {
      char_field(1, c, "Drive to archive to/from...........................", FieldKind::upper, o.arcdrive),
      choice_field(2, c, "Level of compression desired.......................", kCompression, o.ctype),
      choice_field(3, c, "Disk capacity......................................", kCapacity, capacity),
      char_field(5, c, "Enter descriptions when archiving? (Y/N/Ask).......", FieldKind::upper, o.descript),
      char_field(6, c, "Perform a group archive? (Y/N/Ask).................", FieldKind::upper, o.grouparc),
      char_field(7, c, "Enter an expiration date? (Y/N/Ask)................", FieldKind::upper, o.askexpire),
      char_field(9, c, "Verify archived data after it is written? (Y/N)....", FieldKind::yes_no, o.verify[0]),
      char_field(10, c, "Use DOS verify flag? (Y/N).........................", FieldKind::yes_no, o.dosverify),
      char_field(11, c, "Sound speaker tones when user action needed? (Y/N).", FieldKind::yes_no, o.sounds[0]),
      choice_field(13, c, "Action to perform on files after archival..........", kAction, o.delete_),
      char_field(15, c, "Overlay files when restoring? (Y/N/Update/Ask).....", FieldKind::upper, o.overlay),
  };
}

// Tried by making it the current drive, which is then put back.
bool drive_exists(platform::Dos& dos, char letter) {
  // The letter becomes a drive number counted from 0, so 'C' is 2; anything but a capital letter
  // is turned away before that sum.
  if (letter < 'A' || letter > 'Z') return false;
  const int before = dos.current_drive();
  // The test below looks for a change of drive, which selecting the current one would not produce,
  // so that case is answered first.
  if (letter - 'A' == before) return true;
  dos.set_current_drive(letter - 'A');
  const bool changed = dos.current_drive() != before;
  dos.set_current_drive(before);
  return changed;
}

// The help context is switched for the time of the error box and then set to the system defaults'
// own value, not to whatever it was before. That ties this helper to the system defaults form.
int refuse_setting(Program& program, const char* message) {
  play_tune(program, 1);
  program.frame.help_context = kHelpInvalidSetting;
  error_box(program, "%s", message);
  program.frame.help_context = kHelpSystemDefaults;
  return kKeepCursor;
}

// Looks at the fields where only certain letters make sense; the yes/no and choice fields pass
// through the default case. An empty entry counts as a blank, which each of the tested fields
// refuses. Comparisons are with capitals only.
int check_default(Program& program, const std::vector<FormField>& fields, int field) {
  const std::string& text = fields[std::size_t(field)].text;
  const char value = text.empty() ? ' ' : text[0];
  switch (field) {
    case kDrive:
      if (drive_exists(program.dos, value)) return 0;
      play_tune(program, 1);
      error_box(program, "Invalid drive entered");
      return kKeepCursor;
    case kDescriptions:
    case kGroups:
    case kExpiration:
      if (value == 'Y' || value == 'N' || value == 'A') return 0;
      return refuse_setting(program, "Valid settings are (Y)es, (N)o, and (A)sk");
    case kOverlay:
      if (value == 'Y' || value == 'N' || value == 'A' || value == 'U') return 0;
      return refuse_setting(program, "Valid settings are (Y)es, (N)o, (A)sk, and (U)pdate.");
    default: return 0;
  }
}

// Besides filling the record, this hands the sound switch, the DOS verify flag and the overlay
// mode to the running program, so those three do not wait for the next start. A setting that is
// also kept outside the record needs both assignments.
void store_defaults(Program& program, const std::vector<FormField>& f) {
  store::AOPTREC& o = program.options;
  o.delete_ = picked_code(f[kActionField], kAction, o.delete_);
  o.arcdrive = first(f[kDrive]);
  o.sounds[0] = first(f[kSounds]);
  set_sound_switch(program, o.sounds[0]);
  o.dosverify = first(f[kDosVerify]);
  program.dos.set_verify(o.dosverify == 'Y');
  o.grouparc = first(f[kGroups]);
  o.askexpire = first(f[kExpiration]);
  o.verify[0] = first(f[kVerify]);
  o.descript = first(f[kDescriptions]);
  o.overlay = first(f[kOverlay]);
  program.run.overlay_mode = o.overlay;
  o.ctype = picked_code(f[kCompressionField], kCompression, o.ctype);
  o.capacity = picked_code(f[kCapacityField], kCapacity, o.capacity);
  // Comes after the capacity is stored: accepting the form counts as choosing it, even if the
  // field still shows what was worked out from the drive.
  media::mark_capacity_chosen(o);
}

// --- advanced options -------------------------------------------------------------

enum AdvancedField { kMediaField, kDirectory, kDescriptions4, kSortField, kLogging, kVerbose, kIncludeDeleted,
                     kResetAttribute };

std::vector<FormField> advanced_fields(const store::AOPTREC& o) {
  constexpr int c = 50;
  // Built by hand because char_field makes fields of one character, while this one takes 20.
  FormField directory{3, c, FieldKind::upper, 20, "Directory to archive to:......................",
                      store::fixed_text(o.arcpath)};
  return {
      choice_field(2, c, "Target media type.............................", kMedia, o.media),
      directory,
      char_field(5, c, "Are 4DOS descriptions to be processed?........", FieldKind::upper, o.descript4),
      choice_field(7, c, "Restore sort sequence.........................", kSortSequence, o.sortseq),
      char_field(9, c, "Maintain activity log (Y/N)...................", FieldKind::yes_no, o.logging),
      char_field(10, c, "Is activity log to be verbose (Y/N)...........", FieldKind::yes_no, o.verbose),
      char_field(12, c, "Include records marked \"deleted\" in restore...", FieldKind::yes_no, o.incldel),
      char_field(13, c, "Reset attribute on files after restore........", FieldKind::yes_no, o.resetattr),
  };
}

// The shown directory is the text the form started with; comparing against it is how an edit is
// recognised.
void store_advanced(Program& program, const std::vector<FormField>& f, const std::string& shown_directory) {
  store::AOPTREC& o = program.options;
  o.incldel = first(f[kIncludeDeleted]);
  o.media = picked_code(f[kMediaField], kMedia, o.media);
  o.sortseq = picked_code(f[kSortField], kSortSequence, o.sortseq);
  o.resetattr = first(f[kResetAttribute]);
  o.descript4 = first(f[kDescriptions4]);
  o.verbose = first(f[kVerbose]);
  // A stored directory longer than the field is kept unless it was edited.
  std::string directory = f[kDirectory].text;
  if (directory != shown_directory) {
    if (!directory.empty() && directory.back() != '\\') directory += '\\';
    store::set_fixed_text(o.arcpath, directory);
  }
  // The open log keeps its own verbose flag, so it is set along with the record.
  program.log.verbose = o.verbose == 'Y';
  o.logging = first(f[kLogging]);
}

}  // namespace

// Positions count from 0 and the first match wins: in kCompression '3' gives 1 and '1' gives 3.
int word_index(const std::vector<char>& codes, char code) {
  const auto at = std::find(codes.begin(), codes.end(), code);
  return at == codes.end() ? -1 : int(at - codes.begin());
}

int system_defaults(Program& program) {
  // The capacity is worked out from the drive in the record as the form opens, before any editing.
  auto fields = defaults_fields(program.options, media::formatting_capacity(program, program.options.arcdrive));
  draw_background(program);
  set_screen_title(program, "Specify system defaults");
  // Captures the field list by reference, so the check sees the entries as the form changes them.
  // The form must be given this same list.
  const auto check = [&](int field, int) { return check_default(program, fields, field); };
  // Esc makes the form return 0, and the question about saving is then not asked.
  if (program.kit.w_form(4, 1, fields, {}, check, kPrompt) == 0 || !confirmed(program)) {
    log_write(program, kLogEntry, "OPTIONS:ABORT");
    return -1;
  }
  store_defaults(program, fields);
  log_write(program, kLogEntry, "OPTIONS:SAVED");
  return 0;
}

int advanced_options(Program& program) {
  program.frame.help_context = kHelpAdvanced;
  auto fields = advanced_fields(program.options);
  // Has to be a copy taken before the form runs; a reference would change with the field and hide
  // every edit.
  const std::string shown_directory = fields[kDirectory].text;
  draw_background(program);
  set_screen_title(program, "Specify advanced system options");
  // Only the directory is checked. An empty one is refused too, since it does not start with a
  // backslash.
  const auto check = [&](int field, int) {
    if (field != kDirectory || fields[kDirectory].text.starts_with('\\')) return 0;
    error_box(program, "Backup path MUST begin with a '\\'");
    return kKeepCursor;
  };
  if (program.kit.w_form(4, 1, fields, {}, check, kPrompt) == 0 || !confirmed(program)) {
    log_write(program, kLogEntry, "ADVANCED OPTIONS:ABORT\n");
    return -1;
  }
  store_advanced(program, fields, shown_directory);
  // The record in memory already holds the new values at this point, so a failed write does not
  // return -1 as an abort does but goes to exit_program.
  if (store::write_options(program) != 0) {
    error_box(program, "Error saving options");
    exit_program(program);
  }
  log_write(program, kLogEntry, "ADVANCED OPTIONS:SAVED\n");
  return 0;
}

}  // namespace velm::setup
