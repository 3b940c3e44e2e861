#include "services/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace velmarot {
namespace {

// Written only by the handlers (and cleared by the main line): the handlers
// touch nothing else.
volatile std::sig_atomic_t g_break = 0;
volatile std::sig_atomic_t g_end = 0;
volatile std::sig_atomic_t g_stop = 0;  // the stop signal's number
volatile std::sig_atomic_t g_continued = 0;

void OnBreak(int) { g_break = 1; }
void OnEnd(int) { g_end = 1; }
void OnStop(int signal_number) { g_stop = signal_number; }
void OnContinue(int) { g_continued = 1; }

struct Handled {
  int signal_number;
  void (*handler)(int);
};
constexpr Handled kHandled[] = {
    {SIGINT, OnBreak}, {SIGTERM, OnEnd},  {SIGHUP, OnEnd},       {SIGTSTP, OnStop},
    {SIGTTIN, OnStop}, {SIGTTOU, OnStop}, {SIGCONT, OnContinue},
};
constexpr std::size_t kHandledCount = sizeof(kHandled) / sizeof(kHandled[0]);
struct sigaction g_previous[kHandledCount];
bool g_installed[kHandledCount] = {};

sigset_t HandledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const Handled& h : kHandled) sigaddset(&set, h.signal_number);
  return set;
}

void Install(std::size_t i) {
  struct sigaction action = {};
  action.sa_handler = kHandled[i].handler;
  action.sa_mask = HandledSet();
  action.sa_flags = 0;  // no SA_RESTART: a signal ends a blocking wait at once
  sigaction(kHandled[i].signal_number, &action, nullptr);
}

}  // namespace

bool Terminal::Open() {
  fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return false;
  if (tcgetattr(fd_, &saved_) != 0) {
    close(fd_);
    fd_ = -1;
    return false;
  }
  winsize size = {};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0) {
    if (size.ws_col > 0) columns_ = size.ws_col;
    if (size.ws_row > 0) rows_ = size.ws_row;
  }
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

  for (std::size_t i = 0; i < kHandledCount; ++i) {
    sigaction(kHandled[i].signal_number, nullptr, &g_previous[i]);
    if (kHandled[i].signal_number == SIGHUP && g_previous[i].sa_handler == SIG_IGN) continue;
    Install(i);
    g_installed[i] = true;
  }
  TakeTerminal();
  return true;
}

// Only a process in the terminal's foreground may change its settings; in
// the background the terminal stays as the shell left it until we are
// brought to the front (the next read stops us until then).
bool Terminal::TakeTerminal() {
  // One try: sent to the background just now, the change raises SIGTTOU,
  // which is dealt with as a stop, and the next try follows the continue.
  if (gone_ || tcgetpgrp(fd_) != getpgrp()) return false;
  if (tcsetattr(fd_, TCSANOW, &raw_) != 0) return false;
  held_ = true;
  return true;
}

void Terminal::WriteDirect(const char* bytes, std::size_t count) {
  if (gone_) return;
  while (count > 0) {
    const ssize_t n = write(fd_, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!WaitFor(POLLOUT, 1000, false)) return;
    } else {
      return;
    }
  }
}

void Terminal::HandleStopAndContinue(bool clean) {
  const int stop = g_stop;
  if (stop != 0) {
    g_stop = 0;
    if (held_) {
      if (clean) WriteDirect("\x1b[0m", 4);
      if (tcgetpgrp(fd_) == getpgrp()) tcsetattr(fd_, TCSANOW, &saved_);
      held_ = false;
    }
    // A stop signal's own default is void in an orphaned process group;
    // SIGSTOP always stops, and SIGCONT brings us back here.
    raise(SIGSTOP);
  }
  if (stop != 0 || g_continued != 0) {
    g_continued = 0;
    held_ = false;
    TakeTerminal();
    resumed_ = true;
  } else if (!held_) {
    TakeTerminal();
  }
}

bool Terminal::StopPending() const { return g_stop != 0 || g_continued != 0 || (!held_ && !gone_); }

bool Terminal::TakeResumed() {
  const bool resumed = resumed_;
  resumed_ = false;
  return resumed;
}

bool Terminal::TakeBreak() {
  if (g_break == 0) return false;
  g_break = 0;
  return true;
}

bool Terminal::EndPending() const { return g_end != 0 || gone_; }

// Waits until the terminal is ready for `events`, a handled signal arrived,
// or `timeout_ms` passed (-1: no limit). False on timeout or signal. The
// signals are blocked from the last look at the flags until ppoll, which
// unblocks them atomically, so none can slip in between and be missed.
// A break or end already pending cuts the wait short only with `wake_on_end`.
bool Terminal::WaitFor(short events, int timeout_ms, bool wake_on_end) {
  const sigset_t handled = HandledSet();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &handled, &previous);
  const bool due = g_stop != 0 || g_continued != 0 || (wake_on_end && (g_break != 0 || g_end != 0));
  if (due) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return false;
  }
  pollfd fds = {fd_, events, 0};
  timespec limit = {timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
  const int ready = ppoll(&fds, 1, timeout_ms < 0 ? nullptr : &limit, &previous);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return ready > 0;
}

char* Terminal::Reserve(std::size_t count) {
  if (kOutputCapacity - out_size_ < count) Flush();
  if (kOutputCapacity - out_size_ < count) out_size_ = 0;  // not taken: dropped
  return out_ + out_size_;
}

void Terminal::Flush() {
  std::size_t done = 0;
  while (done < out_size_ && !gone_) {
    const ssize_t n = write(fd_, out_ + done, out_size_ - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (g_stop != 0 || g_continued != 0) HandleStopAndContinue(false);
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      // A terminal that takes nothing for a second while we are ending is
      // given up, so that the end cannot hang.
      const bool ending = ending_ || g_end != 0;
      if (!WaitFor(POLLOUT, ending ? 1000 : -1, false)) {
        if (g_stop != 0 || g_continued != 0) HandleStopAndContinue(false);
        if (ending && g_stop == 0) break;
      }
      continue;
    }
    gone_ = true;  // EIO: hung up
  }
  out_size_ = 0;
}

void Terminal::ReadAvailable() {
  std::uint8_t bytes[512];
  while (!gone_ && decoder_.FreeSpace() > 0) {
    const std::size_t room =
        decoder_.FreeSpace() < sizeof bytes ? decoder_.FreeSpace() : sizeof bytes;
    const ssize_t n = read(fd_, bytes, room);
    if (n > 0) {
      decoder_.Feed(bytes, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < room) return;
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      return;
    } else {
      gone_ = true;  // end of file or EIO: hung up
    }
  }
}

Terminal::Read Terminal::ReadKey(Key* key) {
  Flush();
  bool timed_out = false;
  for (;;) {
    if (g_stop != 0 || g_continued != 0) {
      HandleStopAndContinue(true);
      if (TakeResumed()) return Read::kResumed;
    }
    if (g_break != 0 || EndPending()) return Read::kInterrupted;
    if (decoder_.Next(timed_out, key) == KeyDecoder::Status::kKey) return Read::kKey;
    timed_out = false;
    ReadAvailable();
    const KeyDecoder::Status status = decoder_.Next(false, key);
    if (status == KeyDecoder::Status::kKey) return Read::kKey;
    if (gone_) return Read::kInterrupted;
    const bool begun = status == KeyDecoder::Status::kNeedMore;
    if (WaitFor(POLLIN, begun ? KeyDecoder::kEscapeTimeMs : -1, true)) continue;
    // Woken by a signal or by the end of the escape time: tell which.
    const bool signalled = g_break != 0 || g_end != 0 || g_stop != 0 || g_continued != 0;
    if (begun && !signalled) {
      pollfd fds = {fd_, POLLIN, 0};
      timed_out = poll(&fds, 1, 0) == 0;
    }
  }
}

void Terminal::DiscardInput() {
  decoder_.Discard();
  if (!gone_) tcflush(fd_, TCIFLUSH);
}

void Terminal::Restore() {
  if (fd_ < 0 || ending_) return;
  ending_ = true;
  // Blocked from here on: a signal now dies with the process instead of
  // running a default that would end it with another status, and a blocked
  // SIGTTOU lets the settings go back even from the background.
  const sigset_t handled = HandledSet();
  sigprocmask(SIG_BLOCK, &handled, nullptr);
  Flush();
  WriteDirect("\x1b[0m", 4);
  if (held_ && !gone_) tcsetattr(fd_, TCSANOW, &saved_);
  held_ = false;
  for (std::size_t i = 0; i < kHandledCount; ++i) {
    if (g_installed[i]) sigaction(kHandled[i].signal_number, &g_previous[i], nullptr);
  }
}

}  // namespace velmarot
