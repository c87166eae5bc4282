#pragma once
// Key codes as the kit reports them: characters as their code, extended keys
// as the negated PC scan code.

namespace velm::kit {

inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyTab = 9;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEsc = 27;

inline constexpr int kKeyShiftTab = -15;
inline constexpr int kKeyF1 = -59;
inline constexpr int kKeyF2 = -60;
inline constexpr int kKeyF3 = -61;
inline constexpr int kKeyF4 = -62;
inline constexpr int kKeyF5 = -63;
inline constexpr int kKeyF6 = -64;
inline constexpr int kKeyF7 = -65;
inline constexpr int kKeyF8 = -66;
inline constexpr int kKeyF9 = -67;
inline constexpr int kKeyF10 = -68;
inline constexpr int kKeyHome = -71;
inline constexpr int kKeyUp = -72;
inline constexpr int kKeyPgUp = -73;
inline constexpr int kKeyLeft = -75;
inline constexpr int kKeyRight = -77;
inline constexpr int kKeyEnd = -79;
inline constexpr int kKeyDown = -80;
inline constexpr int kKeyPgDn = -81;
inline constexpr int kKeyIns = -82;
inline constexpr int kKeyDel = -83;
inline constexpr int kKeyAltF2 = -105;
inline constexpr int kKeyF11 = -133;
inline constexpr int kKeyF12 = -134;

// Not keys but the Alt key itself going down and up, reported only by the
// key wait that asks for them (w_get_key_or_alt).
inline constexpr int kKeyAltDown = -1000;
inline constexpr int kKeyAltUp = -1001;

// F1..F10 with Shift, Ctrl and Alt follow each other in blocks of ten.
constexpr int function_key(int n) { return n <= 10 ? -(58 + n) : -(122 + n); }
constexpr int shift_function_key(int n) { return n <= 10 ? -(83 + n) : -(124 + n); }
constexpr int ctrl_function_key(int n) { return n <= 10 ? -(93 + n) : -(126 + n); }
constexpr int alt_function_key(int n) { return n <= 10 ? -(103 + n) : -(128 + n); }

// Alt with a letter or digit: the key's scan code, negated; 0 when none.
int alt_key(char c);

}  // namespace velm::kit
