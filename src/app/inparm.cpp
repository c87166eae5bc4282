#include "app/inparm.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "frame/exit.hpp"
#include "frame/log.hpp"
#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "frame/utilities.hpp"
#include "kit/kit.hpp"

namespace velm {

namespace {

// The sizes the texts are read into. A longer text is refused rather than
// cut: a cut date, number or name would quietly mean something else.
constexpr std::size_t kLineLength = 199;
constexpr std::size_t kSpecificationLength = 99;
constexpr std::size_t kDateLength = 10;
constexpr std::size_t kVolumeDigits = 5;

struct Rule;

// One switch as the scan meets it.
struct Token {
  const Rule* rule;
  std::string_view value;  // what the switch takes after its letters
  std::string_view from;   // the text from the switch's letter (or a stray word) on
};

// How far a switch reaches past its letters.
enum class Reach {
  letters,   // nothing more
  word,      // up to the next space, '/' or end
  number,    // decimal digits and an optional K or M
  to_slash,  // up to the next '/' or end
};

struct Rule {
  std::string_view letters;  // what the text after the '/' begins with
  std::size_t length;        // characters taken as the switch itself
  Reach reach;
  void (*apply)(Program&, const Token&);
};

// --- refusals -----------------------------------------------------------------

// A refused switch fails the job: a batch file must see that nothing ran.
[[noreturn]] void end_refused(Program& program) {
  program.frame.job_failed = true;
  exit_program(program);
}

[[noreturn]] void refuse(Program& program, std::string_view message) {
  error_box(program, "%.*s", int(message.size()), message.data());
  end_refused(program);
}

[[noreturn]] void refuse_one_line(Program& program, const char* message) {
  program.kit.w_message_f("%s", message);
  end_refused(program);
}

[[noreturn]] void refuse_stray(Program& program, const Token& token) {
  refuse(program, "(" + std::string(token.from) + ") is not a valid switch parameter.");
}

[[noreturn]] void refuse_named(Program& program, const Token& token) {
  refuse(program, std::string(token.from) + " is an invalid parameter");
}

[[noreturn]] void refuse_unknown(Program& program, const Token&) { refuse(program, "Invalid parameter"); }

[[noreturn]] void refuse_date(Program& program, const Token&) {
  program.frame.help_context = 15;
  refuse(program, "Error in date specification.");
}

[[noreturn]] void refuse_expiration(Program& program, const Token&) {
  program.frame.help_context = 15;
  refuse(program, "Error in expiration date specification.");
}

[[noreturn]] void refuse_free_space(Program& program, const Token&) {
  program.frame.help_context = 16;
  refuse(program, "Invalid /F specification.  Proper use /F:xxx");
}

constexpr const char* kProperToVolume = "Proper specification for /EV is /EV:X.  Example /EV:3";
constexpr const char* kProperFromVolume = "Proper specification for /SV is /SV:X.  Example /SV:3";

[[noreturn]] void refuse_to_volume(Program& program, const Token&) {
  refuse_one_line(program, kProperToVolume);
}
[[noreturn]] void refuse_from_volume(Program& program, const Token&) {
  refuse_one_line(program, kProperFromVolume);
}

// --- values -------------------------------------------------------------------

void read_date(Program& program, std::string_view text, uint16_t& date, const char* too_long) {
  if (text.size() > kDateLength) refuse(program, too_long);
  int relation = 0;
  if (parse_date_spec(program, "D:(" + std::string(text), date, relation) != 0) {
    program.frame.help_context = 4;
    refuse(program, "Invalid date entered");
  }
}

void read_volume(Program& program, std::string_view text, int16_t& volume, const char* proper,
                 const char* too_long) {
  if (text.size() > kVolumeDigits) refuse(program, too_long);
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
  if (!digits) refuse_one_line(program, proper);
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  if (value > std::numeric_limits<int16_t>::max()) refuse_one_line(program, proper);
  volume = static_cast<int16_t>(value);
}

// Digits and an optional K or M; a target too large for 64 bits, or one
// without digits, is refused rather than wrapped round to a small one.
void read_free_space(Program& program, const Token& token) {
  std::string_view digits = token.value;
  uint64_t unit = 1;
  if (!digits.empty() && (digits.back() == 'M' || digits.back() == 'K')) {
    unit = digits.back() == 'M' ? 1'000'000 : 1'000;
    digits.remove_suffix(1);
  }
  if (digits.empty()) refuse_free_space(program, token);
  constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  for (char c : digits) {
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (kMost - digit) / 10) refuse_free_space(program, token);
    value = value * 10 + digit;
  }
  if (value > kMost / unit) refuse_free_space(program, token);
  program.run.free_space_target = value * unit;
}

void ignore(Program&, const Token&) {}

// --- the switch table, in the order the letters are tried ---------------------

const Rule kRules[] = {
    {"B1", 2, Reach::letters, [](Program& p, const Token&) { p.run.output_buffer_level = 1; }},
    {"B2", 2, Reach::letters, [](Program& p, const Token&) { p.run.output_buffer_level = 2; }},
    {"B3", 2, Reach::letters, [](Program& p, const Token&) { p.run.output_buffer_level = 3; }},
    {"BA", 2, Reach::letters, [](Program& p, const Token&) { p.run.unattended = true; }},
    {"B", 1, Reach::letters, [](Program& p, const Token&) { p.run.backup_only = 'Y'; }},
    {"C", 1, Reach::letters, [](Program& p, const Token&) { p.run.configure_only = true; }},
    {"DEL", 3, Reach::letters, [](Program& p, const Token&) { p.run.delete_override = 'Y'; }},
    {"D:", 2, Reach::word,
     [](Program& p, const Token& t) {
       read_date(p, t.value, p.run.older_than_date, "Date after /D: too long (at most 10 characters)");
     }},
    {"D", 1, Reach::letters, refuse_date},
    {"EX:", 3, Reach::word,
     [](Program& p, const Token& t) {
       read_date(p, t.value, p.run.expiration_date, "Date after /EX: too long (at most 10 characters)");
     }},
    {"EX", 2, Reach::letters, refuse_expiration},
    {"EV:", 3, Reach::word,
     [](Program& p, const Token& t) {
       read_volume(p, t.value, p.restore.selection.to_volume, kProperToVolume,
                   "Volume number after /EV: too long (at most 5 digits)");
     }},
    {"EV", 2, Reach::letters, refuse_to_volume},
    {"E", 1, Reach::letters, refuse_stray},
    {"F:", 2, Reach::number, read_free_space},
    {"F", 1, Reach::letters, refuse_free_space},
    {"ID", 6, Reach::letters, ignore},  // the ID was taken before the screen started
    {"I", 1, Reach::letters, refuse_named},
    {"NC", 2, Reach::letters, [](Program& p, const Token&) { p.run.skip_files_test = true; }},
    {"NL", 2, Reach::letters, [](Program& p, const Token&) { p.frame.no_log_switch = true; }},
    {"ND", 2, Reach::letters, [](Program& p, const Token&) { p.run.delete_override = 'N'; }},
    {"N", 2, Reach::letters, ignore},
    {"P", 1, Reach::letters, [](Program& p, const Token&) { p.run.auto_whole_tree = "Y"; }},
    {"RA", 2, Reach::letters, [](Program& p, const Token&) { p.run.reset_backup = 'Y'; }},
    {"R", 1, Reach::letters,
     [](Program& p, const Token&) {
       p.run.automatic_restore = true;
       p.run.automatic_archiving = false;
     }},
    {"SV:", 3, Reach::word,
     [](Program& p, const Token& t) {
       read_volume(p, t.value, p.restore.selection.from_volume, kProperFromVolume,
                   "Volume number after /SV: too long (at most 5 digits)");
     }},
    {"SV", 2, Reach::letters, refuse_from_volume},
    {"S", 1, Reach::letters, [](Program& p, const Token&) { p.media.skip_prompt = true; }},
    {"V", 1, Reach::letters, [](Program& p, const Token&) { p.log.verbose = true; }},
    {"Z", 1, Reach::to_slash, ignore},
    {"", 1, Reach::letters, refuse_unknown},
};

const Rule kStrayWord = {"", 0, Reach::to_slash, refuse_stray};

const Rule& rule_for(std::string_view from) {
  for (const Rule& rule : kRules)
    if (from.starts_with(rule.letters)) return rule;
  return kRules[std::size(kRules) - 1];
}

std::size_t reach_of(Reach reach, std::string_view after) {
  auto up_to = [after](const char* stops) { return std::min(after.find_first_of(stops), after.size()); };
  switch (reach) {
    case Reach::letters: return 0;
    case Reach::word: return up_to(" /");
    case Reach::to_slash: return up_to("/");
    case Reach::number: {
      std::size_t n = 0;
      while (n < after.size() && std::isdigit(static_cast<unsigned char>(after[n]))) ++n;
      return n < after.size() && (after[n] == 'K' || after[n] == 'M') ? n + 1 : n;
    }
  }
  return 0;
}

// Splits the whole text into switches, none reaching past the end. A stray
// word is a token of its own and the scan goes on at the next '/', so that
// every switch is known before any is applied.
std::vector<Token> scan_switches(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
    } else if (text[at] != '/') {
      const std::string_view from = text.substr(at);
      const std::size_t length = reach_of(Reach::to_slash, from);
      tokens.push_back({&kStrayWord, from.substr(0, length), from});
      at += length;
    } else {
      const std::string_view from = text.substr(at + 1);
      const Rule& rule = rule_for(from);
      const std::size_t taken = std::min(rule.length, from.size());
      const std::size_t value_length = reach_of(rule.reach, from.substr(taken));
      tokens.push_back({&rule, from.substr(taken, value_length), from});
      at += 1 + taken + value_length;
    }
  }
  return tokens;
}

std::string joined_text(const Program& program, const std::vector<std::string>& args) {
  std::string text;
  for (std::size_t i = 1; i < args.size(); ++i) text += args[i];
  if (auto velm = program.dos.getenv("VELM")) text += *velm;
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Switches that only an automatic job can use.
void refuse_manual_mode_switches(Program& program) {
  const RunState& run = program.run;
  const char* message = program.media.skip_prompt    ? "/S cannot be specified in manual mode"
                        : run.free_space_target != 0 ? "FREESPACE invalid without /A"
                        : run.delete_override != 0   ? "/DEL or /ND can only be used in auto mode"
                        : run.older_than_date != 0   ? "Date parameter on vaild when used in auto mode"
                        : run.backup_only == 'Y'     ? "Backup parameter can only be used in auto mode"
                        : run.expiration_date != 0   ? "Expiration date can only be used in auto mode"
                                                     : nullptr;
  if (!message) return;
  set_screen_title(program, "Process input parameters");
  refuse(program, message);
}

}  // namespace

int INPARM(Program& program, const std::vector<std::string>& args) {
  RunState& run = program.run;
  const std::string text = joined_text(program, args);
  if (text.empty()) return 0;
  if (text.size() > kLineLength) refuse(program, "Command line too long (over 199 characters)");

  std::string_view switches = text;
  if (text[0] != '/') {
    // A space the shell kept inside the first word (quoted) is part of a
    // host name in the path; any other space ends the file specification.
    const std::size_t quoted = args.size() > 1 ? std::min(args[1].find('/'), args[1].size()) : 0;
    std::size_t end = std::min(text.find('/'), std::min(text.find(' ', quoted), text.size()));
    while (end > 0 && text[end - 1] == ' ') --end;
    if (end > kSpecificationLength) refuse(program, "File specification too long (over 99 characters)");
    run.automatic_archiving = true;
    run.file_specification = text.substr(0, end);
    if (end == text.size()) return 0;
    switches.remove_prefix(end);
  }

  const std::vector<Token> tokens = scan_switches(switches);
  // /NL anywhere, even after a switch that will be refused, keeps the log
  // untouched, this line included.
  if (std::any_of(tokens.begin(), tokens.end(), [](const Token& t) { return t.rule->letters == "NL"; }))
    program.frame.no_log_switch = true;
  log_write(program, kLogEntry, "INPARM:%s", std::string(switches).c_str());

  for (const Token& token : tokens) token.rule->apply(program, token);
  if (!run.automatic_archiving && !run.automatic_restore) refuse_manual_mode_switches(program);
  return 0;
}

}  // namespace velm
