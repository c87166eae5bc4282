#pragma once
// Descriptions and the expiration date of an archive run: the prompts that
// collect them before and during selection, and the description files
// (DESCRIPT.ION, one per directory: lines of a name, a space and the text)
// that can supply them and that are kept in step when files go or come back.

#include <string>
#include <string_view>

namespace velm {
struct Program;
}

namespace velm::archive {

inline constexpr std::size_t kDescriptionLength = 55;

// The questions before an archive run: -1 on Esc at the descriptions
// question, else 0.
int ask_run_details(Program& program);
// 0 when a date was set; the key that ended an empty input otherwise.
int ask_expiration_date(Program& program);
// 1 with the text entered (possibly empty); 0 on Esc, which also stops the
// asking for the rest of the run.
int ask_description(Program& program, const std::string& full_name, std::string& description);

// Names compare without regard to case. 0 with the text (at most 55
// characters), -1 when there is no file or no line for the name.
int get_description(Program& program, const std::string& directory, const std::string& name,
                    std::string& description);
// Adds a line unless the name has one: 0, or -1 (nothing changed). The
// file is replaced whole or not at all, and keeps its attributes.
int add_description(Program& program, const std::string& directory, const std::string& name,
                    const std::string& description);
// Takes the name's lines out: 0 when some were, -1 otherwise. The file is
// replaced whole or not at all, and keeps its attributes.
int remove_description(Program& program, const std::string& directory, const std::string& name);
bool description_file_exists(Program& program, const std::string& directory);

// The bytes of a description file less every line naming `name`; false
// when no line names it. Shared with the fuzz target.
bool without_lines_of(std::string_view file, std::string_view name, std::string& rest);
// The text of the first line naming `name`, false when none does.
bool description_in(std::string_view file, std::string_view name, std::string& description);

}  // namespace velm::archive
