#include "services/console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "services/files/signals.h"
#include "services/files/stalled_write.h"

namespace velmarot {
namespace {

constexpr char kDefaultRendition[] = "\x1b[0m";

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

bool Terminal::Open() {
  out_fd_ = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (out_fd_ < 0) return false;
  in_fd_ = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (in_fd_ < 0 || tcgetattr(out_fd_, &saved_) != 0) {
    close(out_fd_);
    if (in_fd_ >= 0) close(in_fd_);
    out_fd_ = in_fd_ = -1;
    return false;
  }
  ReadSize();
  const cc_t erase = saved_.c_cc[VERASE];
  decoder_ = KeyDecoder(erase == _POSIX_VDISABLE ? 0x7F : static_cast<std::uint8_t>(erase));

  raw_ = saved_;
  raw_.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP);
  raw_.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw_.c_lflag |= ISIG;
  raw_.c_cc[VINTR] = 0x1C;  // Ctrl+\ is the break key; Ctrl+C stays a key
  raw_.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw_.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw_.c_cc[VLNEXT] = _POSIX_VDISABLE;
  raw_.c_cc[VSTART] = _POSIX_VDISABLE;
  raw_.c_cc[VSTOP] = _POSIX_VDISABLE;
  raw_.c_cc[VDISCARD] = _POSIX_VDISABLE;
  raw_.c_cc[VMIN] = 1;
  raw_.c_cc[VTIME] = 0;
  TakeTerminal();
  return true;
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
  if (rendition == Rendition::kSendDefault && !gone_) {
    WriteNow(out_fd_, kDefaultRendition, sizeof kDefaultRendition - 1);
  }
  if (!gone_ && tcgetpgrp(out_fd_) == getpgrp()) tcsetattr(out_fd_, TCSANOW, &saved_);
  held_ = false;
}

void Terminal::Stop() {
  HandOn();
  // Output cut off in the middle may have left an escape sequence open; the
  // default rendition is sent only after whole output.
  StopHere(gathered() == 0 ? Rendition::kSendDefault : Rendition::kLeaveAsIs);
}

void Terminal::StopHere(Rendition rendition) {
  TakeStop();
  GiveBack(rendition);
  // A stop signal's own default is void in an orphaned process group;
  // SIGSTOP always stops, and SIGCONT brings us back here.
  raise(SIGSTOP);
  TakeContinued();
  TakeTerminal();
  resumed_ = true;
}

Terminal::Event Terminal::TakeDueEvent() {
  // Cleared before the records are read: one that comes meanwhile sets it
  // again, and one left for a later call keeps it.
  ClearMarkUnlessPending();
  if (StopPending()) return Event::kStop;
  if (TakeContinued()) {
    // Continued without having stopped here (SIGSTOP from outside).
    held_ = false;
    TakeTerminal();
    resumed_ = true;
  }
  if (resumed_) {
    resumed_ = false;
    return Event::kResumed;
  }
  if (TakeBreak()) return Event::kBreak;
  if (EndPending() || gone_) return Event::kEnd;
  if (TakeResized()) {
    ReadSize();
    return Event::kResized;
  }
  return Event::kNone;
}

void Terminal::MakeRoom(std::size_t count) {
  HandOn();
  if (kOutputCapacity - gathered() < count) SetGathered(0);  // not taken: dropped
}

void Terminal::BeginEnd() {
  if (ending_ || out_fd_ < 0) return;
  ending_ = true;
  fcntl(out_fd_, F_SETFL, fcntl(out_fd_, F_GETFL) | O_NONBLOCK);
}

void Terminal::HandOn() {
  if (ending_) {
    HandOnWithin(kEndStallMs);
    return;
  }
  std::size_t done = 0;
  // A signal cuts a blocked write short, after a part of it or before.
  const std::size_t size = gathered();
  while (done < size && !gone_ && !BreakPending() && !EndPending()) {
    const ssize_t n = write(out_fd_, out_ + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (errno == EAGAIN) WaitForRoom();
      if (StopPending()) StopHere(Rendition::kLeaveAsIs);
    } else {
      gone_ = true;  // EIO: hung up
    }
  }
  if (gone_) done = size;
  std::memmove(out_, out_ + done, size - done);
  SetGathered(size - done);
}

// Until the terminal takes output again or a signal comes.
void Terminal::WaitForRoom() {
  pollfd fds[2] = {{out_fd_, POLLOUT, 0}, {WakeUpDescriptor(), POLLIN, 0}};
  const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
  if (poll(fds, count, -1) > 0 && count == 2 && fds[1].revents != 0) DrainWakeUps();
}

void Terminal::DiscardOutput() {
  SetGathered(0);
  if (gone_) return;
  // Only the terminal's foreground may flush it; in the background the
  // queue goes out as it is.
  if (tcgetpgrp(out_fd_) == getpgrp()) tcflush(out_fd_, TCOFLUSH);
  *next_++ = '\x18';
}

bool Terminal::TryHandOn() {
  const std::size_t size = gathered();
  if (size == 0) return true;
  if (gone_) {
    SetGathered(0);
    return true;
  }
  const ssize_t n = write(out_fd_, out_, size);
  if (n < 0) {
    if (errno != EAGAIN && errno != EINTR) {
      gone_ = true;
      SetGathered(0);
      return true;
    }
    return false;
  }
  const auto done = static_cast<std::size_t>(n);
  std::memmove(out_, out_ + done, size - done);
  SetGathered(size - done);
  return done == size;
}

void Terminal::HandOnWithin(int stall_ms) {
  if (!gone_) {
    const WriteOutcome outcome = WriteWithin(out_fd_, out_, gathered(), stall_ms);
    if (outcome.written < gathered() && outcome.error != EAGAIN) gone_ = true;
  }
  SetGathered(0);
}

void Terminal::ReadSome() {
  std::uint8_t bytes[512];
  const std::size_t room =
      decoder_.FreeSpace() < sizeof bytes ? decoder_.FreeSpace() : sizeof bytes;
  WatchDescriptor(in_fd_);
  ssize_t n = -1;
  int error = EINTR;
  if (!EventDue()) {
    n = read(in_fd_, bytes, room);
    error = errno;
  }
  if (UnwatchDescriptor()) fcntl(in_fd_, F_SETFL, fcntl(in_fd_, F_GETFL) & ~O_NONBLOCK);
  if (n > 0) {
    decoder_.Feed(bytes, static_cast<std::size_t>(n));
  } else if (n == 0 || (error != EINTR && error != EAGAIN)) {
    gone_ = true;  // end of file or EIO: hung up
  }
}

Terminal::Read Terminal::ReadKey(Key* key) {
  if (!held_) TakeTerminal();
  HandOn();
  bool timed_out = false;
  for (;;) {
    if (EventDue()) return Read::kEvent;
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

void Terminal::DiscardInput() {
  decoder_.Discard();
  if (!gone_) tcflush(in_fd_, TCIFLUSH);
}

void Terminal::Restore(EndRoad road) {
  if (out_fd_ < 0 || restored_) return;
  restored_ = true;
  if (road == EndRoad::kFaultSignal) {
    fcntl(out_fd_, F_SETFL, fcntl(out_fd_, F_GETFL) | O_NONBLOCK);
    SetGathered(0);
    if (!gone_) WriteNow(out_fd_, kDefaultRendition, sizeof kDefaultRendition - 1);
    if (held_ && !gone_) tcsetattr(out_fd_, TCSANOW, &saved_);
    held_ = false;
    return;
  }
  BeginEnd();
  constexpr std::size_t kLength = sizeof kDefaultRendition - 1;
  if (kOutputCapacity - gathered() < kLength) HandOnWithin(kEndStallMs);
  if (kOutputCapacity - gathered() >= kLength) {
    std::memcpy(next_, kDefaultRendition, kLength);
    next_ += kLength;
  }
  HandOnWithin(kEndStallMs);
  if (held_ && !gone_) tcsetattr(out_fd_, TCSANOW, &saved_);
  held_ = false;
}

}  // namespace velmarot
