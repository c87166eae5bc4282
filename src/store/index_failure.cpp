/*
 * Shows index messages, keeps the recent ones in program.indexes.messages, and ends the program
 * when a failure is final. A message is stored before its box is shown, and the ending is a thrown
 * ProgramEnd, so the stack unwinds up to whoever catches it.
 */
#include "store/index_failure.hpp"

#include <cstdarg>
#include <cstdio>

#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "platform/errors.hpp"
#include "platform/program_end.hpp"

namespace velm::store {

namespace {

constexpr std::size_t kMessagesKept = 32;

void remember(Program& program, std::string text) {
  auto& shown = program.indexes.messages;
  // At 32 messages the oldest makes room for the new one.
  if (shown.size() == kMessagesKept) shown.erase(shown.begin());
  shown.push_back(std::move(text));
}

}  // namespace

// Text beyond 255 characters is cut off by vsnprintf.
std::string message_text(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

void index_message(Program& program, const std::string& text, Explain explain) {
  remember(program, text);
  if (explain == Explain::none) {
    error_box(program, "%s", text.c_str());
    return;
  }
  const uint16_t error = program.dos.last_error();
  std::string explanation = platform::error_text(error);
  // Trailing line ends are removed so that the explanation sits inside a one-line message.
  while (!explanation.empty() && (explanation.back() == '\n' || explanation.back() == '\r'))
    explanation.pop_back();
  remember(program, message_text("DOS Explanation of error %d is: %s", int{error}, explanation.c_str()));
  error_box_dos(program, "%s", text.c_str());
}

void end_with_index_failure(Program& program, const std::string& text, Explain explain) {
  index_message(program, text, explain);
  end_index_program();
}

void end_index_program() { throw ProgramEnd{8}; }

}  // namespace velm::store
