// SPDX-License-Identifier: MIT
#include "services/console/terminal_settings.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmarot {

termios RawSettings(const termios& saved) {
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  // The break key must not drop the output queue: the screen writer counts
  // what it handed on as shown, and a queue cut anywhere would leave the
  // terminal inside a sequence.
  raw.c_lflag |= ISIG | NOFLSH;
  raw.c_cc[VINTR] = kBreakCharacter;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VLNEXT] = _POSIX_VDISABLE;
  raw.c_cc[VSTART] = _POSIX_VDISABLE;
  raw.c_cc[VSTOP] = _POSIX_VDISABLE;
  raw.c_cc[VDISCARD] = _POSIX_VDISABLE;
  // A key read comes back empty after kStopLookMs without a key, so that a
  // stop waiting blocked in the system is looked for (NoticeHeldStop) while
  // the program waits, at no cost to a read that gets its key.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = kStopLookMs / 100;
  return raw;
}

termios TypingSettings(const termios& saved, cc_t interrupt) {
  termios typing = saved;
  typing.c_iflag |= ICRNL;
  typing.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR);
  typing.c_lflag |= ISIG | NOFLSH;
  typing.c_cc[VINTR] = interrupt;
  typing.c_cc[VQUIT] = _POSIX_VDISABLE;
  typing.c_cc[VSUSP] = _POSIX_VDISABLE;
  return typing;
}

std::uint8_t EraseByte(const termios& settings) {
  const cc_t erase = settings.c_cc[VERASE];
  return erase == _POSIX_VDISABLE ? 0x7F : static_cast<std::uint8_t>(erase);
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

int TerminalSettings::Read() {
  if (tcgetattr(line_.out_fd, &saved_) != 0) return errno;
  raw_ = RawSettings(saved_);
  return 0;
}

// What the user set while we were away (stty, or the shell that brought us
// back) is theirs. Settings that are still ours say nothing new.
bool TerminalSettings::ReadAfresh() {
  termios now = {};
  if (line_.gone || tcgetattr(line_.out_fd, &now) != 0 || SameSettings(now, raw_)) return false;
  saved_ = now;
  raw_ = RawSettings(saved_);
  return true;
}

bool TerminalSettings::Take() {
  // Sent to the background just now, the change raises SIGTTOU, which is
  // dealt with as a stop, and the next try follows the continue.
  if (line_.gone || !InForeground(line_.out_fd)) return false;
  if (tcsetattr(line_.out_fd, TCSANOW, &raw_) != 0) return false;
  line_.held = true;
  return true;
}

void TerminalSettings::Lend() {
  const termios typing = TypingSettings(saved_, raw_.c_cc[VINTR]);
  if (tcsetattr(line_.out_fd, TCSANOW, &typing) == 0) line_.held = true;
}

void TerminalSettings::GiveBack() {
  if (!line_.held) return;
  if (!line_.gone && InForeground(line_.out_fd)) tcsetattr(line_.out_fd, TCSANOW, &saved_);
  line_.held = false;
}

void TerminalSettings::GiveBackAtEnd() {
  if (line_.held && !line_.gone) tcsetattr(line_.out_fd, TCSANOW, &saved_);
  line_.held = false;
}

}  // namespace velmarot
