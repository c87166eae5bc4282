/*
 * Presents the restore work file as a scrolling list with tagging, sorting, printing and requests
 * to zoom or locate. list_work_file wraps the program's state in a WorkFileSource and hands it to
 * list_popup, which works through the ListSource overrides for rows, keys and help. Key handling
 * reports back in two ways: the KeyAnswer steers the list itself, while flags in the browser state
 * together with the result number tell the caller why browsing ended. The source also draws host
 * names outside the list box, so these are wiped separately once the popup returns.
 */
#include "restore/archived_list.hpp"

#include "frame/program.hpp"
#include "kit/kit.hpp"
#include "media/host_names.hpp"
#include "restore/list_browser.hpp"
#include "restore/list_rows.hpp"
#include "restore/work_file.hpp"

namespace velm::restore {
namespace {

constexpr int kHelpListing = 73;
constexpr int kHelpBrowsing = 24;
// Outside the restore activity the work file is listed only by the
// Delete records jobs.
constexpr int kHelpDeleteRecords = 62;
constexpr int kWorkFileWidth = 69;
// Text starts in column 2 after an eleven-character label, so 65 characters end in column 77.
constexpr std::size_t kHostLineWidth = 65;

// Adapts the work file to the list. Two modes shape its behaviour: list_mode turns tagging off,
// and browsing marks the restore activity, without which zoom, group switching and the host lines
// are unavailable.
class WorkFileSource : public ListSource {
 public:
  explicit WorkFileSource(Program& program) : program_(program) {}

  int count() override { return int(program_.restore.work.records); }
  int text_width() override { return kWorkFileWidth; }
  ListRow row(int item) override {
    ListRow row;
    row.text = format_list_row(program_, item, row.tagged);
    return row;
  }
  bool tag(int item, TagAction action) override {
    if (program_.frame.list_mode) return false;
    (void)RestTag(program_, item, action);  // the row is drawn again whatever it answers
    return true;
  }
  int help_context() override {
    // list_mode is tested first, so it decides the help page even while browsing is set.
    if (program_.frame.list_mode) return kHelpListing;
    return browsing() ? kHelpBrowsing : kHelpDeleteRecords;
  }
  void decorate(kit::Kit& kit) override {
    kit.w_put_string(0, 3, kit.colours().border, layout_heading(program_.browser.layout));
  }
  void show_current(int item) override {
    // With the smaller box no host lines are drawn.
    if (browsing() && !program_.browser.smaller_size) show_host_names(item);
  }

  // The host lines belong to the zoomed list: they go with it.
  void clear_host_names() {
    // -1 means nothing was drawn, which makes a second call do nothing.
    if (host_row_ < 0) return;
    kit::Kit& kit = program_.kit;
    // The lines lie outside the list box, so they are wiped through window 0, and the window
    // selected before is then selected again.
    const int selected = kit.selected();
    kit.w_select(0);
    kit.w_fill(host_row_, 0, host_row_ + 1, kit::kColumns - 1, program_.options.texture == 'Y' ? 176 : ' ',
               kit.colours().normal);
    kit.w_select(selected);
    host_row_ = -1;
  }

  // Keys that end the list set their request flag before answering end. The result is current + 1
  // because items count from 0 here but from 1 for the caller: the first record gives 1.
  KeyAnswer key(int key, int current, int& result) override {
    BrowserState& browser = program_.browser;
    switch (key) {
      case 'T':
      case 't': return tag_all(TagAction::tag, "Tagging all, please wait");
      case 'U':
      case 'u': return tag_all(TagAction::untag, "Now untagging all, please wait...");
      case 'O':
      case 'o':
      // Layouts run from 1 to kLayouts, and the remainder takes the last one back to 1.
      case kit::kKeyF6: browser.layout = browser.layout % kLayouts + 1; return KeyAnswer::redraw;
      case 'S':
      case 's':
      case kit::kKeyF7:
        if (browser.include_deleted) return KeyAnswer::ignored;
        // Leaving the sort choice with Esc changes no order, so the list needs no redraw.
        return SORTRESTLIST(program_) ? KeyAnswer::redraw : KeyAnswer::handled;
      case kit::kKeyF8:
        // Printing is offered while browsing or in list mode, but not in the Delete records jobs.
        if (!browsing() && !program_.frame.list_mode) return KeyAnswer::ignored;
        print_list(program_);
        return KeyAnswer::handled;
      case kit::kKeyF2:
        if (!browsing()) return KeyAnswer::ignored;
        browser.zoom_request = true;
        result = current + 1;
        return KeyAnswer::end;
      case kit::kKeyF5:
        if (browser.manual_selection || browser.include_deleted) return KeyAnswer::ignored;
        browser.locate_request = true;
        result = current + 1;
        return KeyAnswer::end;
      case kit::kKeyF9:
        if (!browsing()) return KeyAnswer::ignored;
        // A negative result cannot be mistaken for an item number, which starts at 1.
        result = kSwitchGroups;
        return KeyAnswer::end;
      case 'I':
      case 'i':
        if (!browsing()) return KeyAnswer::ignored;
        program_.kit.w_message_f("Interval is %d", program_.restore.work.interval);
        return KeyAnswer::handled;
      case kit::kKeyEnter: return KeyAnswer::ignored;
      default: return KeyAnswer::unknown;
    }
  }

 private:
  bool browsing() const { return program_.restore.work.browsing; }

  // The zoomed list has two free lines under its box: there the current
  // record's host names stand under the DOS ones it lists.
  void show_host_names(int item) {
    kit::Kit& kit = program_.kit;
    // The row is taken from the selected list window, so it must be read before window 0 is
    // selected below.
    const int row = kit.window_rect(kit.selected()).bottom + 1;
    store::FileIndexBuffer raw;
    RESTRETREC(program_, item, raw);
    const store::FILEINDX record = store::decode_file_index(raw.data());
    const auto read = media::decode_host_names(record.extra1, record.extra2, record.directory);
    // Host names that cannot be decoded count as empty: the two rows are still blanked, but no
    // text appears.
    const media::HostNames names = read.names.value_or(media::HostNames{});
    kit.w_select(0);
    const uint8_t attr = kit.colours().normal;
    // Both rows are cleared first, or the previous record's names would remain when this one has
    // none.
    kit.w_fill(row, 0, row + 1, kit::kColumns - 1, program_.options.texture == 'Y' ? 176 : ' ', attr);
    host_row_ = row;
    if (!names.file.empty())
      kit.w_put_string(row, 2, attr, "Host name: " + media::screen_name(names.file, kHostLineWidth));
    if (!names.directories.empty())
      kit.w_put_string(row + 1, 2, attr, "Host dir:  " + host_directory(record.directory, names.directories));
  }

  // Rebuilds the directory with host spellings. names runs parallel to the DOS components, and an
  // empty entry keeps the DOS one: for "C:\DATA\SUB" split into DATA and SUB, the names "" and
  // "Sub folder" give "C:\DATA\Sub folder\".
  static std::string host_directory(const std::string& dos_directory, const std::vector<std::string>& names) {
    const std::vector<std::string> components = media::dos_components(dos_directory);
    // Keeps everything up to the first backslash, such as "C:\". Without a backslash, npos + 1
    // wraps to 0 and the prefix is empty.
    std::string shown = dos_directory.substr(0, dos_directory.find('\\') + 1);
    for (std::size_t i = 0; i < components.size(); ++i)
      shown += (names[i].empty() ? components[i] : media::screen_name(names[i], kHostLineWidth)) + '\\';
    // The limit passed to screen_name concerns one component at a time, so the joined path is cut
    // again here.
    return shown.substr(0, kHostLineWidth);
  }

  // Refused in list mode, as tagging a single record is. The status box stays up while the records
  // are worked through and is closed before the list is shown from its start.
  KeyAnswer tag_all(TagAction action, const char* text) {
    if (program_.frame.list_mode) return KeyAnswer::ignored;
    kit::Kit& kit = program_.kit;
    const int status = kit.w_status(kit::kCentre, kit::kCentre, {text});
    tag_every_record(program_, action);
    kit.w_status_close(status);
    return KeyAnswer::home;
  }

  Program& program_;
  int host_row_ = -1;  // where the host lines stand, -1 when none are drawn
};

}  // namespace

// The source lives for one call, so host_row_ begins at -1 each time. The wipe must come after
// list_popup, since moving through the list draws the host lines anew; the popup's result is
// passed on unchanged.
int list_work_file(Program& program, std::string_view title, kit::Rect rect, std::span<const int> exit_keys) {
  WorkFileSource source(program);
  const int result = list_popup(program, source, title, rect, exit_keys);
  source.clear_host_names();
  return result;
}

}  // namespace velm::restore
