// SPDX-License-Identifier: MIT
// The terminal's settings: the user's, saved at the start and read afresh
// after a continue; the raw ones the program runs in; and the user's lent to
// a line typed at the terminal. Settings change only in the foreground,
// never after a hangup, but for the end's, which stops no longer hold.
#pragma once

#include <termios.h>

#include <cstdint>

#include "services/console/terminal_line.h"

namespace velmarot {

// Ctrl+\ (FS): the program's break key, in every settings it puts in force;
// Ctrl+C stays a key.
inline constexpr cc_t kBreakCharacter = 0x1C;

// The program's settings made from the user's `saved`: no canonical mode, no
// echo, no CR translation, no output processing, no flow control, no
// stripping to 7 bits; the break character as the interrupt character, no
// quit, suspend, literal-next, start, stop or discard character, and no
// flush of the output queue at the interrupt (NOFLSH); a read comes back
// empty after kStopLookMs without a byte. The rest (the line's speed and size, the erase
// character, ...) is the user's.
termios RawSettings(const termios& saved);
// The user's `saved` settings for typing a line: CR or LF typed ends the
// line (ICRNL on, INLCR and IGNCR off), signals on with `interrupt` as the
// interrupt character and NOFLSH, no quit or suspend character.
termios TypingSettings(const termios& saved, cc_t interrupt);
// The byte the erase key sends in `settings` (DEL where there is none).
std::uint8_t EraseByte(const termios& settings);
// The flags (the line's speed with them) and the control characters are
// the same.
bool SameSettings(const termios& a, const termios& b);

class TerminalSettings {
 public:
  explicit TerminalSettings(TerminalLine& line) : line_(line) {}
  TerminalSettings(const TerminalSettings&) = delete;
  TerminalSettings& operator=(const TerminalSettings&) = delete;

  // Saves the settings in force as the user's and makes the raw ones from
  // them. Returns 0, or tcgetattr's errno.
  int Read();
  // After a continue: the settings in force, when they are not ours, are
  // the user's from now on (what the end gives back; their erase byte is
  // Backspace). True when they changed.
  bool ReadAfresh();
  // Puts the raw settings in force; one try, in the foreground only (in the
  // background the change would raise SIGTTOU). True when they are.
  bool Take();
  // Puts TypingSettings in force (the caller is in the foreground); held()
  // from then on, so that any end gives the user's back.
  void Lend();
  // Puts the user's back where ours (or lent ones) are in force: in the
  // foreground only.
  void GiveBack();
  // The same at the end, also from the background (the stop signals are
  // blocked by then). Async-signal-safe: also on the fault road.
  void GiveBackAtEnd();
  // Continued from a stop sent from outside: whatever is in force, it is
  // not known to be ours.
  void Forget() { line_.held = false; }

  // Settings of ours (raw or lent) are in force.
  bool held() const { return line_.held; }
  std::uint8_t erase_byte() const { return EraseByte(saved_); }

 private:
  TerminalLine& line_;
  termios saved_ = {};
  termios raw_ = {};
};

}  // namespace velmarot
