// SPDX-License-Identifier: MIT
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "pty_spawn.h"
#include "test_files.h"

namespace velmarot::sessionfuzz {
namespace {

// Runs a program on a pseudo-terminal and keeps what it sends. The constructor prepares the
// terminal's settings, spawns the child and sets up a libvterm screen of the same size. From then
// on Pump does the reading: it polls the master and the two pipes, appends to the raw, output and
// error strings, feeds terminal bytes to libvterm and calls Reap to pick up an exit or stop. An
// exit or stop therefore goes unnoticed until something pumps or reaps. Once reaped, the pid is
// neither waited for nor signalled again.
void Fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Reads what is there without waiting; false at end of file or error.
bool ReadInto(int fd, std::string& into) {
  char buffer[65536];
  // Reads on until read fails or meets the end of file, so the descriptor has to be non-blocking
  // or this would wait.
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
  }
}

}  // namespace

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

PtySession::PtySession(const PtyOptions& options) {
  const pty::Pty terminal = pty::OpenPty(options.rows, options.columns);
  master_ = terminal.master;
  // Held open for the whole session, so that the settings stay readable
  // after the program has ended.
  slave_ = terminal.slave;
  termios settings = {};
  if (tcgetattr(slave_, &settings) != 0) Fail("tcgetattr");
  if (options.settings) options.settings(settings);
  if (tcsetattr(slave_, TCSANOW, &settings) != 0) Fail("tcsetattr");
  // Read back rather than copied, since tcsetattr reports success even if it could make only some
  // of the changes.
  if (tcgetattr(slave_, &initial_) != 0) Fail("tcgetattr");

  pty::ChildSetup setup;
  setup.argv = options.argv;
  setup.directory = options.directory;
  const pty::Child child = pty::Spawn(terminal, setup);
  pid_ = child.pid;
  out_pipe_ = child.output;
  err_pipe_ = child.error;
  vterm_ = vterm_new(options.rows, options.columns);
  vterm_set_utf8(vterm_, 1);
  vterm_screen_reset(vterm_obtain_screen(vterm_), 1);
  last_output_ = Now();
}

PtySession::~PtySession() {
  if (!exited_) Kill();
  for (int fd : {master_, slave_, out_pipe_, err_pipe_}) {
    if (fd >= 0) close(fd);
  }
  if (vterm_ != nullptr) vterm_free(vterm_);
}

void PtySession::Pump(int timeout_ms) {
  pollfd fds[3];
  nfds_t n = 0;
  for (int fd : {master_, out_pipe_, err_pipe_}) {
    // A stalled terminal is left unread, so its output stays queued; closed descriptors are -1 and
    // drop out too.
    if (fd >= 0 && !(fd == master_ && stalled_)) fds[n++] = {fd, POLLIN, 0};
  }
  if (n > 0 && poll(fds, n, timeout_ms) > 0) {
    for (nfds_t i = 0; i < n; ++i) {
      // poll also reports a hang-up that was not asked for, so a closed pipe gets to ReadInto and
      // its end is seen.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == master_) {
        const std::size_t before = raw_.size();
        ReadInto(master_, raw_);
        if (raw_.size() > before) {
          vterm_input_write(vterm_, raw_.data() + before, raw_.size() - before);
          last_output_ = Now();
        }
        continue;
      }
      std::string& into = fds[i].fd == out_pipe_ ? output_ : errors_;
      const std::size_t before = into.size();
      const bool open = ReadInto(fds[i].fd, into);
      if (into.size() > before) last_output_ = Now();
      if (!open) {
        close(fds[i].fd);
        (fds[i].fd == out_pipe_ ? out_pipe_ : err_pipe_) = -1;
      }
    }
  } else if (n == 0 && timeout_ms > 0) {
    usleep(static_cast<useconds_t>(timeout_ms) * 1000);
  }
  Reap();
}

void PtySession::Reap() {
  if (exited_) return;
  int status = 0;
  // WNOHANG gives 0 when nothing has changed. Continuing is not asked for, so after a bare SIGCONT
  // stopped_ stays set until Continue or the exit clears it.
  if (waitpid(pid_, &status, WNOHANG | WUNTRACED) != pid_) return;
  if (WIFSTOPPED(status)) {
    stopped_ = true;
    return;
  }
  exited_ = true;
  stopped_ = false;
  if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) term_signal_ = WTERMSIG(status);
}

void PtySession::Drain() {
  const double give_up = Now() + 5;
  while (Now() < give_up) {
    Pump(20);
    // With both pipes closed and the last output at 2.00 s, this returns at the first look after
    // 2.10 s; the 5 s limit covers a pipe that another process holds open.
    if (out_pipe_ < 0 && err_pipe_ < 0 && Now() - last_output_ > 0.1) return;
  }
}

void PtySession::Type(std::string_view bytes) {
  while (!bytes.empty() && master_ >= 0) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      Pump(10);  // the program's output may have to be read first
    } else {
      return;
    }
  }
}

bool PtySession::Signal(int signal_number) {
  // kill() succeeds on a zombie, so an exit has to be reaped first for this to return false.
  Reap();
  if (exited_) return false;
  return kill(pid_, signal_number) == 0;
}

void PtySession::Continue() {
  if (exited_) return;
  kill(pid_, SIGCONT);
  stopped_ = false;
}

void PtySession::Resize(int rows, int columns) {
  if (master_ < 0) return;
  winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
  vterm_set_size(vterm_, rows, columns);
}

void PtySession::Foreign(std::string_view bytes) {
  vterm_input_write(vterm_, bytes.data(), bytes.size());
}

bool PtySession::WriteOther(std::string_view bytes) {
  if (master_ < 0) return false;
  // O_NONBLOCK makes a full terminal give a short or failed write instead of a wait; O_NOCTTY
  // keeps this process from acquiring it as its controlling terminal.
  const int fd = open(ptsname(master_), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = write(fd, bytes.data(), bytes.size());
  close(fd);
  return n == static_cast<ssize_t>(bytes.size());
}

void PtySession::SetSettings(const termios& settings) { tcsetattr(slave_, TCSANOW, &settings); }

void PtySession::Stall(bool on) {
  if (xoff_ && on != stalled_) tcflow(slave_, on ? TCOOFF : TCOON);
  stalled_ = on;
}

void PtySession::Hangup() {
  if (master_ < 0) return;
  // Takes in output already waiting, which cannot be read once the master is closed.
  Pump(0);
  close(master_);
  master_ = -1;
}

void PtySession::Kill() {
  if (exited_) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  exited_ = true;
  stopped_ = false;
  killed_ = true;
  term_signal_ = SIGKILL;
}

termios PtySession::Settings() const {
  termios now = {};
  tcgetattr(slave_, &now);
  return now;
}

int PtySession::UnreadInput() const {
  int count = 0;
  if (ioctl(slave_, FIONREAD, &count) != 0) return -1;
  return count;
}

std::string PtySession::Screen() const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(vterm_, &rows, &columns);
  VTermScreen* screen = vterm_obtain_screen(vterm_);
  std::string all;
  for (int row = 0; row < rows; ++row) {
    std::string text;
    std::size_t keep = 0;
    for (int column = 0; column < columns; ++column) {
      VTermScreenCell cell = {};
      vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
      if (cell.chars[0] == 0) {
        text += ' ';
        continue;
      }
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        text += velmarot::testing::Utf8(cell.chars[i]);
      }
      // Marks the end of the last filled cell: the cells a, blank, b, blank give the text "a b "
      // and keep 3, so the row becomes "a b".
      keep = text.size();
    }
    text.resize(keep);
    all += text + "\n";
  }
  // Leaves one newline at the end, so a blank screen of 25 rows gives a single newline.
  while (all.size() >= 2 && all[all.size() - 1] == '\n' && all[all.size() - 2] == '\n') {
    all.pop_back();
  }
  return all;
}

}  // namespace velmarot::sessionfuzz
