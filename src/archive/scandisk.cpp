/*
 * Lets the user browse one directory at a time and tag files or whole trees for archiving.
 * SCANDISK builds a ManualSelection whose run() loops: scan reads and sorts the directory, then
 * the popup either calls back into the class to tag, untag, sort or view, or returns a result that
 * ends the browse or moves to another directory or drive. Tagged files collect in
 * program.archive.pr_array and tagged directories in dirs_, both by full path, so tags outlast a
 * change of directory. manual_archiving repeats this selection with the group choice and the
 * archive run.
 */
#include "archive/scandisk.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "archive/archive_run.hpp"
#include "archive/descriptions.hpp"
#include "archive/dir_walk.hpp"
#include "archive/drive_statistics.hpp"
#include "archive/host_checks.hpp"
#include "archive/index_save.hpp"
#include "archive/item_list.hpp"
#include "archive/selection.hpp"
#include "frame/paths.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"
#include "store/groups.hpp"
#include "viewer/viewer.hpp"

namespace velm::archive {

namespace {

constexpr std::size_t kMaxListed = 1501;
// Stays below kPrArraySize, 1505.
constexpr int kMaxTagged = 1500;
constexpr int kDepths = 20;
constexpr uint16_t kListAttributes =
    platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrDirectory;
constexpr int kHelpDriveLetter = 49;
constexpr int kHelpDirectoryTag = 50;
constexpr int kHelpSortOrder = 51;
constexpr kit::Rect kListBox{2, 1, 22, 51};
constexpr std::array<int, 3> kExitKeys = {kit::kKeyEsc, kit::kKeyF10, kit::kKeyF4};
// The order follows kExitKeys; run() takes any other result as the 1-based number of an item.
enum BrowserEnd { kEndEsc = 0, kEndF10 = -1, kEndF4 = -2 };

const std::array<kit::MenuItem, 4> kSortMenu = {{
    {"Date descending  ", kDateDescending},
    {"Name ascending  ", kNameAscending},
    {"Size descending  ", kSizeDescending},
    {"Extension", kExtension},
}};

bool is_directory(const FxEntry& e) { return e.attribute & platform::kAttrDirectory; }
bool is_heading(const FxEntry& e) { return e.name.find('<') != std::string::npos; }

// Works on a copy of the directory, so the caller's path keeps its form. Tags are found by exact
// text, so every path compared with them is built here.
std::string joined(std::string directory, const std::string& name) {
  add_backslash(directory);
  return directory + name;
}

// Items are numbered from 1 and stand for fx_[item - 1] and display_[item - 1], so the two vectors
// must keep the same order.
class ManualSelection {
 public:
  explicit ManualSelection(Program& program) : program_(program), checks_(program) {}
  int run();

 private:
  // An untagged directory keeps its node with the flag cleared, so a path is entered at most once.
  struct DirsNode {
    std::string path;
    bool tagged = false;
  };

  void scan();
  bool COPYDATA(const FoundEntry& found);
  void MAKEFX();
  int ARCTAG(int item);
  void untag_entry(int item);
  int add_to_pr(const std::string& directory, const FoundEntry& found, bool walking);
  void remove_from_pr(const std::string& directory, const FoundEntry& found);
  void walk_tagged_dir(int item, bool untag);
  void change_sort_order();
  void enter_directory(int item);
  void change_drive();
  bool leave();
  void view(int item);
  void toggle_reset();
  ItemActions actions();

  // The root is depth 1; deeper directories than the positions hold share the last.
  int depth() const {
    const auto levels =
        std::count(listing_.begin(), listing_.end(), '\\') + (listing_.ends_with('\\') ? 0 : 1);
    return int(std::min<std::ptrdiff_t>(levels, kDepths - 1));
  }
  bool in_pr(const std::string& full) const;
  DirsNode* dirs_node(const std::string& path);
  FoundEntry found_of(const FxEntry& e) const { return {e.attribute, e.ftime, e.fdate, e.fsize, e.name}; }

  Program& program_;
  HostChecks checks_;
  DriveStatistics panel_;
  std::vector<FxEntry> fx_;
  std::vector<Item> display_;
  std::vector<DirsNode> dirs_;
  // The zero-based line last left at each depth, kept by depth and not by path; the popup starts
  // there when that depth is listed again.
  std::array<int, kDepths> depth_positions_{};
  std::string listing_;
  uint64_t byte_total_ = 0;
  bool list_full_ = false;
};

bool ManualSelection::in_pr(const std::string& full) const {
  return std::any_of(program_.archive.pr_array.begin(), program_.archive.pr_array.end(),
                     [&](const PROCESS& r) { return name_of(r) == full; });
}

ManualSelection::DirsNode* ManualSelection::dirs_node(const std::string& path) {
  auto it = std::find_if(dirs_.begin(), dirs_.end(), [&](const DirsNode& n) { return n.path == path; });
  return it == dirs_.end() ? nullptr : &*it;
}

// False stops the scan. The tag is worked out anew for every entry, from the PR array for files
// and from dirs_ for directories, which is how tags reappear when a directory is listed again.
bool ManualSelection::COPYDATA(const FoundEntry& found) {
  if (fx_.size() >= kMaxListed) {
    // More entries than the list holds: the first ones are shown, not the end of the program.
    if (!list_full_) error_box(program_, "COPYDATA:  Maximum amount of files met.");
    list_full_ = true;
    return false;
  }
  FxEntry e{uint8_t(found.attribute), found.ftime, found.fdate, found.fsize, found.name, false};
  // The leading space sorts these two ahead of names that begin with a letter or digit, and
  // enter_directory compares against the same text.
  if (e.name == ".") e.name = " <ROOT>";
  if (e.name == "..") e.name = " <PARENT>";
  const std::string full = joined(listing_, found.name);
  const DirsNode* node = dirs_node(full);
  e.tagged = in_pr(full) || (node && node->tagged);
  fx_.push_back(e);
  byte_total_ += e.fsize;
  return true;
}

void ManualSelection::MAKEFX() {
  display_.clear();
  for (const FxEntry& e : fx_) display_.push_back({e.tagged, display_line(e)});
}

void ManualSelection::scan() {
  byte_total_ = 0;
  fx_.clear();
  list_full_ = false;
  std::string normal;
  // One spelling of the path matters here, because tags are looked up by it; if DOS cannot resolve
  // it, the old text stays.
  if (program_.dos.full_path(listing_, normal) == 0) listing_ = normal;
  program_.archive.descriptions_file = false;
  kit::Kit& kit = program_.kit;
  const int status = kit.w_status(kit::kCentre, 10, {"Now gathering file information."});
  FoundEntry found;
  const int first = find_first(program_, joined(listing_, "*.*"), kListAttributes, found);
  // A directory that cannot be read (gone, or closed to us) still leads out.
  if (first != 0 && listing_.size() > 3) fx_.push_back({platform::kAttrDirectory, 0, 0, 0, " <ROOT>", false});
  for (int e = first; e == 0; e = find_next(program_, found)) {
    if (program_.options.descript4 == 'Y' && found.name == "DESCRIPT.ION")
      program_.archive.descriptions_file = true;
    if (!COPYDATA(found)) break;
  }
  show_directory_totals(program_, panel_, int(fx_.size()), byte_total_);
  // Each scan returns to date order; an order picked from the menu lasts until the next scan.
  std::stable_sort(fx_.begin(), fx_.end(),
                   [](const FxEntry& a, const FxEntry& b) { return fx_before(kDateDescending, a, b); });
  MAKEFX();
  kit.w_status_close(status);
}

// Returns 1 for a file already in the list, 0 for a file added, a directory or a name passed over,
// and -1 for a file not taken. ARCTAG drops the tag on a negative result; the tree walk carries on
// unless the list is full.
int ManualSelection::add_to_pr(const std::string& directory, const FoundEntry& found, bool walking) {
  if (found.fsize == 0 && found.ftime == 0) return -1;  // a placeholder of an archived file
  if (found.name.empty() || found.name[0] == '<' || found.name[0] == '.') return 0;
  const std::string full = joined(directory, found.name);
  if (found.attribute & platform::kAttrDirectory) {
    if (!dirs_node(full)) dirs_.push_back({full, true});
    return 0;
  }
  if (in_pr(full)) return 1;
  ArchiveRunState& run = program_.archive;
  if (run.count >= kMaxTagged) {
    error_box(program_, "Maximum amount of files tagged");
    return -1;
  }
  const std::string refusal = checks_.file_refusal(full, found.fsize);
  // In a tree walk a refusal is logged, so that one box per file does not hold up the walk.
  if (!refusal.empty()) {
    if (walking)
      log_skipped(program_, full, refusal);
    else
      error_box(program_, "Cannot archive %s: %s", full.c_str(), refusal.c_str());
    return -1;
  }
  std::string description;
  if (run.descriptions_wanted) ask_description(program_, full, description);
  PROCESS record;
  // The description is cut to length, but a path too long for the name field still fails here and
  // the file is not taken.
  if (!make_process(record, full, found.fsize, found.fdate, found.ftime, uint8_t(found.attribute),
                    description.substr(0, kDescriptionLength)) ||
      !add_to_selection(program_, record))
    return -1;
  show_drive_statistics(program_, panel_, kTagged, found.fsize);
  return 0;
}

void ManualSelection::remove_from_pr(const std::string& directory, const FoundEntry& found) {
  const std::string full = joined(directory, found.name);
  if (found.attribute & platform::kAttrDirectory) {
    if (DirsNode* node = dirs_node(full)) node->tagged = false;
    return;
  }
  auto& pr = program_.archive.pr_array;
  auto it = std::find_if(pr.begin(), pr.end(), [&](const PROCESS& r) { return name_of(r) == full; });
  if (it == pr.end()) return;
  pr.erase(it);
  // count must match the vector: the limit test in add_to_pr and the question in leave() both read
  // it.
  program_.archive.count = int(pr.size());
  show_drive_statistics(program_, panel_, kUntagged, found.fsize);
}

void ManualSelection::walk_tagged_dir(int item, bool untag) {
  DirWalk walk(program_, checks_);
  if (!walk.set_start(joined(listing_, fx_[std::size_t(item - 1)].name))) return;
  std::string directory;
  // The first call starts the walk and later ones ask for the next directory, until a non-zero
  // result; the inner loop empties each directory before going on.
  for (int operation = kWalkStart; walk.dir_walk(operation, 0, directory) == 0; operation = kWalkNext) {
    FoundEntry found;
    while (walk.next_dir_entry(found) == 0) {
      if (untag) {
        remove_from_pr(directory, found);
        continue;
      }
      // A full list stops the walk: the message is not worth repeating for every file left.
      if (add_to_pr(directory, found, true) < 0 && program_.archive.count >= kMaxTagged) return;
    }
  }
}

int ManualSelection::ARCTAG(int item) {
  FxEntry& e = fx_[std::size_t(item - 1)];
  if (is_heading(e)) return -1;
  // Set at once and withdrawn on each path that returns a negative result.
  e.tagged = true;
  if (!is_directory(e)) {
    const int result = add_to_pr(listing_, found_of(e), false);
    if (result < 0) e.tagged = false;
    return result;
  }
  const std::string full = joined(listing_, e.name);
  program_.frame.help_context = kHelpDirectoryTag;
  const int answer = program_.kit.w_choice(
      kit::kCentre, kit::kCentre,
      {kit::format_text("%s is marked.  Process all files within it? (Y/N)", full.c_str())}, {"Yes", "No"},
      1);
  // The directory is checked only after a Yes, and -2 tells a declined question from a refused
  // directory, -1.
  const std::string refusal = answer == 1 ? checks_.directory_refusal(full) : std::string();
  if (answer != 1 || !refusal.empty()) {
    if (!refusal.empty()) error_box(program_, "Cannot archive %s: %s", full.c_str(), refusal.c_str());
    e.tagged = false;
    return answer != 1 ? -2 : -1;
  }
  if (DirsNode* node = dirs_node(full))
    node->tagged = true;
  else
    dirs_.push_back({full, true});
  walk_tagged_dir(item, false);
  return 0;
}

void ManualSelection::untag_entry(int item) {
  FxEntry& e = fx_[std::size_t(item - 1)];
  e.tagged = false;
  if (!is_directory(e)) {
    remove_from_pr(listing_, found_of(e));
    return;
  }
  const std::string full = joined(listing_, e.name);
  for (DirsNode& node : dirs_)
    if (node.path == full) node.tagged = false;
  // Removes files by walking the tree on disk again, so files tagged one by one inside it lose
  // their tags too.
  walk_tagged_dir(item, true);
}

void ManualSelection::change_sort_order() {
  program_.frame.help_context = kHelpSortOrder;
  const int order = program_.kit.w_menu(8, 17, kSortMenu, 1, "Change Sort order");
  if (order == 0) return;
  // Stable, so entries that compare equal keep the order they had, such as date order among files
  // of the same size.
  std::stable_sort(fx_.begin(), fx_.end(),
                   [order](const FxEntry& a, const FxEntry& b) { return fx_before(order, a, b); });
  MAKEFX();
}

void ManualSelection::view(int item) {
  const FxEntry& e = fx_[std::size_t(item - 1)];
  viewer::ZORVVIEW(program_, {e.attribute, e.ftime, e.fdate, e.fsize, e.name});
}

void ManualSelection::toggle_reset() {
  char& reset = program_.run.reset_backup;
  reset = reset == 'Y' ? 'N' : 'Y';
  kit::Kit& kit = program_.kit;
  const int status =
      kit.w_status(kit::kCentre, kit::kCentre,
                   {reset == 'Y' ? "Reset archive attribute ON" : "Reset archive attribute OFF"});
  kit.w_delay(1500);
  kit.w_status_close(status);
}

ItemActions ManualSelection::actions() {
  // The callbacks hold `this`, so the object must outlive them; run() keeps them as a local.
  ItemActions a;
  a.tag = [this](int item) { return ARCTAG(item) >= 0; };
  a.untag = [this](int item) { untag_entry(item); };
  a.sort = [this] { change_sort_order(); };
  a.view = [this](int item) { view(item); };
  a.expiration = [this] { ask_expiration_date(program_); };
  a.toggle_reset = [this] { toggle_reset(); };
  a.toggle_option = [this] { program_.archive.descriptions_wanted = !program_.archive.descriptions_wanted; };
  a.option = [this] { return std::string(program_.archive.descriptions_wanted ? "On " : "Off"); };
  return a;
}

void ManualSelection::enter_directory(int item) {
  depth_positions_[std::size_t(depth())] = item - 1;
  const std::string name = fx_[std::size_t(item - 1)].name;
  platform::Dos& dos = program_.dos;
  std::string target;
  if (name == " <PARENT>") {
    target = joined(listing_, "..");
  } else if (name == " <ROOT>") {
    // A jump to the root forgets the remembered lines, the root's own included, so it opens at the
    // top.
    std::fill(depth_positions_.begin() + 1, depth_positions_.end(), 0);
    target = listing_.substr(0, 3);
  } else {
    target = joined(listing_, name);
    const std::string refusal = checks_.directory_refusal(target);
    if (!refusal.empty()) {
      play_tune(program_, 1);
      error_box(program_, "Cannot enter %s", target.c_str());
      return;
    }
  }
  if (dos.change_directory(target) != 0) {
    play_tune(program_, 1);
    error_box(program_, "Cannot enter %s", target.c_str());
    return;
  }
  // Read back from DOS, so a target such as C:\DOCS\MEMO\.. becomes C:\DOCS.
  listing_ = current_directory(dos, dos.current_drive());
}

void ManualSelection::change_drive() {
  program_.frame.help_context = kHelpDriveLetter;
  kit::Kit& kit = program_.kit;
  for (;;) {
    const int key = kit.w_char_prompt(12, 5, "Enter new drive letter");
    if (key == kit::kKeyEsc) return;
    // Clearing bit 0x20 makes 'd' into 'D'; keys outside 1 to 127 become 0 and fail the letter
    // test.
    const char letter = char(key > 0 && key < 128 ? key & ~0x20 : 0);
    if (letter >= 'A' && letter <= 'Z' && drive_valid(program_.dos, letter)) {
      program_.dos.set_current_drive(letter - 'A');
      listing_ = current_directory(program_.dos, letter - 'A');
      show_drive_statistics(program_, panel_, kMeasure);
      return;
    }
    kit.w_message(12, 5, {"Invalid drive entered"});
  }
}

bool ManualSelection::leave() {
  if (program_.archive.count > 0 &&
      program_.kit.w_choice(kit::kCentre, kit::kCentre,
                            {"You have files tagged for archvial.  Are you sure you want to quit?"},
                            {"Yes", "No"}, 1) != 1)
    return false;
  // Leaving drops the tags, whereas F10 in run() keeps the PR array for the archive run.
  free_pr_array(program_);
  dirs_.clear();
  remove_drive_statistics(program_, panel_);
  program_.kit.w_select(0);
  program_.kit.w_clear();
  return true;
}

int ManualSelection::run() {
  platform::Dos& dos = program_.dos;
  listing_ = current_directory(dos, dos.current_drive());
  free_pr_array(program_);
  kit::Kit& kit = program_.kit;
  kit.w_select(0);
  kit.w_clear();
  set_screen_title(program_, "Select files for archival");
  show_drive_statistics(program_, panel_, kMeasure);
  const ItemActions browser_actions = actions();
  for (;;) {
    scan();
    const int start = depth_positions_[std::size_t(depth())];
    const int result = list_popup(program_, display_, listing_, kListBox, kExitKeys, browser_actions, start);
    if (result == kEndEsc) {
      if (leave()) return kScandiskLeft;
    } else if (result == kEndF4) {
      change_drive();
    } else if (result == kEndF10) {
      // Only the directory tags go; their files already stand in the PR array.
      dirs_.clear();
      remove_drive_statistics(program_, panel_);
      kit.w_select(0);
      kit.w_clear();
      return kScandiskAccepted;
    } else {
      enter_directory(result);
    }
  }
}

}  // namespace

bool fx_before(int order, const FxEntry& a, const FxEntry& b) {
  if (is_directory(a) != is_directory(b)) return is_directory(a);
  if (order == kExtension) {
    const std::size_t da = a.name.find('.'), db = b.name.find('.');
    // Names without a dot come first, then the rest by extension and, within one extension, by
    // name. Directories follow this too; in the other orders they go by name alone.
    if ((da == std::string::npos) != (db == std::string::npos)) return da == std::string::npos;
    const std::string ea = da == std::string::npos ? "" : a.name.substr(da);
    const std::string eb = db == std::string::npos ? "" : b.name.substr(db);
    return ea != eb ? ea < eb : a.name < b.name;
  }
  if (is_directory(a) || order == kNameAscending) return a.name < b.name;
  // DOS packs year, month and day from the top bit down, so plain numbers compare in time order:
  // fdate 5730 is later than 5535 and is listed first. The time settles equal days.
  if (order == kDateDescending) return a.fdate != b.fdate ? a.fdate > b.fdate : a.ftime > b.ftime;
  return a.fsize > b.fsize;  // sizes compare unsigned: a file past 2 GiB is large, not small
}

std::string display_line(const FxEntry& e) {
  std::string date, time;
  format_dos_datetime(e.fdate, e.ftime, date, time);
  if (is_directory(e))
    return kit::format_text("%-13s  %-8s  %-8s <DIR>", e.name.c_str(), date.c_str(), time.c_str());
  return kit::format_text("%-13s  %-8s  %-8s %7lu", e.name.c_str(), date.c_str(), time.c_str(),
                          static_cast<unsigned long>(e.fsize));
}

int SCANDISK(Program& program) {
  ManualSelection selection(program);
  return selection.run();
}

void manual_archiving(Program& program, const std::string& program_path) {
  for (;;) {
    program.frame.diskscan_mode = false;
    // kScandiskLeft is -5 and kScandiskAccepted -1, so only leaving falls below and ends the loop.
    if (SCANDISK(program) < kScandiskAccepted) break;
    // Backing out of the group choice returns to browsing, where run() starts by freeing the PR
    // array, so the files must be tagged again.
    if (store::choose_group(program, store::kArchiveGroups) == -1) continue;
    if (archive_run(program, program_path) == -1) break;
  }
  // Both ways out of the loop reach this call, also when no run took place.
  ZorvSavI(program, program_path);
}

}  // namespace velm::archive
