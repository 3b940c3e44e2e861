// SPDX-License-Identifier: MIT
// A program on a fresh pseudo-terminal that is its controlling terminal,
// started with the terminal settings and window a fuzzed session chooses.
// Keeps every raw byte the program sends to the terminal (and feeds them to
// libvterm for the screen), its standard output and error, and lets the
// session type, signal, resize, stop and continue it, and hang up.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;

namespace velmarot::sessionfuzz {

struct PtyOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string directory;          // its working directory
  int rows = 25;
  int columns = 80;
  // Changes the new terminal's settings before the program starts.
  std::function<void(termios&)> settings;
};

class PtySession {
 public:
  // Starts the program with no core dumps, every signal at its default and
  // none blocked, in a session of its own.
  explicit PtySession(const PtyOptions& options);
  // Kills a program still running.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Reads what the program wrote, waiting up to `timeout_ms` for the first
  // byte, and notices its exit or stop.
  void Pump(int timeout_ms);
  // After the exit: reads until the pipes are closed and the terminal has
  // been quiet for a moment.
  void Drain();

  // One write to the terminal, as a terminal sends one key.
  void Type(std::string_view bytes);
  // kill(); false when the program has already exited.
  bool Signal(int signal_number);
  // SIGCONT, and the program counts as running again.
  void Continue();
  // A new window size on the terminal: the kernel sends SIGWINCH.
  void Resize(int rows, int columns);
  // Closes the master side: the terminal hangs up.
  void Hangup();
  // SIGKILL and reap.
  void Kill();
  // While stalled the terminal takes no output: what the program writes
  // stays in the terminal's buffers until the stall ends. With flow control
  // (SetXoff) a stall is the terminal's output stopped (tcflow TCOOFF, as
  // XOFF from the far end stops it) and takes up again with TCOON.
  void Stall(bool on);
  void SetXoff(bool xoff) { xoff_ = xoff; }
  // Puts `bytes` on the screen as another program on the terminal would
  // (a shell's job report, its prompt), without the program's output.
  void Foreign(std::string_view bytes);
  // Writes `bytes` to the terminal as another program does (a message, a
  // background job's line), behind what waits there, without waiting for
  // room; true when all of them went in.
  bool WriteOther(std::string_view bytes);
  // New settings on the terminal, as stty in another process sets them.
  void SetSettings(const termios& settings);
  pid_t pid() const { return pid_; }
  bool stalled() const { return stalled_; }

  bool running() const { return !exited_; }
  bool stopped() const { return stopped_; }
  bool hung_up() const { return master_ < 0; }
  bool killed() const { return killed_; }              // by Kill()
  int exit_code() const { return exit_code_; }         // -1 when ended by a signal
  int term_signal() const { return term_signal_; }     // 0 when it exited
  double last_output() const { return last_output_; }  // steady seconds

  const std::string& raw() const { return raw_; }
  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }

  // The terminal's settings now; before the program started.
  termios Settings() const;
  const termios& initial() const { return initial_; }
  // Typed bytes the program has not read yet; -1 once hung up.
  int UnreadInput() const;
  // The screen as libvterm shows it, rows joined by '\n', blanks at the ends dropped.
  std::string Screen() const;

 private:
  void Reap();

  int master_ = -1;
  int slave_ = -1;
  int out_pipe_ = -1;
  int err_pipe_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  bool stopped_ = false;
  bool killed_ = false;
  bool stalled_ = false;
  bool xoff_ = false;
  int exit_code_ = -1;
  int term_signal_ = 0;
  double last_output_ = 0;
  std::string raw_;
  std::string output_;
  std::string errors_;
  termios initial_ = {};
  VTerm* vterm_ = nullptr;
};

// Steady time in seconds.
double Now();

}  // namespace velmarot::sessionfuzz
