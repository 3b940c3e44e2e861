// SPDX-License-Identifier: MIT
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "proc_state.h"

namespace velmarot::harness {
namespace {

// Takes the reason from errno, so it must directly follow the call that failed.
[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Reads what is there without waiting; false at end of file or error.
bool ReadInto(int fd, std::string& into) {
  // `fd` must be non-blocking, as the loop ends only when a read brings nothing. EAGAIN and EINTR
  // mean the descriptor is still good, while 0 or another error tells the caller it is finished.
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
  }
}

// Looks every millisecond, reading nothing, until `done` or the timeout.
template <typename Done>
bool LookUntil(const Done& done, double timeout) {
  // With a timeout of zero `done` is not asked at all, unlike in WaitFor, which looks at least
  // once.
  const double give_up = Now() + timeout;
  while (Now() < give_up) {
    if (done()) return true;
    poll(nullptr, 0, 1);
  }
  return false;
}

}  // namespace

// The steady clock keeps deadlines right when the system's time is set; its values serve only for
// differences.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// c_cflag and the line speeds are not compared, so a difference there alone still counts as the
// same.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The terminal is fully prepared through the slave before Spawn, so the program finds its
// settings, earlier text and stopped output from the start. The session keeps the slave open for
// itself, which also keeps the master readable after the program has ended.
PtySession::PtySession(const PtySessionOptions& options) : report_stops_(options.report_stops) {
  const pty::Pty terminal = pty::OpenPty(options.rows, options.columns);
  master_ = terminal.master;
  slave_ = terminal.slave;
  if (options.settings) {
    termios settings = {};
    if (tcgetattr(slave_, &settings) != 0) Fail("tcgetattr");
    options.settings(settings);
    if (tcsetattr(slave_, TCSANOW, &settings) != 0) Fail("tcsetattr");
  }
  // Taken after the caller's changes, so `initial_` is what the program finds at its start.
  if (tcgetattr(slave_, &initial_) != 0) Fail("tcgetattr");
  // Must come before the output is stopped: a write to a stopped terminal would not get through.
  if (!options.screen_before.empty()) WriteOnTerminal(options.screen_before);
  if (options.output_stopped) StopOutput(true);

  const pty::Child child = pty::Spawn(terminal, options.child);
  pid_ = child.pid;
  out_pipe_ = child.output;
  err_pipe_ = child.error;
  screen_ = std::make_unique<ScreenReader>(options.rows, options.columns, options.scrollback);
  if (options.answers) screen_->AnswerTo(master_);
  last_output_ = Now();
  // The earlier text still waits in the terminal, as the screen did not exist when it was written.
  // Pumping until the first bytes arrive puts it on the screen before the constructor returns.
  if (!options.screen_before.empty()) {
    const double give_up = Now() + kTimeout;
    while (Pump(10) == 0 && Now() < give_up) {
    }
  }
}

PtySession::~PtySession() {
  // First of all, so that the program is ended and reaped before its terminal and pipes go away.
  Kill();
  for (int fd : {master_, slave_, out_pipe_, err_pipe_}) {
    if (fd >= 0) close(fd);
  }
}

void PtySession::Type(std::string_view bytes) {
  while (!bytes.empty() && master_ >= 0) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The program may be unable to take more input because its own output is stuck; without
      // reading here, both sides could wait for each other.
      Pump(10);  // the program's output may have to be read first
    } else {
      // Any other error drops the rest without a word to the caller.
      return;
    }
  }
}

bool PtySession::Signal(int signal_number) {
  // Notices a program that has already ended, so that the signal is not counted as delivered to a
  // zombie.
  Reap(report_stops_);
  if (exited_ || pid_ <= 0) return false;
  return kill(pid_, signal_number) == 0;
}

void PtySession::Continue() {
  if (exited_) return;
  kill(pid_, SIGCONT);
  // Cleared by hand, because Reap does not ask waitpid to report continued processes.
  stopped_ = false;
}

void PtySession::Kill() {
  if (exited_ || pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  // Waits without WNOHANG, which is short after SIGKILL even for a stopped program. The status is
  // not looked at, so `exit_code_` stays as it was.
  waitpid(pid_, &status, 0);
  exited_ = true;
  stopped_ = false;
  killed_ = true;
  term_signal_ = SIGKILL;
}

void PtySession::Resize(int rows, int columns) {
  if (master_ < 0) return;
  // Output made for the old size has to reach the screen before the screen changes. The screen in
  // turn changes before TIOCSWINSZ, since that sends SIGWINCH and the program may redraw at once.
  Pump(0);
  screen_->Resize(rows, columns);
  winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (ioctl(master_, TIOCSWINSZ, &size) != 0) Fail("TIOCSWINSZ");
}

void PtySession::Hangup() {
  if (master_ < 0) return;
  // What is still unread would be lost with the master. Afterwards the -1 makes the other methods
  // skip the terminal, and the screen must drop the old number because a later open may reuse it.
  Pump(0);
  close(master_);
  master_ = -1;
  screen_->AnswerTo(-1);
}

void PtySession::StopOutput(bool stop) {
  if (tcflow(slave_, stop ? TCOOFF : TCOON) != 0) Fail("tcflow");
}

void PtySession::Stall(bool on) {
  // tcflow is called only on a change, so repeating the same value does nothing. Without `xoff_` a
  // stall just means that Pump leaves the master unread.
  if (xoff_ && on != stalled_) tcflow(slave_, on ? TCOOFF : TCOON);
  stalled_ = on;
}

// The bytes go to the screen alone; neither the terminal nor `transcript_` gets them.
void PtySession::Foreign(std::string_view bytes) { screen_->Feed(bytes); }

bool PtySession::WriteOther(std::string_view bytes) {
  if (master_ < 0) return false;
  // A separate open has its own flags, so O_NONBLOCK does not touch `slave_` or the program's
  // descriptors. O_NOCTTY keeps the terminal from becoming the caller's controlling one.
  const int fd = open(ptsname(master_), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = write(fd, bytes.data(), bytes.size());
  close(fd);
  // A write that found room for only part of the bytes counts as a failure, though that part is
  // out.
  return n == static_cast<ssize_t>(bytes.size());
}

void PtySession::WriteOnTerminal(std::string_view bytes) {
  if (write(slave_, bytes.data(), bytes.size()) < 0) Fail("write");
}

bool PtySession::TakesOutput() {
  const int flags = fcntl(slave_, F_GETFL);
  // The flag belongs to the open file, which duplicates of `slave_` share, so it is put back right
  // after the probe. The probe is a real space: if taken, it shows up in the output.
  fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
  const ssize_t n = write(slave_, " ", 1);
  fcntl(slave_, F_SETFL, flags);
  return n == 1;
}

int PtySession::PendingOutput() const {
  int count = 0;
  // On the master this counts what was written to the terminal and not yet read here; -1 also
  // stands for a terminal hung up.
  if (master_ < 0 || ioctl(master_, FIONREAD, &count) != 0) return -1;
  return count;
}

int PtySession::UnreadInput() const {
  int count = 0;
  // While the terminal is in line mode, only finished lines count.
  if (ioctl(slave_, FIONREAD, &count) != 0) return -1;
  return count;
}

termios PtySession::Settings() const {
  termios now = {};
  tcgetattr(slave_, &now);
  return now;
}

bool PtySession::ChangeSettings(const termios& settings) {
  return tcsetattr(slave_, TCSANOW, &settings) == 0;
}

// The one place where most waits read: it takes what the terminal and both pipes hold, feeds the
// screen, and then looks whether the program has ended. `timeout_ms` bounds the wait for the first
// data only. The result is the number of bytes from all three together.
std::size_t PtySession::Pump(int timeout_ms) {
  std::size_t got = 0;
  pollfd fds[3];
  nfds_t n = 0;
  for (int fd : {master_, out_pipe_, err_pipe_}) {
    // A stalled master is left out of the poll, so its output stays in the terminal while the
    // pipes are still read.
    if (fd >= 0 && !(fd == master_ && stalled_)) fds[n++] = {fd, POLLIN, 0};
  }
  if (n > 0 && poll(fds, n, timeout_ms) > 0) {
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == master_) {
        const std::size_t before = transcript_.size();
        // The result is ignored: the master stays open until Hangup or the destructor, even after
        // an error.
        ReadInto(master_, transcript_);
        screen_->Feed(std::string_view(transcript_).substr(before));
        got += transcript_.size() - before;
        continue;
      }
      // References, so that the close below sets the right member to -1 and later calls leave that
      // pipe out.
      int& pipe = fds[i].fd == out_pipe_ ? out_pipe_ : err_pipe_;
      std::string& into = fds[i].fd == out_pipe_ ? output_ : errors_;
      const std::size_t before = into.size();
      if (!ReadInto(pipe, into)) {
        close(pipe);
        pipe = -1;
      }
      got += into.size() - before;
    }
  } else if (n == 0 && timeout_ms > 0) {
    // With nothing to poll, this sleep keeps callers that loop over Pump from spinning.
    usleep(static_cast<useconds_t>(timeout_ms) * 1000);
  }
  if (got > 0) last_output_ = Now();
  Reap(report_stops_);
  return got;
}

std::size_t PtySession::ReadOutputOnce() {
  if (master_ < 0) return 0;
  // One read takes 4096 bytes at most and leaves the rest in the terminal. Unlike Pump, this pays
  // no heed to a stall and does not reap.
  char bytes[4096];
  const ssize_t n = read(master_, bytes, sizeof bytes);
  if (n <= 0) return 0;
  const std::string_view read_now(bytes, static_cast<std::size_t>(n));
  screen_->Feed(read_now);
  transcript_ += read_now;
  last_output_ = Now();
  return read_now.size();
}

void PtySession::Drain(double give_up) {
  const double until = Now() + give_up;
  double quiet_since = Now();
  while (Now() < until) {
    if (Pump(20) > 0) quiet_since = Now();
    // Both pipes must be closed and 0.1 seconds must pass without output: with the last bytes at
    // 0.30 it returns just after 0.40. A descendant that holds a pipe open makes it last until
    // `give_up`.
    if (out_pipe_ < 0 && err_pipe_ < 0 && Now() - quiet_since > 0.1) return;
  }
}

void PtySession::Reap(bool stops) {
  if (exited_ || pid_ <= 0) return;
  int status = 0;
  // Does not wait. A stop is reported by waitpid once and only with WUNTRACED, so without `stops`
  // it stays there for a later call that asks for it.
  if (waitpid(pid_, &status, WNOHANG | (stops ? WUNTRACED : 0)) != pid_) return;
  if (WIFSTOPPED(status)) {
    stopped_ = true;
    return;
  }
  exited_ = true;
  stopped_ = false;
  if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) term_signal_ = WTERMSIG(status);
}

bool PtySession::WaitFor(const std::function<bool()>& done, double timeout) {
  const double give_up = Now() + timeout;
  for (;;) {
    Pump(10);
    if (done()) return true;
    if (exited_) {
      // The last output may still be on its way when the end is noticed, so it is collected and
      // `done` gets one more look.
      Drain();
      return done();
    }
    if (Now() > give_up) return false;
  }
}

bool PtySession::WaitForText(std::string_view text, double timeout) {
  return WaitFor([&] { return screen_->ShowsText(text); }, timeout);
}

bool PtySession::WaitForOutput(std::string_view text, double timeout) {
  return WaitFor([&] { return output_.find(text) != std::string::npos; }, timeout);
}

bool PtySession::WaitForExit(double timeout) {
  // The condition never holds, so WaitFor returns false both after an exit and at the timeout;
  // `exited_` tells them apart.
  return WaitFor([] { return false; }, timeout) || exited_;
}

bool PtySession::WaitForExitUnread(double timeout) {
  const double give_up = Now() + timeout;
  while (!exited_ && Now() < give_up) {
    // Only reaps, so a program stuck on a full terminal does not get unstuck here. The output is
    // read after the end.
    Reap(report_stops_);
    if (!exited_) usleep(10 * 1000);
  }
  if (exited_) Drain();
  return exited_;
}

bool PtySession::WaitForKeyRead(double timeout) {
  if (!WaitFor([&] { return ReadsATerminal(pid_); }, timeout)) return false;
  // The program may have written between the last Pump and falling asleep in its read; this brings
  // that output in.
  Pump(10);
  return true;
}

bool PtySession::WaitForKeyReadUnread(double timeout) {
  return LookUntil([&] { return ReadsATerminal(pid_); }, timeout);
}

bool PtySession::WaitUntilWaitingUnread(double timeout) {
  return LookUntil([&] { return WaitsToWrite(pid_) || ReadsATerminal(pid_); }, timeout);
}

bool PtySession::WaitForOutputUnread(double timeout) {
  return LookUntil([&] { return PendingOutput() > 0; }, timeout);
}

bool PtySession::WaitForStop(double timeout) {
  // An earlier stop must not count. Reap(true) below asks for stops even in a session whose
  // `report_stops_` is off.
  stopped_ = false;
  const double give_up = Now() + timeout;
  while (Now() < give_up && !exited_) {
    Pump(10);
    Reap(true);
    if (stopped_) return true;
  }
  return false;
}

void PtySession::WriteAsShell(std::string_view bytes) {
  WriteOnTerminal(bytes);
  const double give_up = Now() + kTimeout;
  while (Now() < give_up && master_ >= 0) {
    // Keeps reading until the terminal holds nothing more, so the shell's text is on the screen
    // before the caller goes on.
    Pump(10);
    if (PendingOutput() == 0) break;
  }
  Pump(50);
}

}  // namespace velmarot::harness
