// SPDX-License-Identifier: MIT
#include "services/console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "services/console/answer_scanner.h"
#include "services/console/output_boundary.h"
#include "services/process/signals.h"
#include "services/process/stalled_write.h"

namespace velmarot {
namespace {

constexpr char kDefaultRendition[] = "\x1b[0m";
// The last part of the end's bound is the closing bytes' alone (what finishes
// a sequence begun, the default rendition): a terminal that takes output
// slowly is given them rather than more of a screen.
constexpr long kClosingMs = 100;

// One write that waits for nobody: what the terminal does not take now is lost.
void WriteNow(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// The user's settings for typing a line, with the program's break.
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

bool ActNow() { return StopPending() || BreakPending() || EndPending(); }

// One read of a line typed at `fd`. Switching the line discipline back and
// forth would hand the half typed line on as a line of its own, so only
// what must be acted on at once ends the wait (EINTR), and the read is cut
// short for that as the key read is; a new size or a continue waits on.
ssize_t ReadTypedLine(int fd, unsigned char* bytes, std::size_t count, int* error) {
  for (;;) {
    WatchDescriptor(fd);
    ssize_t n = -1;
    *error = EINTR;
    if (!ActNow()) {
      // The tick lets a stop from outside end the wait too.
      const WaitTick tick;
      n = read(fd, bytes, count);
      *error = errno;
    }
    if (UnwatchDescriptor()) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (n >= 0 || (*error != EINTR && *error != EAGAIN)) return n;
    if (ActNow()) {
      *error = EINTR;
      return n;
    }
  }
}

// A terminal hung up has no foreground group to be outside of.
bool InTheBackground(int fd) {
  const pid_t front = tcgetpgrp(fd);
  return front > 0 && front != getpgrp();
}

bool HungUp(int fd) {
  pollfd look = {fd, POLLIN, 0};
  return poll(&look, 1, 0) > 0 && (look.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::uint8_t EraseByte(const termios& settings) {
  const cc_t erase = settings.c_cc[VERASE];
  return erase == _POSIX_VDISABLE ? 0x7F : static_cast<std::uint8_t>(erase);
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

int Terminal::Open() {
  out_fd_ = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (out_fd_ < 0) return errno;
  in_fd_ = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  int error = in_fd_ < 0 ? errno : 0;
  if (in_fd_ >= 0 && tcgetattr(out_fd_, &saved_) != 0) error = errno;
  if (in_fd_ < 0 || error != 0) {
    close(out_fd_);
    if (in_fd_ >= 0) close(in_fd_);
    out_fd_ = in_fd_ = -1;
    return error != 0 ? error : ENOTTY;
  }
  ReadSize();
  decoder_ = KeyDecoder(EraseByte(saved_));
  MakeRaw();
  TakeTerminal();
  return 0;
}

void Terminal::MakeRaw() {
  raw_ = saved_;
  raw_.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP);
  raw_.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  // The break key must not drop the output queue: the screen writer counts
  // what it handed on as shown, and a queue cut anywhere would leave the
  // terminal inside a sequence.
  raw_.c_lflag |= ISIG | NOFLSH;
  raw_.c_cc[VINTR] = 0x1C;  // Ctrl+\ is the break key; Ctrl+C stays a key
  raw_.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw_.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw_.c_cc[VLNEXT] = _POSIX_VDISABLE;
  raw_.c_cc[VSTART] = _POSIX_VDISABLE;
  raw_.c_cc[VSTOP] = _POSIX_VDISABLE;
  raw_.c_cc[VDISCARD] = _POSIX_VDISABLE;
  // A key read comes back empty after kStopLookMs without a key, so that a
  // stop waiting blocked in the system is looked for (NoticeHeldStop) while
  // the program waits, at no cost to a read that gets its key.
  raw_.c_cc[VMIN] = 0;
  raw_.c_cc[VTIME] = kStopLookMs / 100;
}

// What the user set while we were away (stty, or the shell that brought us
// back) is theirs: it is what the end gives back, and the erase byte in it
// is Backspace. Settings that are still ours say nothing new.
void Terminal::TakeSettingsAfresh() {
  termios now = {};
  if (gone_ || tcgetattr(out_fd_, &now) != 0 || SameSettings(now, raw_)) return;
  saved_ = now;
  MakeRaw();
  decoder_.SetEraseByte(EraseByte(saved_));
}

void Terminal::ReadSize() {
  winsize size = {};
  if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0) {
    if (size.ws_col > 0) columns_ = size.ws_col;
    if (size.ws_row > 0) rows_ = size.ws_row;
  }
}

// Only a process in the terminal's foreground may change its settings; in
// the background the terminal stays as the shell left it until we are
// brought to the front (the next read stops us until then).
bool Terminal::TakeTerminal() {
  // One try: sent to the background just now, the change raises SIGTTOU,
  // which is dealt with as a stop, and the next try follows the continue.
  if (gone_ || tcgetpgrp(out_fd_) != getpgrp()) return false;
  if (tcsetattr(out_fd_, TCSANOW, &raw_) != 0) return false;
  held_ = true;
  return true;
}

void Terminal::GiveBack(Rendition rendition) {
  if (!held_) return;
  // The answer to a question out would reach whoever reads next.
  AwaitAnswer(MonotonicMs() + kAnswerMs);
  if (rendition == Rendition::kSendDefault && !gone_) {
    WriteNow(out_fd_, kDefaultRendition, sizeof kDefaultRendition - 1);
  }
  if (!gone_ && tcgetpgrp(out_fd_) == getpgrp()) tcsetattr(out_fd_, TCSANOW, &saved_);
  held_ = false;
}

void Terminal::Stop() {
  HandOn();
  // A break or an end that came meanwhile ends the program instead; a
  // terminal that stalled had the hand-on stop the program already.
  if (BreakPending() || EndPending() || gone_ || !StopPending()) return;
  // The default rendition only where the terminal is not inside a sequence
  // of ours.
  StopHere(unfinished_ == 0 ? Rendition::kSendDefault : Rendition::kLeaveAsIs);
}

void Terminal::StopHere(Rendition rendition) {
  GiveBack(rendition);
  // Dropped in a group no shell looks after: a stop of our own stands for
  // the refusal (EIO) the system gives such a group's background access.
  if (StopUntilContinued() == StopOutcome::kDropped && own_stop_) gone_ = true;
  own_stop_ = false;
  TakeContinued();
  TakeSettingsAfresh();
  TakeTerminal();
  resumed_ = true;
}

Terminal::Event Terminal::TakeDueEvent() {
  // Cleared before the records are read: one that comes meanwhile sets it
  // again, and one left for a later call keeps it.
  ClearMarkUnlessPending();
  if (!StopPending() && TakeContinued()) {
    // Continued without having stopped here (SIGSTOP from outside).
    held_ = false;
    TakeSettingsAfresh();
    TakeTerminal();
    resumed_ = true;
  }
  // Back from a stop: the screen is put right first, so that a "^C" that
  // follows goes where the cursor stands.
  if (resumed_) {
    resumed_ = false;
    return Event::kResumed;
  }
  if (TakeBreak()) return Event::kBreak;
  if (EndPending() || gone_) return Event::kEnd;
  if (StopPending()) return Event::kStop;
  if (TakeResized()) {
    ReadSize();
    return Event::kResized;
  }
  return Event::kNone;
}

void Terminal::MakeRoom(std::size_t count) {
  if (TryHandOn() || kOutputCapacity - gathered() >= count) return;
  DropGathered();
  overflowed_ = true;
}

void Terminal::BeginEnd() {
  if (ending_ || out_fd_ < 0) return;
  ending_ = true;
  fcntl(out_fd_, F_SETFL, fcntl(out_fd_, F_GETFL) | O_NONBLOCK);
}

long Terminal::EndBy() {
  // From the first hand-on of the end: the steps before the console's (the
  // files' hand-on and sync) have bounds of their own.
  if (end_by_ms_ == 0) end_by_ms_ = MonotonicMs() + kEndStallMs;
  return end_by_ms_;
}

void Terminal::HandOn() {
  if (ending_) {
    HandOnBefore(EndBy() - kClosingMs);
    return;
  }
  std::size_t done = 0;
  // The descriptor never blocks: a full terminal is waited for in one poll
  // that every handled signal cuts short (the signals' wake-up descriptor),
  // and the records are looked at before every write. The break and the end
  // come before a stop: they end the program.
  const std::size_t size = gathered();
  while (done < size && !gone_ && !BreakPending() && !EndPending()) {
    if (StopsBeforeWriting()) {
      StopHere(Rendition::kLeaveAsIs);
      continue;
    }
    const ssize_t n = write(out_fd_, out_ + done, size - done);
    const int error = errno;
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (error == EINTR || error == EAGAIN)) {
      // A stop is not held up by a terminal that takes nothing; one that
      // takes output has it all first.
      if (StopPending()) {
        StopHere(Rendition::kLeaveAsIs);
      } else if (error == EAGAIN) {
        WaitForRoom();
      }
    } else {
      gone_ = true;  // EIO: hung up
    }
  }
  if (gone_) done = size;
  Took(done, size);
}

// Until the terminal takes output again or a signal comes; every tenth of a
// second a stop waiting blocked in the system is looked for.
void Terminal::WaitForRoom() {
  pollfd fds[2] = {{out_fd_, POLLOUT, 0}, {WakeUpDescriptor(), POLLIN, 0}};
  const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
  const int ready = poll(fds, count, kStopLookMs);
  if (ready == 0) NoticeHeldStop();
  if (ready > 0 && count == 2 && fds[1].revents != 0) DrainWakeUps();
}

bool Terminal::TryHandOn() {
  const std::size_t size = gathered();
  if (size == 0) return true;
  if (gone_) {
    SetGathered(0);
    return true;
  }
  // A write the background must not make is tried again only after the
  // stop, which the next look at the events takes.
  if (StopsBeforeWriting()) return false;
  // A signal that comes during the write is not the terminal refusing it.
  ssize_t n;
  do {
    n = write(out_fd_, out_, size);
  } while (n < 0 && errno == EINTR && !StopPending());
  if (n < 0 && errno == EINTR) return false;
  if (n < 0) {
    if (errno != EAGAIN) {
      gone_ = true;
      SetGathered(0);
      return true;
    }
    return false;
  }
  const auto done = static_cast<std::size_t>(n);
  Took(done, size);
  return done == size;
}

void Terminal::Took(std::size_t done, std::size_t size) {
  if (done == 0) return;
  const std::size_t before = unfinished_;
  unfinished_ = done < before ? before - done : UnfinishedAt(out_, before, done, size);
  std::memmove(out_, out_ + done, size - done);
  SetGathered(size - done);
}

void Terminal::DropGathered() {
  // What the terminal has begun is finished first.
  SetGathered(unfinished_ < gathered() ? unfinished_ : gathered());
}

void Terminal::HandOnBefore(long deadline_ms) {
  if (gone_) {
    SetGathered(0);
    return;
  }
  const std::size_t size = gathered();
  const WriteOutcome outcome = WriteBefore(out_fd_, out_, size, deadline_ms);
  if (outcome.written < size && outcome.error != EAGAIN) gone_ = true;
  Took(outcome.written, size);
  // What the terminal did not take in time is given up.
  DropGathered();
}

void Terminal::ReadSome() {
  std::uint8_t bytes[512];
  const std::size_t room =
      decoder_.FreeSpace() < sizeof bytes ? decoder_.FreeSpace() : sizeof bytes;
  if (StopsBeforeReading()) return;
  WatchDescriptor(in_fd_);
  ssize_t n = -1;
  int error = EINTR;
  const long began_ms = MonotonicMs();
  if (!EventDue()) {
    n = read(in_fd_, bytes, room);
    error = errno;
  }
  if (UnwatchDescriptor()) fcntl(in_fd_, F_SETFL, fcntl(in_fd_, F_GETFL) & ~O_NONBLOCK);
  if (n > 0) {
    Received(bytes, static_cast<std::size_t>(n));
  } else if (n == 0 && held_ && MonotonicMs() - began_ms >= kStopLookMs / 2) {
    // The read's time without a key (our settings' VTIME) ran out; a hung up
    // terminal gives its end of file at once.
    NoticeHeldStop();
  } else if (n < 0 && error == EIO && InTheBackground(in_fd_)) {
    // Sent to the background while our settings were in force: a stop, not
    // a hangup.
    own_stop_ = true;
    StopBehindOwnAccess(SIGTTIN);
  } else if (n == 0 || (error != EINTR && error != EAGAIN)) {
    gone_ = true;  // end of file or EIO: hung up
  }
}

// The system lets the blocked SIGTTIN and SIGTTOU through, so what a
// background reader, and a background writer under tostop, meets is ours to
// do: a stop, as the system's job control would give.
bool Terminal::StopsBeforeReading() {
  // Our settings are only taken in the foreground, and given back at every
  // stop.
  if (held_ || gone_ || !InTheBackground(in_fd_)) return false;
  own_stop_ = true;
  return StopBehindOwnAccess(SIGTTIN);
}

bool Terminal::StopsBeforeWriting() {
  if (held_ || gone_ || ending_ || !InTheBackground(out_fd_)) return false;
  termios now = {};
  if (tcgetattr(out_fd_, &now) != 0 || (now.c_lflag & TOSTOP) == 0) return false;
  own_stop_ = true;
  return StopBehindOwnAccess(SIGTTOU);
}

void Terminal::Received(const std::uint8_t* bytes, std::size_t count) {
  if (answer_scanner_.Scan(bytes, count) > 0) {
    asking_ = false;
    answers_ = true;
  }
  decoder_.Feed(bytes, count);
}

bool Terminal::Ask() {
  // Held means in the foreground: the settings are taken only there, and
  // given back at every stop.
  if (asking_ || !held_ || gone_ || !ask_) return false;
  constexpr char kQuestion[] = "\x1b[c";
  if (kOutputCapacity - gathered() < sizeof kQuestion - 1) return false;
  std::memcpy(next_, kQuestion, sizeof kQuestion - 1);
  next_ += sizeof kQuestion - 1;
  asking_ = true;
  asked_ms_ = MonotonicMs();
  return true;
}

bool Terminal::Asking() {
  if (!asking_) return false;
  TakeInput();
  if (asking_ && !answers_ && MonotonicMs() - asked_ms_ >= kAnswerMs) {
    // A terminal that never answered is not asked again.
    asking_ = false;
    ask_ = false;
  }
  return asking_;
}

void Terminal::TakeInput() {
  if (gone_ || tcgetpgrp(in_fd_) != getpgrp()) return;
  std::uint8_t bytes[512];
  pollfd look = {in_fd_, POLLIN, 0};
  while (decoder_.FreeSpace() > 0 && poll(&look, 1, 0) == 1 && (look.revents & POLLIN) != 0) {
    const std::size_t room =
        decoder_.FreeSpace() < sizeof bytes ? decoder_.FreeSpace() : sizeof bytes;
    const ssize_t n = read(in_fd_, bytes, room);
    if (n <= 0) return;
    Received(bytes, static_cast<std::size_t>(n));
  }
}

void Terminal::AwaitAnswer(long until_ms) {
  while (asking_ && !gone_ && tcgetpgrp(in_fd_) == getpgrp()) {
    TakeInput();
    const long left = until_ms - MonotonicMs();
    if (!asking_) return;
    if (left <= 0 || decoder_.FreeSpace() == 0) {
      asking_ = false;
      if (!answers_) ask_ = false;
      return;
    }
    pollfd look = {in_fd_, POLLIN, 0};
    poll(&look, 1, static_cast<int>(left));
  }
  asking_ = false;
}

Terminal::Read Terminal::ReadKey(Key* key) {
  if (!held_) TakeTerminal();
  HandOn();
  bool timed_out = false;
  for (;;) {
    if (EventDue()) return Read::kEvent;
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
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {WakeUpDescriptor(), POLLIN, 0}};
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    const int ready = poll(fds, count, KeyDecoder::kEscapeTimeMs);
    if (ready == 0) {
      timed_out = true;
      continue;
    }
    if (ready < 0) continue;  // EINTR: the records say what came
    if (count == 2 && fds[1].revents != 0) DrainWakeUps();
    if ((fds[0].revents & POLLIN) != 0) {
      ReadSome();
    } else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      gone_ = true;
    }
  }
}

bool Terminal::KeyAhead() {
  if (!has_ahead_ && decoder_.Next(false, &ahead_) == KeyDecoder::Status::kKey) has_ahead_ = true;
  return has_ahead_;
}

void Terminal::DiscardInput() {
  has_ahead_ = false;
  decoder_.Discard();
  if (!gone_) tcflush(in_fd_, TCIFLUSH);
}

bool Terminal::ReadLent(int fd, unsigned char* bytes, std::size_t count, ssize_t* got) {
  // Only the controlling terminal, which /dev/tty is, tells its session.
  if (in_fd_ < 0 || tcgetsid(fd) < 0) return false;
  *got = -1;
  if (gone_) {
    errno = EIO;
    return true;
  }
  // Lent only in the foreground: from the background the read stops us
  // first, and the next call lends them once we are continued.
  if (StopsBeforeReading()) {
    errno = EINTR;
    return true;
  }
  const bool lent = tcgetpgrp(out_fd_) == getpgrp();
  // An answer would be echoed into the line typed.
  if (lent) AwaitAnswer(MonotonicMs() + kAnswerMs);
  if (lent) {
    const termios typing = TypingSettings(saved_, raw_.c_cc[VINTR]);
    // Held while lent: any end gives the saved settings back.
    if (tcsetattr(out_fd_, TCSANOW, &typing) == 0) held_ = true;
  }
  int error = 0;
  const ssize_t n = ReadTypedLine(in_fd_, bytes, count, &error);
  if (n > 0) {
    // Lines typed ahead while our settings were in force come in one read
    // once the user's are back, each still ended by its LF.
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] == '\n') bytes[i] = '\r';
    }
    *got = n;
  } else if (n < 0 && error == EINTR) {
    // Due to be acted on.
  } else if (HungUp(in_fd_)) {
    // The end of the data or a refusal: a hangup, or else the user's end
    // of file.
    gone_ = true;
    error = EINTR;
  } else {
    *got = n;
  }
  if (lent) TakeTerminal();
  errno = error;
  return true;
}

void Terminal::Restore(EndRoad road) {
  // The fault road also runs when a fault cuts the ordinary road short.
  if (out_fd_ < 0 || given_back_) return;
  if (road == EndRoad::kFaultSignal) {
    restored_ = true;
    fcntl(out_fd_, F_SETFL, fcntl(out_fd_, F_GETFL) | O_NONBLOCK);
    if (!gone_) {
      // A sequence the terminal has begun would swallow the rendition's
      // first bytes.
      const std::size_t unfinished = unfinished_;
      if (unfinished > 0 && unfinished <= gathered()) WriteNow(out_fd_, out_, unfinished);
      WriteNow(out_fd_, kDefaultRendition, sizeof kDefaultRendition - 1);
    }
    SetGathered(0);
    if (held_ && !gone_) tcsetattr(out_fd_, TCSANOW, &saved_);
    held_ = false;
    given_back_ = true;
    return;
  }
  if (restored_) return;
  restored_ = true;
  BeginEnd();
  // What the screen's output did not get out in its time is given up, so
  // that the default rendition is the last thing queued.
  HandOnBefore(EndBy() - kClosingMs);
  constexpr std::size_t kLength = sizeof kDefaultRendition - 1;
  std::memcpy(next_, kDefaultRendition, kLength);
  next_ += kLength;
  HandOnBefore(EndBy());
  // The answer to a question out must not reach the shell.
  AwaitAnswer(EndBy());
  if (held_ && !gone_) tcsetattr(out_fd_, TCSANOW, &saved_);
  held_ = false;
  given_back_ = true;
}

void Terminal::NoticeHangup() {
  if (gone_ || out_fd_ < 0) return;
  const long now = MonotonicMs();
  if (now - last_look_ms_ < kHangupLookMs) return;
  last_look_ms_ = now;
  // A stop from outside sends no signal either while the walk goes on.
  NoticeHeldStop();
  pollfd look = {out_fd_, 0, 0};
  if (poll(&look, 1, 0) == 1 && (look.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    gone_ = true;
  }
}

}  // namespace velmarot
