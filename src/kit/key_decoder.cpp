/*
 * Turns raw terminal bytes into key codes, one key per call. decode_key goes by the first byte:
 * Esc leads to the sequence decoders, a byte from 0xC0 up to the UTF-8 decoder, and the rest are
 * settled on the spot. The answer holds the key, the bytes used and whether more bytes could still
 * change it; the caller drops the used bytes and calls again, as decode_keys does. Nothing is kept
 * between calls, so an unfinished sequence must be passed again from its start.
 */
#include "kit/key_decoder.hpp"

#include <cctype>
#include <cstring>

#include "kit/cp437.hpp"
#include "kit/keys.hpp"

namespace velm::kit {
namespace {

constexpr char kEsc = '\x1b';

enum Modifier { kNone, kShift, kAlt, kCtrl };

// One modifier comes back even when several are held, Ctrl before Alt before Shift: parameter 6
// gives bits 5, Shift and Ctrl, and answers kCtrl.
Modifier modifier_of(int parameter) {
  // xterm: 1 + (shift 1 | alt 2 | ctrl 4)
  const int bits = parameter - 1;
  if (bits & 4) return kCtrl;
  if (bits & 2) return kAlt;
  if (bits & 1) return kShift;
  return kNone;
}

int function_with(int n, Modifier modifier) {
  switch (modifier) {
    case kShift: return shift_function_key(n);
    case kAlt: return alt_function_key(n);
    case kCtrl: return ctrl_function_key(n);
    default: return function_key(n);
  }
}

int from_alt(int key) {
  // Alt before a whole sequence (the console's and rxvt's meta prefix).
  for (int n = 1; n <= 12; ++n)
    if (key == function_key(n)) return alt_function_key(n);
  // Other keys pass unchanged, so Alt with an arrow reads as the plain arrow.
  return key;
}

// The numbers skip 16 and 22, so each run has its own offset: 15 - 10 is F5, 17 - 11 is F6 and 23
// - 12 is F11.
int tilde_key(int number, Modifier modifier) {
  switch (number) {
    case 1: case 7: return kKeyHome;
    case 2: return kKeyIns;
    case 3: return kKeyDel;
    case 4: case 8: return kKeyEnd;
    case 5: return kKeyPgUp;
    case 6: return kKeyPgDn;
    case 11: case 12: case 13: case 14: case 15: return function_with(number - 10, modifier);
    case 17: case 18: case 19: case 20: case 21: return function_with(number - 11, modifier);
    case 23: case 24: return function_with(number - 12, modifier);
    default: return 0;
  }
}

int letter_key(char final, Modifier modifier) {
  switch (final) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHome;
    case 'F': return kKeyEnd;
    case 'Z': return kKeyShiftTab;
    case 'P': case 'Q': case 'R': case 'S': return function_with(final - 'P' + 1, modifier);
    default: return 0;
  }
}

// ESC [ ...: parameters and a final byte.
Decoded decode_csi(std::string_view bytes, bool more) {
  // The Linux console's F1 to F5: ESC [ [ A .. E.
  if (bytes.size() >= 3 && bytes[2] == '[') {
    if (bytes.size() < 4) return {kKeyEsc, 1, more};
    const char final = bytes[3];
    return {final >= 'A' && final <= 'E' ? function_key(final - 'A' + 1) : 0, 4, false};
  }
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (std::isdigit(uint8_t(c)) || c == ';') continue;
    if (c < 0x40 || c > 0x7E) return {0, i + 1, false};  // not a sequence we know: dropped
    int numbers[2] = {0, 0};
    int n = 0;
    for (std::size_t j = 2; j < i; ++j) {
      if (bytes[j] == ';') {
        if (++n > 1) break;
        continue;
      }
      numbers[n] = numbers[n] * 10 + (bytes[j] - '0');
    }
    // A missing second parameter stays 0 and counts as 1, no modifier. ESC [ 1 ; 5 P gives the
    // numbers 1 and 5, so Ctrl with F1, -94.
    const Modifier modifier = modifier_of(numbers[1] == 0 ? 1 : numbers[1]);
    return {c == '~' ? tilde_key(numbers[0], modifier) : letter_key(c, modifier), i + 1, false};
  }
  // No final byte yet. When no more can come, only the Esc is taken, and the '[' and what follows
  // are read as typed characters.
  return {kKeyEsc, 1, more};
}

// ESC O x: the keypad's application mode.
Decoded decode_ss3(std::string_view bytes, bool more) {
  if (bytes.size() < 3) return {kKeyEsc, 1, more};
  return {letter_key(bytes[2], kNone), 3, false};
}

Decoded decode_escape(std::string_view bytes, bool more) {
  if (bytes.size() == 1) return {kKeyEsc, 1, more};
  const char second = bytes[1];
  if (second == '[') return decode_csi(bytes, more);
  if (second == 'O') {
    Decoded d = decode_ss3(bytes, more);
    if (d.incomplete || bytes.size() >= 3) return d;
    // With nothing left to come, ESC O is Alt with O, -24, and not the start of a keypad sequence.
    return {alt_key('O'), 2, false};
  }
  if (second == kEsc) {
    if (bytes.size() == 2) return {kKeyEsc, 1, more};
    const Decoded inner = decode_escape(bytes.substr(1), more);
    if (inner.incomplete) return {kKeyEsc, 1, true};
    if (inner.used == 1) return {kKeyEsc, 1, false};  // Esc typed twice
    // The prefix adds one byte to the inner sequence: ESC ESC [ 1 1 ~ uses 6 and turns F1 into Alt
    // with F1, -104.
    return {from_alt(inner.key), inner.used + 1, false};
  }
  const int alt = alt_key(second);
  return {alt != 0 ? alt : 0, 2, false};
}

Decoded decode_utf8(std::string_view bytes, bool more) {
  const uint8_t lead = uint8_t(bytes[0]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (bytes.size() < length) return {0, bytes.size(), more};
  // The mask keeps the lead byte's share of the code: five bits of two bytes, four of three, three
  // of four. 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9.
  char32_t code = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (uint8_t(bytes[i]) & 0x3F);
  return {unicode_to_cp437(code), length, false};
}

}  // namespace

int alt_key(char c) {
  static constexpr const char* kRowQ = "QWERTYUIOP";  // scan codes 16..25
  static constexpr const char* kRowA = "ASDFGHJKL";   // 30..38
  static constexpr const char* kRowZ = "ZXCVBNM";     // 44..50
  const char u = char(std::toupper(uint8_t(c)));
  // strchr also finds the string's end, so u must not be 0. For 'e' the index is 2 and the answer
  // -18.
  if (const char* p = std::strchr(kRowQ, u); p && u) return -(16 + int(p - kRowQ));
  if (const char* p = std::strchr(kRowA, u); p && u) return -(30 + int(p - kRowA));
  if (const char* p = std::strchr(kRowZ, u); p && u) return -(44 + int(p - kRowZ));
  if (u >= '1' && u <= '9') return -(120 + (u - '1'));
  if (u == '0') return -129;
  return 0;
}

Decoded decode_key(std::string_view bytes, bool more_may_come) {
  if (bytes.empty()) return {0, 0, true};
  const uint8_t first = uint8_t(bytes[0]);
  if (first == uint8_t(kEsc)) {
    Decoded d = decode_escape(bytes, more_may_come);
    if (d.incomplete && !more_may_come) return {kKeyEsc, 1, false};
    return d;
  }
  if (first == 0x7F || first == 0x08) return {kKeyBackspace, 1, false};
  if (first == '\n' || first == '\r') return {kKeyEnter, 1, false};
  if (first >= 0xC0) {
    Decoded d = decode_utf8(bytes, more_may_come);
    if (d.incomplete && !more_may_come) return {0, bytes.size(), false};
    return d;
  }
  if (first >= 0x80) return {0, 1, false};  // a stray continuation byte
  return {first, 1, false};
}

std::vector<int> decode_keys(std::string_view bytes) {
  std::vector<int> keys;
  while (!bytes.empty()) {
    const Decoded d = decode_key(bytes, false);
    if (d.key != 0) keys.push_back(d.key);
    // used is at least 1 for input that is not empty, and that is what ends this loop.
    bytes.remove_prefix(d.used);
  }
  return keys;
}

}  // namespace velm::kit
