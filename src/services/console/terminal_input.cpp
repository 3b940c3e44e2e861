// SPDX-License-Identifier: MIT
#include "services/console/terminal_input.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "services/process/signals.h"
#include "services/process/stalled_write.h"

namespace velmarot {
namespace {

bool ActNow() { return StopPending() || BreakPending() || EndPending(); }

}  // namespace

void TerminalInput::Asked() {
  asking_ = true;
  asked_ms_ = MonotonicMs();
}

bool TerminalInput::Asking() {
  if (!asking_) return false;
  TakeInput();
  if (asking_ && !answers_ && MonotonicMs() - asked_ms_ >= kAnswerMs) {
    // A terminal that never answered is not asked again.
    asking_ = false;
    ask_ = false;
  }
  return asking_;
}

void TerminalInput::AwaitAnswer(long until_ms) {
  while (asking_ && !line_.gone && InForeground(line_.in_fd)) {
    TakeInput();
    const long left = until_ms - MonotonicMs();
    if (!asking_) return;
    if (left <= 0 || decoder_.FreeSpace() == 0) {
      asking_ = false;
      if (!answers_) ask_ = false;
      return;
    }
    pollfd look = {line_.in_fd, POLLIN, 0};
    poll(&look, 1, static_cast<int>(left));
  }
  asking_ = false;
}

void TerminalInput::Received(const std::uint8_t* bytes, std::size_t count) {
  if (answer_scanner_.Scan(bytes, count) > 0) {
    asking_ = false;
    answers_ = true;
  }
  decoder_.Feed(bytes, count);
}

void TerminalInput::TakeInput() {
  if (line_.gone || !InForeground(line_.in_fd)) return;
  std::uint8_t bytes[512];
  pollfd look = {line_.in_fd, POLLIN, 0};
  while (decoder_.FreeSpace() > 0 && poll(&look, 1, 0) == 1 && (look.revents & POLLIN) != 0) {
    const std::size_t room =
        decoder_.FreeSpace() < sizeof bytes ? decoder_.FreeSpace() : sizeof bytes;
    const ssize_t n = read(line_.in_fd, bytes, room);
    if (n <= 0) return;
    Received(bytes, static_cast<std::size_t>(n));
  }
}

// The system lets the blocked SIGTTIN through, so what a background reader
// meets is ours to do: a stop, as the system's job control would give.
bool TerminalInput::StopsBeforeReading() {
  // Our settings are only taken in the foreground, and given back at every
  // stop.
  if (line_.held || line_.gone || !InBackground(line_.in_fd)) return false;
  line_.own_stop = true;
  return StopBehindOwnAccess(SIGTTIN);
}

void TerminalInput::ReadSome() {
  std::uint8_t bytes[512];
  const std::size_t room =
      decoder_.FreeSpace() < sizeof bytes ? decoder_.FreeSpace() : sizeof bytes;
  if (StopsBeforeReading()) return;
  int error = 0;
  const long began_ms = MonotonicMs();
  // No tick: our settings' VTIME ends the read after kStopLookMs.
  const ssize_t n = ReadWakingOnSignals(line_.in_fd, bytes, room, &AnyPending, false, &error);
  if (n > 0) {
    Received(bytes, static_cast<std::size_t>(n));
  } else if (n == 0 && line_.held && MonotonicMs() - began_ms >= kStopLookMs / 2) {
    // The read's time without a key (our settings' VTIME) ran out; a hung up
    // terminal gives its end of file at once.
    NoticeHeldStop();
  } else if (n < 0 && error == EIO && InBackground(line_.in_fd)) {
    // Sent to the background while our settings were in force: a stop, not
    // a hangup.
    line_.own_stop = true;
    StopBehindOwnAccess(SIGTTIN);
  } else if (n == 0 || (error != EINTR && error != EAGAIN)) {
    line_.gone = true;  // end of file or EIO: hung up
  }
}

TerminalInput::Read TerminalInput::ReadKey(Key* key) {
  bool timed_out = false;
  for (;;) {
    if (line_.gone || AnyPending()) return Read::kEvent;
    if (has_ahead_) {
      *key = ahead_;
      has_ahead_ = false;
      return Read::kKey;
    }
    const KeyDecoder::Status status = decoder_.Next(timed_out, key);
    if (status == KeyDecoder::Status::kKey) return Read::kKey;
    timed_out = false;
    if (status != KeyDecoder::Status::kNeedMore) {
      // Waiting for a key is one read, which every handled signal cuts short.
      ReadSome();
      continue;
    }
    // A key whose bytes came split: one poll wakes on the rest, on the
    // signals' pipe, and at the end of the escape time.
    short revents = 0;
    const int ready = PollWakingOnSignals(line_.in_fd, POLLIN, KeyDecoder::kEscapeTimeMs, &revents);
    if (ready == 0) {
      timed_out = true;
      continue;
    }
    if (ready < 0) continue;  // EINTR: the records say what came
    if ((revents & POLLIN) != 0) {
      ReadSome();
    } else if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      line_.gone = true;
    }
  }
}

bool TerminalInput::KeyAhead() {
  if (!has_ahead_ && decoder_.Next(false, &ahead_) == KeyDecoder::Status::kKey) has_ahead_ = true;
  return has_ahead_;
}

void TerminalInput::Discard() {
  has_ahead_ = false;
  decoder_.Discard();
  if (!line_.gone) tcflush(line_.in_fd, TCIFLUSH);
}

// Switching the line discipline back and forth would hand the half typed
// line on as a line of its own, so only what must be acted on at once ends
// the wait, and the read is cut short for that as the key read is.
int TerminalInput::ReadTypedLine(unsigned char* bytes, std::size_t count, ssize_t* got) {
  int error = 0;
  ssize_t n = -1;
  for (;;) {
    n = ReadWakingOnSignals(line_.in_fd, bytes, count, &ActNow, true, &error);
    if (n >= 0 || (error != EINTR && error != EAGAIN)) break;
    if (ActNow()) {
      error = EINTR;
      break;
    }
  }
  *got = -1;
  if (n > 0) {
    // Lines typed ahead while our settings were in force come in one read
    // once the user's are back, each still ended by its LF.
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] == '\n') bytes[i] = '\r';
    }
    *got = n;
  } else if (n < 0 && error == EINTR) {
    // Due to be acted on.
  } else if (HungUp(line_.in_fd)) {
    // The end of the data or a refusal: a hangup, or else the user's end
    // of file.
    line_.gone = true;
    error = EINTR;
  } else {
    *got = n;
  }
  return error;
}

}  // namespace velmarot
