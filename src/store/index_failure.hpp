#pragma once
// The one way the index routines talk to the user: every message of IOMF,
// IOMV and IOMG passes here. Failures end the program at once with exit code
// 8; the exit path is not run, so no index is written after a fault.

#include <string>

namespace velm {
struct Program;
}

namespace velm::store {

// Whether the message pop-up is followed by the one that explains the
// current DOS error.
enum class Explain { none, dos_error };

// printf-style text of a message.
std::string message_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Shows a message; the program goes on.
void index_message(Program& program, const std::string& text, Explain explain = Explain::none);

// Shows a message and ends the program at once with exit code 8.
[[noreturn]] void end_with_index_failure(Program& program, const std::string& text,
                                         Explain explain = Explain::none);

// Ends the program at once with exit code 8 after messages already shown.
[[noreturn]] void end_index_program();

}  // namespace velm::store
