// SPDX-License-Identifier: MIT
#include "services/console/terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "services/console/output_boundary.h"
#include "services/process/signals.h"
#include "services/process/stalled_write.h"

namespace velmarot {
namespace {

constexpr char kDefaultRendition[] = "\x1b[0m";
constexpr std::size_t kDefaultRenditionLength = sizeof kDefaultRendition - 1;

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

}  // namespace

void TerminalOutput::HandOn() {
  if (ending_) {
    HandOnBefore(EndBy() - kClosingMs);
    return;
  }
  std::size_t done = 0;
  // The descriptor never blocks: a full terminal is waited for in one poll
  // that every handled signal cuts short, and the records are looked at
  // before every write. The break and the end come before a stop: they end
  // the program.
  const std::size_t size = gathered();
  while (done < size && !line_.gone && !BreakPending() && !EndPending()) {
    if (StopsBeforeWriting()) {
      stopper_.StopHere();
      continue;
    }
    const ssize_t n = write(line_.out_fd, out_ + done, size - done);
    const int error = errno;
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (error == EINTR || error == EAGAIN)) {
      // A stop is not held up by a terminal that takes nothing; one that
      // takes output has it all first.
      if (StopPending()) {
        stopper_.StopHere();
      } else if (error == EAGAIN) {
        WaitForRoom();
      }
    } else {
      line_.gone = true;  // EIO: hung up
    }
  }
  if (line_.gone) done = size;
  Took(done, size);
}

void TerminalOutput::WaitForRoom() {
  short revents = 0;
  if (PollWakingOnSignals(line_.out_fd, POLLOUT, kStopLookMs, &revents) == 0) NoticeHeldStop();
}

bool TerminalOutput::TryHandOn() {
  const std::size_t size = gathered();
  if (size == 0) return true;
  if (line_.gone) {
    SetGathered(0);
    return true;
  }
  if (StopsBeforeWriting()) return false;
  // A signal that comes during the write is not the terminal refusing it.
  ssize_t n;
  do {
    n = write(line_.out_fd, out_, size);
  } while (n < 0 && errno == EINTR && !StopPending());
  if (n < 0 && errno == EINTR) return false;
  if (n < 0) {
    if (errno != EAGAIN) {
      line_.gone = true;
      SetGathered(0);
      return true;
    }
    return false;
  }
  const auto done = static_cast<std::size_t>(n);
  Took(done, size);
  return done == size;
}

void TerminalOutput::Took(std::size_t done, std::size_t size) {
  if (done == 0) return;
  const std::size_t before = unfinished_;
  unfinished_ = done < before ? before - done : UnfinishedAt(out_, before, done, size);
  std::memmove(out_, out_ + done, size - done);
  SetGathered(size - done);
}

void TerminalOutput::Drop() {
  // What the terminal has begun is finished first.
  SetGathered(unfinished_ < gathered() ? unfinished_ : gathered());
}

bool TerminalOutput::Append(const char* bytes, std::size_t count) {
  if (kCapacity - gathered() < count) return false;
  std::memcpy(next_, bytes, count);
  next_ += count;
  return true;
}

void TerminalOutput::SendDefaultRenditionNow() {
  WriteNow(line_.out_fd, kDefaultRendition, kDefaultRenditionLength);
}

// The system lets the blocked SIGTTOU through, so what a background writer
// under tostop meets is ours to do: a stop, as the system's job control
// would give.
bool TerminalOutput::StopsBeforeWriting() {
  // Our settings are only taken in the foreground, and given back at every
  // stop.
  if (line_.held || line_.gone || ending_ || !InBackground(line_.out_fd)) return false;
  termios now = {};
  if (tcgetattr(line_.out_fd, &now) != 0 || (now.c_lflag & TOSTOP) == 0) return false;
  line_.own_stop = true;
  return StopBehindOwnAccess(SIGTTOU);
}

void TerminalOutput::BeginEnd() {
  if (ending_ || line_.out_fd < 0) return;
  ending_ = true;
  fcntl(line_.out_fd, F_SETFL, fcntl(line_.out_fd, F_GETFL) | O_NONBLOCK);
}

long TerminalOutput::EndBy() {
  // From the first hand-on of the end: the steps before the console's (the
  // files' hand-on and sync) have bounds of their own.
  if (end_by_ms_ == 0) end_by_ms_ = MonotonicMs() + kEndStallMs;
  return end_by_ms_;
}

void TerminalOutput::HandOnBefore(long deadline_ms) {
  if (line_.gone) {
    SetGathered(0);
    return;
  }
  const std::size_t size = gathered();
  const WriteOutcome outcome = WriteBefore(line_.out_fd, out_, size, deadline_ms);
  if (outcome.written < size && outcome.error != EAGAIN) line_.gone = true;
  Took(outcome.written, size);
  // What the terminal did not take in time is given up.
  Drop();
}

void TerminalOutput::HandOnAtEnd() {
  BeginEnd();
  // What the screen's output did not get out in its time is given up, so
  // that the default rendition is the last thing queued.
  HandOnBefore(EndBy() - kClosingMs);
  Append(kDefaultRendition, kDefaultRenditionLength);
  HandOnBefore(EndBy());
}

void TerminalOutput::FinishAtFault() {
  fcntl(line_.out_fd, F_SETFL, fcntl(line_.out_fd, F_GETFL) | O_NONBLOCK);
  if (!line_.gone) {
    // A sequence the terminal has begun would swallow the rendition's
    // first bytes.
    const std::size_t unfinished = unfinished_;
    if (unfinished > 0 && unfinished <= gathered()) WriteNow(line_.out_fd, out_, unfinished);
    WriteNow(line_.out_fd, kDefaultRendition, kDefaultRenditionLength);
  }
  SetGathered(0);
}

}  // namespace velmarot
