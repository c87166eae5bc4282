/*
 * Answers and reports for a run with nobody at the terminal. Once attend_to_no_one has set the
 * flag and the kit's observer, plain messages go to standard error as one line, and questions are
 * logged and echoed with the answer they got. ask_choice tests the same flag and then skips the
 * kit altogether, so its answer is noted directly.
 */
#include "frame/unattended.hpp"

#include "frame/log.hpp"
#include "frame/program.hpp"
#include "kit/kit.hpp"

namespace velm {

namespace {

std::string_view trimmed(std::string_view line) {
  const auto first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // A non-blank was found above, so the last one exists too and the length is at least 1.
  return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

void tell(Program& program, const std::string& line) { program.frame.error_console("velm: " + line + "\n"); }

}  // namespace

std::string one_line(const kit::Lines& text) {
  std::string line;
  for (const auto& part : text) {
    const std::string_view piece = trimmed(part);
    if (piece.empty()) continue;
    if (!line.empty()) line += ' ';
    line += piece;
  }
  return line;
}

void attend_to_no_one(Program& program) {
  program.frame.no_one_there = true;
  // The observer keeps a reference to the program, which must outlive its use by the kit.
  program.kit.set_observer([&program](const kit::Lines& text, bool question) {
    if (!question) {
      tell(program, one_line(text));
      return;
    }
    // Questions asked through the kit get Esc from the detached screen.
    note_unattended_answer(program, text.empty() ? std::string() : std::string(trimmed(text.front())), "Esc");
  });
}

bool no_one_there(const Program& program) { return program.frame.no_one_there; }

void note_unattended_answer(Program& program, std::string_view question, std::string_view answer) {
  // Without a line break find gives npos, and substr then takes the whole question.
  std::string text(question.substr(0, question.find('\n')));
  text += ", ";
  text += answer;
  (void)log_write(program, kLogEntry, "UNATTENDED:%s", text.c_str());
  tell(program, text);
}

int ask_choice(Program& program, int unattended, int row, int column, const kit::Lines& text,
               const kit::Lines& choices, int default_choice, std::string_view title) {
  if (!no_one_there(program))
    return program.kit.w_choice(row, column, text, choices, default_choice, title);
  const std::string question = text.empty() ? std::string(title) : std::string(trimmed(text.front()));
  // Choice 2 reads choices[1]; a number outside the list makes at() throw.
  note_unattended_answer(program, question, choices.at(std::size_t(unattended - 1)));
  return unattended;
}

}  // namespace velm
