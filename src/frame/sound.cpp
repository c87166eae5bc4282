// The speaker: tunes, click and beep, all silent when sounds are off.
#include <cstddef>

#include "frame/program.hpp"
#include "frame/screen.hpp"
#include "kit/kit.hpp"

namespace velm {
namespace {

// A tune's marker is this base plus its number, and play_tune searches every value in the table
// for it, so notes must stay below the markers.
constexpr uint16_t kTuneBase = 31900;
constexpr uint16_t kTuneEnd = 31999;

bool sounds_off(const Program& program) { return program.options.sounds[0] == 'N'; }

}  // namespace

// A pause of 0 is allowed because it is read by position; among the notes a 0 ends the tune.
const std::vector<uint16_t> kTuneTable = {
    31901, 0, 3, 256, 0,                           //
    31902, 1, 3, 1600, 1600, 0,                    //
    31903, 1, 1, 700, 700, 700, 0,                 //
    31904, 1, 1, 700, 700, 700, 700, 0,            //
    31905, 0, 4, 1900, 1100, 1900, 1100, 1900, 0,  //
    31906, 0, 0, 20, 0,                            //
    31907, 0, 1, 256, 0,                           //
    31908, 2, 3, 300, 1600, 0,                     //
    31909, 1, 1, 25, 0,                            //
    31910, 1, 1, 256, 0,                           //
    kTuneEnd,
};

void play_tune(Program& program, int n) {
  // Tunes obey tune_switch, while click and beep test the sounds option itself.
  if (program.frame.tune_switch != ' ') return;
  std::size_t i = 0;
  while (i < kTuneTable.size() && kTuneTable[i] != kTuneEnd && kTuneTable[i] != kTuneBase + n) ++i;
  // An unknown number ends the search at the end marker and plays nothing; so does n = 99, whose
  // marker would equal kTuneEnd.
  if (i + 2 >= kTuneTable.size() || kTuneTable[i] == kTuneEnd) return;
  const unsigned pause = kTuneTable[i + 1], duration = kTuneTable[i + 2];
  for (i += 3; i < kTuneTable.size() && kTuneTable[i] != 0; ++i) {
    // Tune 2 has pause 1 and duration 3: each 1600 Hz note lasts 150 ms, followed by 100 ms of
    // silence.
    program.dos.sound(kTuneTable[i], duration * 50);
    if (pause != 0) program.dos.sound(0, pause * 100);
  }
}

void click(Program& program) {
  if (!sounds_off(program)) program.dos.sound(25, 3);
}

void beep(Program& program) {
  if (!sounds_off(program)) program.dos.sound(750, 150);
}

// Leaves options.sounds as it is; the caller has to store the option.
void set_sound_switch(Program& program, char sounds) {
  const bool off = sounds == 'N';
  program.frame.tune_switch = off ? 'n' : ' ';
  program.kit.set_silent(off);
  program.dos.set_audible(!off);
}

void attach_speaker(Program& program) {
  platform::Dos& dos = program.dos;
  // The two hooks hold references to the DOS object and the kit, so both must live as long as
  // either hook can be called.
  program.kit.set_tone_hook([&dos](unsigned hz, unsigned ms) { dos.sound(hz, ms); });
  dos.set_bell([&kit = program.kit] { kit.backend().bell(); });
}

}  // namespace velm
