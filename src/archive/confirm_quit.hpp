#pragma once
// The Esc check of long activities: a waiting Esc asks whether to stop.

namespace velm {
struct Program;
}

namespace velm::archive {

inline constexpr int kQuitConfirmed = -1;
inline constexpr int kQuitDeclined = 2;

// 0 when no Esc was waiting, kQuitConfirmed on "Yes" or Esc, kQuitDeclined
// on "No".
int confirm_quit(Program& program);

}  // namespace velm::archive
