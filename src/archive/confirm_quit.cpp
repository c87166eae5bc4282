/*
 * Polls the keyboard without waiting and turns a pending Esc into a question; another waiting key
 * is read and dropped.
 */
#include "archive/confirm_quit.hpp"

#include "frame/program.hpp"
#include "kit/kit.hpp"

namespace velm::archive {

int confirm_quit(Program& program) {
  kit::Kit& kit = program.kit;
  if (!kit.w_key_ready()) return 0;
  if (kit.w_get_key() != kit::kKeyEsc) return 0;
  // Keys still queued could otherwise answer the question.
  kit.w_flush_keys();
  const int answer =
      kit.w_choice(kit::kCentre, kit::kCentre, {"Confirm:  Are you sure you want to quit?      "}, {"Yes", "No"}, 1);
  return answer == 2 ? kQuitDeclined : kQuitConfirmed;
}

}  // namespace velm::archive
