// The help texts held to the screens they describe: each link leads to a
// panel that exists, a numbered link is named by the heading of the panel
// it leads to, every panel fits its window, and a panel names only keys its
// screen answers to (help/screen-keys.list keeps them beside the texts).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "help/help.hpp"

namespace velm::help {
namespace {

namespace fs = std::filesystem;
using Keys = std::set<std::string>;

struct Panel {
  std::string file;
  Links links;
  std::vector<std::string> shown;  // the display lines; '.' notes take no row

  // The first highlighted words of the first line shown.
  std::string heading() const {
    if (shown.empty()) return {};
    const std::string& line = shown.front();
    const auto start = line.find('%');
    const auto end = line.find('+', start);
    return start == std::string::npos || end == std::string::npos ? ""
                                                                  : line.substr(start + 1, end - start - 1);
  }
};

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::map<int, Panel> read_panels() {
  static const std::regex kName(R"((\d{3})-.*\.txt)");
  std::map<int, Panel> panels;
  for (const auto& entry : fs::directory_iterator(VELM_HELP_SOURCES)) {
    std::smatch name;
    const std::string file = entry.path().filename().string();
    if (!std::regex_match(file, name, kName)) continue;
    const std::vector<std::string> lines = lines_of(entry.path());
    Panel panel{file, parse_link_line(lines.empty() ? "" : lines.front()), {}};
    for (std::size_t i = 1; i < lines.size(); ++i)
      if (lines[i].empty() || lines[i][0] != '.') panel.shown.push_back(lines[i]);
    panels[std::stoi(name[1])] = panel;
  }
  return panels;
}

// Panel number -> keys, with the keys of the '*' row added to every panel.
std::map<int, Keys> read_screen_keys() {
  std::map<int, Keys> table;
  Keys everywhere;
  for (const std::string& line : lines_of(fs::path(VELM_HELP_SOURCES) / "screen-keys.list")) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string panel, key;
    words >> panel;
    Keys& keys = panel == "*" ? everywhere : table[std::stoi(panel)];
    while (words >> key) keys.insert(key);
  }
  for (auto& [panel, keys] : table) keys.insert(everywhere.begin(), everywhere.end());
  return table;
}

// Keys a display line names: the names of keys wherever they stand, and a
// single highlighted letter ("%T+").
Keys named_keys(const std::string& line) {
  static const Keys kKeyNames = {"F1",   "F2",   "F3",   "F4",  "F5",    "F6",    "F7",
                                 "F8",   "F9",   "F10",  "Esc", "Enter", "Space", "Tab",
                                 "PgUp", "PgDn", "Home", "End", "Alt",   "Alt-F2"};
  static const std::regex kWord(R"([A-Za-z0-9]+(-[A-Za-z0-9]+)*)");
  static const std::regex kLetter(R"(%([A-Za-z])\+)");
  Keys keys;
  for (std::sregex_iterator it(line.begin(), line.end(), kWord), end; it != end; ++it)
    if (kKeyNames.count(it->str())) keys.insert(it->str());
  for (std::sregex_iterator it(line.begin(), line.end(), kLetter), end; it != end; ++it)
    keys.insert(std::string(1, char(std::toupper((*it)[1].str()[0]))));
  return keys;
}

std::string trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(HelpPanels, LinksLeadToPanelsThatExistAndNumberedLinksNameTheHeadingTheyLeadTo) {
  static const std::regex kNumbered(R"(%([1-9])\+([^%]*))");
  const std::map<int, Panel> panels = read_panels();
  ASSERT_TRUE(panels.count(0));
  for (const auto& [number, panel] : panels) {
    std::vector<int> links = {panel.links.enter, panel.links.page_up};
    links.insert(links.end(), std::begin(panel.links.keys), std::end(panel.links.keys));
    for (int link : links)
      EXPECT_TRUE(link < 0 || panels.count(link)) << panel.file << " links to panel " << link;

    std::set<int> named;
    for (const std::string& line : panel.shown)
      for (std::sregex_iterator it(line.begin(), line.end(), kNumbered), end; it != end; ++it) {
        const int key = std::stoi((*it)[1]);
        named.insert(key);
        const int link = panel.links.keys[key - 1];
        ASSERT_GE(link, 0) << panel.file << ": key " << key << " leads nowhere";
        if (!panels.count(link)) continue;
        EXPECT_EQ(trimmed((*it)[2]), panels.at(link).heading()) << panel.file << ": key " << key;
      }
    for (int key = 1; key <= 9; ++key)
      EXPECT_TRUE(panel.links.keys[key - 1] < 0 || named.count(key))
          << panel.file << ": key " << key << " unnamed";
    EXPECT_LT(panel.links.keys[9], 0) << panel.file << ": no key reaches a tenth link";
  }
}

TEST(HelpPanels, EveryPanelFitsItsWindow) {
  for (const auto& [number, panel] : read_panels()) {
    const Links& at = panel.links;
    const int top = at.top < 0 ? 0 : at.top, bottom = at.bottom < 0 ? 24 : at.bottom;
    const int left = at.left < 0 ? 0 : at.left, right = at.right < 0 ? 79 : at.right;
    // Row 0 holds the title and the last row the keys; text starts in column 1.
    EXPECT_LE(int(panel.shown.size()), bottom - top - 1) << panel.file;
    for (const std::string& line : panel.shown)
      EXPECT_LE(int(line.size()), right - left) << panel.file << ": " << line;
  }
}

TEST(HelpPanels, PanelsNameOnlyKeysTheirScreenAnswersTo) {
  EXPECT_EQ(
      named_keys(" %Space+ or %F7+, %t+ / %U+; Esc, Alt-F2 and PgDn, %Yes+ 12-31-27 --printer F11 Endless"),
      (Keys{"Space", "F7", "T", "U", "Esc", "Alt-F2", "PgDn"}));
  const std::map<int, Panel> panels = read_panels();
  const std::map<int, Keys> screens = read_screen_keys();
  for (const auto& [number, keys] : screens)
    EXPECT_TRUE(panels.count(number)) << "screen-keys.list: panel " << number;
  for (const auto& [number, panel] : panels) {
    const auto screen = screens.find(number);
    if (screen == screens.end()) {
      ADD_FAILURE() << panel.file << " has no row in screen-keys.list";
      continue;
    }
    for (const std::string& line : panel.shown)
      for (const std::string& key : named_keys(line))
        EXPECT_TRUE(screen->second.count(key)) << panel.file << " names " << key << ": " << line;
  }
}

}  // namespace
}  // namespace velm::help
