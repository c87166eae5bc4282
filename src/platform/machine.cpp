// The small machine services: verify flag, environment, command
// interpreter, printers, speaker, diskette motor and clock.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/dos.hpp"
#include "platform/dos_state.hpp"

namespace velm::platform {
namespace {

// Runs argv with the given environment and standard input (-1: inherited);
// answers the exit status, or -1 when it could not run or was killed.
int spawn_and_wait(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                   int input, bool quiet) {
  // The pointers borrow the storage of the caller's strings, so both vectors must stay unchanged
  // until the spawn call returns. Each array ends in a null pointer, which is how the child's
  // argument and environment lists are delimited.
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the child only, so the program's own standard input and output stay as
  // they are.
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  // The error comes back as the return value, not through errno.
  int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  // A signal may interrupt the wait. Giving up then would leave the child unreaped and its status
  // lost, so only other errors end the loop.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> environment_block(const Dos::State& s) {
  std::vector<std::string> out;
  for (const auto& [name, value] : s.environment) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

// A command takes precedence over a file, and an empty job succeeds without touching either.
bool print_job(const PrinterSpec& printer, const std::string& job) {
  if (job.empty()) return true;
  if (!printer.command.empty()) {
    // Through a file rather than a pipe: a command that stops reading early
    // cannot take the program down with it.
    FILE* spool = tmpfile();
    if (!spool) return false;
    // The child shares the descriptor and its offset but not the stdio buffer: the data must be
    // flushed first, then the offset rewound, or the command would start reading at the end.
    bool spooled = fwrite(job.data(), 1, job.size(), spool) == job.size() && fflush(spool) == 0 &&
                   lseek(fileno(spool), 0, SEEK_SET) == 0;
    const bool printed =
        spooled && spawn_and_wait({"/bin/sh", "-c", printer.command}, {}, fileno(spool), true) == 0;
    fclose(spool);
    return printed;
  }
  if (printer.file.empty()) return false;
  FILE* out = fopen(printer.file.c_str(), "ab");
  if (!out) return false;
  const bool written = fwrite(job.data(), 1, job.size(), out) == job.size();
  // Closing comes first in the expression so that it happens even after a short write; it also
  // reports errors in flushing buffered data.
  return fclose(out) == 0 && written;
}

bool Dos::verify() const { return state_->verify; }
uint16_t Dos::dos_version() const { return state_->dos_version; }
void Dos::set_dos_version(uint8_t major, uint8_t minor) {
  // Major goes in the low byte, minor in the high byte: 3 and 30 give 0x1E03.
  state_->dos_version = uint16_t(major | minor << 8);
}
void Dos::set_verify(bool on) { state_->verify = on; }

std::optional<std::string> Dos::getenv(std::string_view name) const {
  for (const auto& [n, value] : state_->environment) {
    if (n == name) return value;
  }
  return std::nullopt;
}

void Dos::setenv(std::string_view name, std::string_view value) {
  auto& env = state_->environment;
  // Dropping every entry of that name first keeps names unique; a changed variable moves to the
  // end. Names are compared with case.
  std::erase_if(env, [&](const auto& entry) { return entry.first == name; });
  if (!value.empty()) env.emplace_back(name, value);  // as SET NAME= does, nothing removes it
}

int Dos::run_command(std::string_view command) {
  auto comspec = getenv("COMSPEC");
  std::vector<std::string> args;
  if (comspec && !comspec->empty()) {
    args = {*comspec, "/c", std::string(command)};
  } else {
    args = {"/bin/sh", "-c", std::string(command)};
  }
  const int result = spawn_and_wait(args, environment_block(*state_), -1, false);
  state_->forget_used();  // the command may have changed any drive
  return result;
}

DateTime Dos::now() const {
  if (state_->clock) return state_->clock();
  time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  // The C library counts years from 1900 and months from 0, so 95 and 0 become 1995 and 1.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

void Dos::set_clock(std::function<DateTime()> clock) { state_->clock = std::move(clock); }

void Dos::sound(unsigned hz, unsigned ms) {
  auto& s = *state_;
  // At the limit the older half goes at once, which bounds the list without shifting it on every
  // later note.
  if (s.notes.size() >= kMaxNotes) s.notes.erase(s.notes.begin(), s.notes.begin() + kMaxNotes / 2);
  s.notes.push_back({hz, ms});
  // A note of 0 Hz is recorded but rings nothing; the bell is tested because calling an empty
  // function throws.
  if (s.audible && hz != 0 && s.bell) s.bell();
}

const std::vector<Note>& Dos::notes_played() const { return state_->notes; }
void Dos::set_audible(bool on) { state_->audible = on; }
void Dos::set_bell(std::function<void()> bell) { state_->bell = std::move(bell); }
uint8_t Dos::motor_timeout() const { return state_->motor_timeout; }
void Dos::set_motor_timeout(uint8_t ticks) { state_->motor_timeout = ticks; }

}  // namespace velm::platform
