#pragma once
// The screen frame: title lines, the message pop-ups, the "Working..."
// indicator and the speaker's tunes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

struct Program;

// --- title lines and messages ---------------------------------------------------
void set_screen_title(Program& program, std::string_view text);  // rows 0 to 2
void set_title_line(Program& program, std::string_view text);    // row 0
int error_box(Program& program, const char* format, ...) __attribute__((format(printf, 2, 3)));
void error_box_dos(Program& program, const char* format, ...) __attribute__((format(printf, 2, 3)));
int error_box_explained(Program& program, const char* format, ...) __attribute__((format(printf, 2, 3)));
void working_indicator(Program& program, int on);
// The main screen's background: character 176 when textured, else clear.
void draw_background(Program& program);

// --- sounds ---------------------------------------------------------------------------
// Tune n: the marker 31900 + n, a pause P (100 ms), a duration D (50 ms),
// the notes in hertz, 0; the table ends with 31999.
extern const std::vector<uint16_t> kTuneTable;
void play_tune(Program& program, int n);
void click(Program& program);
void beep(Program& program);
// The sounds option: 'N' stops the tunes and the kit's own beeps at once.
void set_sound_switch(Program& program, char sounds);
// Sends the kit's tones to the speaker.
void attach_speaker(Program& program);

}  // namespace velm
