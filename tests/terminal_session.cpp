// SPDX-License-Identifier: MIT
#include "terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "pty_spawn.h"
#include "test_files.h"

namespace velmarot::testing {
namespace {

void Fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

int Bell(void* user) {
  ++static_cast<ScreenEvents*>(user)->bells;
  return 1;
}

// A row that scrolled off the top, as text without its blank end.
int PushLine(int columns, const VTermScreenCell* cells, void* user) {
  std::string text;
  size_t keep = 0;
  for (int column = 0; column < columns; ++column) {
    const VTermScreenCell& cell = cells[column];
    if (cell.chars[0] == 0) {
      text.push_back(' ');
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      text += Utf8(cell.chars[i]);
    }
    if (text.back() != ' ') keep = text.size();
  }
  text.resize(keep);
  static_cast<ScreenEvents*>(user)->scrollback.push_back(text);
  return 1;
}

const VTermScreenCallbacks kCallbacks = [] {
  VTermScreenCallbacks c = {};
  c.bell = Bell;
  c.sb_pushline = PushLine;
  return c;
}();

void AnswerTerminal(const char* bytes, size_t length, void* user) {
  const int fd = *static_cast<int*>(user);
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

int ColourIndex(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;  // a direct colour: none of ours
}

// Reads what is there without waiting; false at end of file or error.
bool ReadInto(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;
  }
}

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TerminalSession::TerminalSession(SessionOptions options)
    : rows_(options.rows), columns_(options.columns) {
  const pty::Pty terminal = pty::OpenPty(rows_, columns_);
  master_ = terminal.master;
  slave_ = terminal.slave;
  if (tcgetattr(slave_, &initial_) != 0) Fail("tcgetattr");
  if (!options.screen_before.empty() &&
      write(slave_, options.screen_before.data(), options.screen_before.size()) < 0) {
    Fail("write");
  }
  if (options.output_stopped && tcflow(slave_, TCOOFF) != 0) Fail("tcflow");

  pty::ChildSetup setup;
  setup.argv = std::move(options.argv);
  setup.directory = options.directory;
  setup.controlling_terminal = options.controlling_terminal;
  const bool input_terminal =
      options.input == SessionOptions::Input::kTerminal && options.controlling_terminal;
  setup.input = input_terminal ? pty::Stream::kTerminal : pty::Stream::kNull;
  for (const int fd : options.closed_streams) {
    (fd == 0 ? setup.input : fd == 1 ? setup.output : setup.error) = pty::Stream::kClosed;
  }
  setup.blocked_signals = options.blocked_signals;
  setup.ignored_signals = options.ignored_signals;
  if (options.ignore_hangup) setup.ignored_signals.push_back(SIGHUP);
  const pty::Child child = pty::Spawn(terminal, setup);
  pid_ = child.pid;
  out_pipe_ = child.output;
  err_pipe_ = child.error;

  vterm_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, AnswerTerminal, &master_);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &kCallbacks, &events_);
  vterm_screen_reset(screen_, 1);
  if (!options.screen_before.empty()) {
    const double give_up = Now() + kTimeout;
    while (Pump(10) == 0 && Now() < give_up) {
    }
  }
}

TerminalSession::~TerminalSession() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  for (int fd : {master_, slave_, out_pipe_, err_pipe_}) {
    if (fd >= 0) close(fd);
  }
  if (vterm_ != nullptr) vterm_free(vterm_);
}

void TerminalSession::Type(std::string_view bytes) {
  while (!bytes.empty() && master_ >= 0) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      Pump(10);  // the program's output may have to be read first
    } else {
      return;
    }
  }
}

void TerminalSession::WriteAsShell(std::string_view bytes) {
  if (write(slave_, bytes.data(), bytes.size()) < 0) Fail("write");
  const double give_up = Now() + kTimeout;
  int pending = 1;
  while (Now() < give_up && master_ >= 0) {
    Pump(10);
    if (ioctl(master_, FIONREAD, &pending) == 0 && pending == 0) break;
  }
  Pump(50);
}

void TerminalSession::StopOutput(bool stop) {
  if (tcflow(slave_, stop ? TCOOFF : TCOON) != 0) Fail("tcflow");
}

bool TerminalSession::TakesOutput() {
  const int flags = fcntl(slave_, F_GETFL);
  fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
  const ssize_t n = write(slave_, " ", 1);
  fcntl(slave_, F_SETFL, flags);
  return n == 1;
}

int TerminalSession::UnreadInput() const {
  int count = 0;
  if (ioctl(slave_, FIONREAD, &count) != 0) return -1;
  return count;
}

void TerminalSession::Resize(int rows, int columns) {
  Pump(0);
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
  winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (master_ >= 0 && ioctl(master_, TIOCSWINSZ, &size) != 0) Fail("TIOCSWINSZ");
}

size_t TerminalSession::ReadOutputOnce() {
  if (master_ < 0) return 0;
  char bytes[4096];
  const ssize_t n = read(master_, bytes, sizeof bytes);
  if (n <= 0) return 0;
  vterm_input_write(vterm_, bytes, static_cast<size_t>(n));
  vterm_screen_flush_damage(screen_);
  transcript_.append(bytes, static_cast<size_t>(n));
  return static_cast<size_t>(n);
}

void TerminalSession::WriteUnread(std::string_view bytes) {
  if (write(slave_, bytes.data(), bytes.size()) < 0) Fail("write");
}

bool TerminalSession::WaitForOutputUnread(double timeout) {
  const double give_up = Now() + timeout;
  while (Now() < give_up) {
    int waiting = 0;
    if (ioctl(master_, FIONREAD, &waiting) == 0 && waiting > 0) return true;
    poll(nullptr, 0, 1);
  }
  return false;
}

bool TerminalSession::WaitForExitUnread(double timeout) {
  const double give_up = Now() + timeout;
  while (!exited_ && Now() < give_up) {
    ReapIfExited();
    if (!exited_) usleep(10 * 1000);
  }
  if (exited_) Drain();
  return exited_;
}

void TerminalSession::Signal(int signal_number) {
  if (pid_ > 0 && !exited_) kill(pid_, signal_number);
}

void TerminalSession::Hangup() {
  if (master_ < 0) return;
  Pump(0);
  close(master_);
  master_ = -1;
}

namespace {
// Reads what a pipe holds into `into`; closes it at its end.
size_t DrainPipe(int& fd, std::string& into) {
  const size_t before = into.size();
  if (!ReadInto(fd, into)) {
    close(fd);
    fd = -1;
  }
  return into.size() - before;
}
}  // namespace

size_t TerminalSession::Pump(int timeout_ms) {
  size_t got = 0;
  pollfd fds[3];
  nfds_t n = 0;
  for (int fd : {master_, out_pipe_, err_pipe_}) {
    if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
  }
  if (n == 0 && timeout_ms > 0) usleep(static_cast<useconds_t>(timeout_ms) * 1000);
  if (n > 0 && poll(fds, n, timeout_ms) > 0) {
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == master_) {
        std::string bytes;
        ReadInto(master_, bytes);
        if (!bytes.empty()) vterm_input_write(vterm_, bytes.data(), bytes.size());
        transcript_ += bytes;
        got += bytes.size();
      } else {
        got +=
            fds[i].fd == out_pipe_ ? DrainPipe(out_pipe_, output_) : DrainPipe(err_pipe_, errors_);
      }
    }
  }
  vterm_screen_flush_damage(screen_);
  return got;
}

void TerminalSession::ReapIfExited(bool wait_for_stop) {
  if (exited_ || pid_ <= 0) return;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG | (wait_for_stop ? WUNTRACED : 0));
  if (r != pid_) return;
  if (WIFSTOPPED(status)) {
    stopped_ = true;
    return;
  }
  exited_ = true;
  if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) term_signal_ = WTERMSIG(status);
}

// What a program wrote before it ended can still be on its way through the
// pty: read until the pipes are closed and the terminal has been quiet a while.
void TerminalSession::Drain() {
  const double give_up = Now() + kTimeout;
  double quiet_since = Now();
  while (Now() < give_up) {
    if (Pump(20) > 0) quiet_since = Now();
    if (out_pipe_ < 0 && err_pipe_ < 0 && Now() - quiet_since > 0.1) return;
  }
}

bool TerminalSession::WaitFor(const std::function<bool()>& done, double timeout) {
  const double give_up = Now() + timeout;
  for (;;) {
    Pump(10);
    if (done()) return true;
    ReapIfExited();
    if (exited_) {
      Drain();
      return done();
    }
    if (Now() > give_up) return false;
  }
}

bool TerminalSession::WaitForText(std::string_view text, double timeout) {
  return WaitFor([&] { return ShowsText(text); }, timeout);
}

bool TerminalSession::WaitForOutput(std::string_view text, double timeout) {
  return WaitFor([&] { return output_.find(text) != std::string::npos; }, timeout);
}

bool TerminalSession::WaitForExit(double timeout) {
  return WaitFor([&] { return false; }, timeout) || exited_;
}

namespace {

// The process waits for its terminal to take output: in write(2), or in
// poll(2) with the descriptor non-blocking.
bool WaitsToWrite(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  return in >> number && (number == "1" || number == "7");
}

}  // namespace

bool TerminalSession::WaitUntilWaitingUnread(double timeout) {
  const double give_up = Now() + timeout;
  while (Now() < give_up) {
    if (WaitsToWrite(pid_) || pty::ReadsATerminal(pid_)) return true;
    poll(nullptr, 0, 1);
  }
  return false;
}

bool TerminalSession::WaitForKeyReadUnread(double timeout) {
  const double give_up = Now() + timeout;
  while (Now() < give_up) {
    if (pty::ReadsATerminal(pid_)) return true;
    poll(nullptr, 0, 1);
  }
  return false;
}

bool TerminalSession::WaitForKeyRead(double timeout) {
  if (!WaitFor([&] { return pty::ReadsATerminal(pid_); }, timeout)) return false;
  Pump(10);
  return true;
}

bool TerminalSession::WaitForStop(double timeout) {
  stopped_ = false;
  const double give_up = Now() + timeout;
  while (Now() < give_up && !exited_) {
    Pump(10);
    ReapIfExited(true);
    if (stopped_) return true;
  }
  return false;
}

Cell TerminalSession::At(int row, int column) const {
  VTermScreenCell cell = {};
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
  Cell out;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    out.text += Utf8(cell.chars[i]);
  }
  if (out.text.empty()) out.text.push_back(' ');
  out.foreground = ColourIndex(cell.fg, true);
  out.background = ColourIndex(cell.bg, false);
  out.blink = cell.attrs.blink != 0;
  return out;
}

std::string TerminalSession::Row(int row) const {
  std::string text;
  size_t keep = 0;
  for (int column = 0; column < columns_; ++column) {
    const Cell cell = At(row, column);
    text += cell.text;
    if (cell.text != " ") keep = text.size();
  }
  text.resize(keep);
  return text;
}

std::string TerminalSession::Screen() const {
  std::string all;
  for (int row = 0; row < rows_; ++row) {
    all += Row(row);
    all += '\n';
  }
  return all;
}

bool TerminalSession::ShowsText(std::string_view text) const {
  for (int row = 0; row < rows_; ++row) {
    if (Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

int TerminalSession::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.row;
}

int TerminalSession::CursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col;
}

termios TerminalSession::Settings() const {
  termios now = {};
  tcgetattr(slave_, &now);
  return now;
}

void TerminalSession::ChangeSettings(const termios& settings) {
  if (tcsetattr(slave_, TCSANOW, &settings) != 0) Fail("tcsetattr");
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace velmarot::testing
