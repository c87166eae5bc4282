/*
 * Lets the user choose an element from a menu and edit its colour bytes on a grid of 8 backgrounds
 * by 16 foregrounds. The menu loop passes the chosen element's stored bytes by reference to the
 * picker, which edits copies and writes them back only on Enter; some elements are then loaded
 * into the kit at once. While keys are read, the marker's cell is the value being edited, and a
 * sample window is repainted after each key. Drawing goes to whichever window is selected, so the
 * code selects and restores windows around each step.
 */
#include "setup/colours.hpp"

#include <array>
#include <string>

#include "frame/colours.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "kit/keys.hpp"
#include "kit/kit.hpp"

namespace velm::setup {

// --- the colour set-up --------------------------------------------------------------

namespace {

// The picker's state: four settings (normal, reverse, highlight, border),
// the one being edited and the marker's cell.
struct Picker {
  Program& program;
  int box_top = 0, box_left = 0;
  int sample = 0;
  // One byte per setting: the foreground in the low four bits, the background in the three above
  // them.
  std::array<uint8_t, 4> colours{};
  int settings = 4;
  int label_offset = 0;  // d: 4 without the border label
  int current = 0;
  int b = 0, f = 0;      // background and foreground of the marker's cell
  // Where the marker was last drawn; -1 means there is nothing to erase yet.
  int drawn_b = -1, drawn_f = -1;

  kit::Kit& kit() { return program.kit; }

  // Splits the current byte into a grid cell: 0x1E gives b = 1, f = 14. The top bit is dropped, so
  // 0x9E lands on the same cell and is stored back as 0x1E.
  void take_marker() {
    b = (colours[std::size_t(current)] >> 4) & 7;
    f = colours[std::size_t(current)] & 15;
  }

  // Cells lie two rows and three columns apart, which leaves room for the marker's frame around
  // each "Aa".
  void draw_grid() {
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg) kit().w_put_string(2 * bg + 4, 3 * fg + 3, uint8_t(bg * 16 + fg), "Aa");
  }

  void draw_labels(bool all_plain) {
    const uint8_t normal = kit().colours().normal, reverse = kit().colours().reverse;
    const int d = label_offset;
    if (all_plain) {
      kit().w_put_string(2, d + 9, normal, "Normal  Reverse  Highlight");
      if (settings == 4) kit().w_put_string(2, 37, normal, "Border");
    }
    static constexpr const char* kLabels[] = {"Normal", "Reverse", "Highlight", "Border"};
    // These must match the starts of the words in the string above: Reverse begins 8 characters
    // after Normal, Highlight 17.
    const int columns[] = {d + 9, d + 17, d + 26, 37};
    kit().w_put_string(2, columns[current], reverse, kLabels[current]);
  }

  // For b = 1, f = 14 the frame starts at row 5, column 44, around the "Aa" at row 6, column 45.
  // Neighbouring frames share an edge, so the old one has to be erased before the new one is
  // drawn.
  void draw_marker() {
    const uint8_t normal = kit().colours().normal;
    if (drawn_b >= 0) {
      const int row = 2 * drawn_b + 3, column = 3 * drawn_f + 2;
      kit().w_put_string(row, column, normal, "    ");
      kit().w_put_string(row + 2, column, normal, "    ");
      kit().w_put_string(row + 1, column, normal, " ");
      kit().w_put_string(row + 1, column + 3, normal, " ");
    }
    const int row = 2 * b + 3, column = 3 * f + 2;
    kit().w_put_string(row, column, normal, "\xDA\xC4\xC4\xBF");
    kit().w_put_string(row + 1, column, normal, "\xB3");
    kit().w_put_string(row + 1, column + 3, normal, "\xB3");
    kit().w_put_string(row + 2, column, normal, "\xC0\xC4\xC4\xD9");
    drawn_b = b;
    drawn_f = f;
  }

  // The marker's cell is stored before current moves on, and the marker then jumps to the next
  // setting's own colours. After the last setting it wraps to the first.
  void next_setting() {
    colours[std::size_t(current)] = uint8_t(b * 16 + f);
    current = (current + 1) % settings;
    draw_labels(true);
    take_marker();
  }

  // Enter 1, Esc 0.
  int run() {
    for (;;) {
      // Stored on every pass, so the sample shows the latest move and Enter needs no further step.
      colours[std::size_t(current)] = uint8_t(b * 16 + f);
      draw_marker();
      kit().w_set_colours(sample, colours[0], colours[1], colours[2], colours[3]);
      show_colour_sample(program, sample);
      switch (kit().w_get_key()) {
        case kit::kKeyEnter: return 1;
        case kit::kKeyEsc: return 0;
        case kit::kKeyDown: b = (b + 1) % 8; break;
        // Adding 7 steps back by one without going negative: 0 becomes 7. Left does the same with
        // 15.
        case kit::kKeyUp: b = (b + 7) % 8; break;
        case kit::kKeyRight: f = (f + 1) % 16; break;
        case kit::kKeyLeft: f = (f + 15) % 16; break;
        case ' ': next_setting(); break;
        default: kit().w_flush_keys(true);
      }
    }
  }
};

// Numbering starts at 1 because the menu's 0 means it was left without a choice.
enum SetupItem { kMenus = 1, kPopUps, kUserInput, kMain, kCopyright, kDiskStatistics, kDiskMounts, kThermometers,
                 kDefaultColours, kHelpColoursItem, kTexture, kExitToMain };

// The entry each picker item edits, its title and the kit target it is
// loaded into at once when accepted (none: read when its window is made).
struct PickerItem {
  int item;
  int entry;
  const char* title;
  int target;
  bool loaded;
};

constexpr PickerItem kPickerItems[] = {
    {kMenus, 3, "Set menu colors", kit::kStyleMenu, true},
    {kPopUps, 4, "Pop-Up Colors", kit::kStylePopup, true},
    {kUserInput, 5, "User input forms", kit::kStyleForm, true},
    {kMain, 0, "Set Main/Archive/Restore window colors", 0, true},
    {kCopyright, 1, "Copyright message", 1, true},
    {kDiskStatistics, kStatisticsColours, "Disk Statistics", 0, false},
    {kDiskMounts, kMountColours, "Disk Mounts", 0, false},
    {kThermometers, kThermometerColours, "Thermometers", 0, false},
    {kHelpColoursItem, kHelpColours, "Help Colors", 0, false},
};

// The stored order is normal, highlight, border, reverse, unlike the picker's, hence the shuffled
// indexes. The references point into the options record, so accepting changes it directly.
void pick_entry(Program& program, const PickerItem& item) {
  store::ColourEntry& e = program.options.colours[std::size_t(item.entry)];
  if (pick_colours(program, item.title, e[0], e[3], e[1], &e[2]) == 1 && item.loaded)
    load_colour_entry(program, item.entry, item.target);
}

void ask_texture(Program& program) {
  // Any result other than 1 counts as No.
  const bool textured =
      program.kit.w_choice(kit::kCentre, kit::kCentre, {"Use a textured background?"}, {"Yes", "No"}, 1) == 1;
  program.options.texture = textured ? 'Y' : 'N';
  program.kit.set_shadows(textured);
  if (!textured) return;
  draw_background(program);
  set_screen_title(program, "Customize colors");
}

const std::vector<kit::MenuItem>& setup_menu() {
  static const std::vector<kit::MenuItem> items = {
      {"Menus", kMenus, nullptr, "Change all Menu colors"},
      {"Pop-Ups", kPopUps, nullptr, "Pop-up file selection, general messages, etc"},
      {"User input", kUserInput, nullptr, "All forms where user input is needed. Ex.  Setup"},
      {"Archive/Restore/Main", kMain, nullptr, "Main background, archive and restore screen"},
      {"Copyright Message", kCopyright, nullptr, "Copyright message on mains screen"},
      {"Disk statistics", kDiskStatistics, nullptr, "Displays free, used, total space"},
      {"disK mounts", kDiskMounts, nullptr, "All disk mount prompts"},
      {"Thermometers", kThermometers, nullptr, "Thermometers measuring archive/restore progress"},
      {"deFault colors", kDefaultColours, nullptr, "Restore default colors"},
      {"Help Colors", kHelpColoursItem, nullptr, "Colors on help screens"},
      {"teXtured Background", kTexture, nullptr, "Select whether you want a textured (\xF8) background"},
      {"Exit to main", kExitToMain, nullptr, "Return to the main menu"},
  };
  return items;
}

}  // namespace

int colour_setup(Program& program) {
  draw_background(program);
  set_title_line(program, "Customize colors");
  int remembered = 1;
  for (;;) {
    const int chosen = program.kit.w_colour_pick(3, 11, setup_menu(), remembered, " Select Colors");
    if (chosen == 0 || chosen == kExitToMain) return 0;
    // The menu reopens on the element last chosen.
    remembered = chosen;
    if (chosen == kDefaultColours) {
      load_colours(program, 1);
      return 0;
    }
    if (chosen == kTexture) {
      ask_texture(program);
      continue;
    }
    // The texture, default and exit choices have no row in this table and are dealt with above.
    for (const PickerItem& item : kPickerItems)
      if (item.item == chosen) pick_entry(program, item);
  }
}

int pick_colours(Program& program, std::string_view title, uint8_t& normal, uint8_t& reverse, uint8_t& highlight,
                 uint8_t* border) {
  kit::Kit& kit = program.kit;
  Picker picker{program};
  picker.box_top = (kit::kRows - 20) / 2;
  picker.box_left = (kit::kColumns - 66) / 2;
  kit.w_open_box(picker.box_top, picker.box_left, picker.box_top + 20, picker.box_left + 66, title,
                 kit::kStylePopup);
  const bool cursor_was_visible = kit.cursor_visible();
  kit.w_cursor_hide();
  const int box = kit.selected();
  picker.sample = kit.w_create(picker.box_top + 4, picker.box_left + 52, picker.box_top + 14, picker.box_left + 64);
  kit.w_select(box);
  kit.w_print_center(1, kit.colours().normal, "Use SpaceBar to move setting, Cursor Keys to adjust color");
  kit.w_print_center(20, kit.colours().highlight, " Press \x11\xC4\xD9 to Set, Esc to Quit ");
  // Without a border the fourth byte repeats normal, so the sample still gets four values; it is
  // not handed back.
  picker.colours = {normal, reverse, highlight, border ? *border : normal};
  picker.settings = border ? 4 : 3;
  picker.label_offset = border ? 0 : 4;
  picker.draw_grid();
  picker.draw_labels(true);
  // Must come before run(), whose first act is to store the marker's cell: with b and f still 0 it
  // would overwrite the normal colour with 0.
  picker.take_marker();
  const int result = picker.run();
  kit.w_select(box);
  kit.w_close_box();
  if (picker.sample) kit.w_delete(picker.sample);
  if (cursor_was_visible) kit.w_cursor_show();
  if (result == 1) {
    normal = picker.colours[0];
    reverse = picker.colours[1];
    highlight = picker.colours[2];
    if (border) *border = picker.colours[3];
  }
  return result;
}

void show_colour_sample(Program& program, int window) {
  kit::Kit& kit = program.kit;
  const int previous = kit.selected();
  kit.w_select(window);
  kit.w_clear();
  kit.w_frame();
  // Read after the sample is selected, so these are the colours run() has just given that window.
  const kit::ColourSet colours = kit.colours();
  kit.w_put_string(2, 3, colours.normal, "Normal");
  kit.w_put_string(4, 3, colours.reverse, "Reverse");
  kit.w_put_string(6, 2, colours.highlight, "Highlight");
  kit.w_print_hot(8, 2, "Selection", colours.normal, colours.highlight);
  // The picker draws its marker in the selected window, so its box must be selected again before
  // the next key.
  kit.w_select(previous);
}

}  // namespace velm::setup
