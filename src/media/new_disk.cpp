// The mount prompt: asks the user for a volume, and tells the drive's
// autoloader which medium to fetch.

#include <string>

#include "frame/colours.hpp"
#include "frame/log.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/unattended.hpp"
#include "kit/kit.hpp"
#include "media/mount.hpp"

namespace velm::media {

namespace {

// Bit 7 of a text attribute, or-ed into a colour so that the text blinks.
constexpr uint8_t kBlink = 0x80;

// The prompt itself: 0 on Enter, -1 on Esc.
int wait_for_volume(Program& program, int kind, int volume) {
  kit::Kit& kit = program.kit;
  const char drive = program.options.arcdrive;
  play_tune(program, 3);
  // Keys typed ahead are dropped here, or an Enter struck earlier would count as the answer for a
  // volume not yet inserted.
  kit.w_flush_keys();
  const int previous = kit.selected();
  // The prompt's rows are its own from edge to edge: the lines of the run
  // screen would otherwise stand out beside it, cut off mid-word.
  const int id = kit.w_create(14, 0, 20, kit::kColumns - 1);
  // Without a window the prompt still runs: the text goes to whatever window is selected, and the
  // clean-up below is skipped because there is nothing to restore or delete.
  if (id == 0) {
    error_box(program, "Window error in new_disk.  Could cause mem probs, recommend quit");
  } else {
    kit.w_save_under(id);
    kit.w_select(id);
    if (kit.colour_display()) {
      const auto& entry = program.options.colours[kMountColours];
      kit.w_set_colours(id, entry[0], entry[3], entry[1], entry[2]);
    }
    kit.w_clear();
  }
  // The autoloader fetches the medium the prompt names.
  program.dos.drives().request_volume(drive, volume, kind == kNewVolume);
  const uint8_t normal = kit.colours().normal;
  if (program.frame.id_given) kit.w_print_at(5, 62, normal, "ID=%s", program.frame.id);
  if (kind == kNewVolume) {
    program.frame.help_context = 38;
    kit.w_print_center(1, normal, kit::format_text("Insert NEW archive diskette %d into drive %c.", volume, drive));
    kit.w_print_center(2, normal, kit::format_text("Label the diskette as volume %d", volume));
  } else {
    program.frame.help_context = 39;
    kit.w_print_center(1, normal, kit::format_text("Insert archive disk %d into drive %c.", volume, drive));
  }
  kit.w_print_center(3, normal, "Press Enter when ready, or ESC for other options");
  kit.w_print_center(5, uint8_t(normal | kBlink), "  Waiting  ");
  // Only Enter and Esc end the wait. Enter is taken at its word: the medium itself is checked by
  // the caller, which opens the label afterwards.
  int key = 0;
  while (key != kit::kKeyEnter && key != kit::kKeyEsc) key = kit.w_get_key();
  if (id != 0) {
    kit.w_restore_under(id);
    kit.w_delete(id);
  }
  kit.w_select(previous);
  return key == kit::kKeyEnter ? 0 : -1;
}

void show_cancelled(Program& program) {
  program.frame.help_context = 42;
  program.kit.w_message(kit::kCentre, kit::kCentre,
                        {"Archive processing has been canceled at users request.", " ",
                         "Since processing was termintated before completion, it is advisable",
                         "that you perform another archival as soon as possible to ensure that",
                         "your archival processing is completed.", " ",
                         "All files may not have been processed, therefore no files will be",
                         "removed from your hard disk at this time."});
  // The callers show this notice only while the state is nonzero, so clearing it keeps the notice
  // from coming up again for the same cancellation.
  program.archive.archive_state = 0;
}

// No one there: Enter at the first prompt for a volume (a shelf fetches
// it), 0; -1 (then Quit) at a further prompt for the same volume.
int answer_for_no_one(Program& program, int kind, int volume) {
  const char drive = program.options.arcdrive;
  program.dos.drives().request_volume(drive, volume, kind == kNewVolume);
  const std::string question = kind == kNewVolume
                                   ? kit::format_text("Insert NEW archive diskette %d into drive %c.", volume, drive)
                                   : kit::format_text("Insert archive disk %d into drive %c.", volume, drive);
  MediaState& m = program.media;
  // A successful mount sets unattended_volume back to 0. If volume 3 is asked for, the first
  // answer is Enter; if its label then cannot be opened and 3 is asked for again, the answer is
  // Quit. Without this memory the mount loops would go round forever with nobody there.
  const bool again = m.unattended_volume == volume;
  m.unattended_volume = volume;
  note_unattended_answer(program, question, again ? "Quit" : "Enter");
  return again ? -1 : 0;
}

}  // namespace

void note_volume_asked_for(Program& program, int volume) {
  archive::ArchiveRunState& run = program.archive;
  // Zero means that no volume has been asked for yet. Requests for 3, 4 and 5 leave first 3 and
  // last 5, and asking for 5 again changes nothing.
  if (run.first_volume == 0) run.first_volume = volume;
  run.last_volume = volume;
}

// Loops until there is an answer to return: 0 for Enter, -1 for giving up, or one of the two
// special results from the third menu choice. Any other choice, Continue included, goes round
// again and repeats both the prompt and the autoloader request.
int new_disk(Program& program, int kind, int volume) {
  archive::ArchiveRunState& run = program.archive;
  for (;;) {
    if (program.log.verbose)
      log_write(program, kLogEntry, "MOUNT:%d NEW:%s\n", volume, kind == kNewVolume ? "YES" : "NO");
    note_volume_asked_for(program, volume);

    const bool nobody = no_one_there(program);
    if ((nobody ? answer_for_no_one(program, kind, volume) : wait_for_volume(program, kind, volume)) == 0) {
      program.frame.io_error_seen = false;
      // The first accepted prompt only sets mounted_once, so three accepted prompts give a count
      // of 2. A repeated prompt for the same volume counts too.
      if (run.mounted_once) run.mounts++;
      run.mounted_once = true;
      return 0;
    }
    // The menu below needs someone to choose, so an unattended refusal returns at once.
    if (nobody) {
      if (kind == kNewVolume && program.frame.archiving_active && run.archive_state != 0) show_cancelled(program);
      return -1;
    }
    program.kit.w_flush_keys();
    const bool archiving = program.frame.archiving_active;
    kit::Lines text = {"Select desired action:"};
    if (archiving) {
      const bool safe = run.archive_state == 0;
      program.frame.help_context = safe ? 40 : 41;
      text.push_back(safe ? "(You may safely quit at this point)" : "(It is not reccommended that you quit)");
    }
    kit::Lines choices = {"Quit", "Continue"};
    // The third choice is offered only during archiving, and its meaning follows the kind of
    // volume; the test of choice 3 below relies on the same split.
    if (archiving) choices.push_back(kind == kNewVolume ? "Format Immediately" : "Start new disk");
    const int choice = program.kit.w_choice(kit::kCentre, kit::kCentre, text, choices, 2,
                                            kit::format_text("[  Waiting for disk #%d  ]", volume));
    if (choice == 3) {
      if (kind == kNewVolume) {
        // The writing mount clears this flag before each prompt and takes kFormatNow as consent to
        // go on to the format check.
        program.media.format_now = true;
        return kFormatNow;
      }
      // The writing mount answers this by setting lastdisk to 0 and choosing a volume afresh, so
      // it no longer continues on the last one.
      return kStartNewDisk;
    }
    if (choice == 1) {
      if (kind == kNewVolume && archiving && run.archive_state != 0) show_cancelled(program);
      return -1;
    }
  }
}

}  // namespace velm::media
