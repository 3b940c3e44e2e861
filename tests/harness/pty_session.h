// SPDX-License-Identifier: MIT
// A program on a fresh pseudo-terminal, as a user at a terminal has it: the
// one session of the tests and the session fuzzer. It spawns the program
// (pty_spawn.h), feeds it keys, signals, a new window size, a hangup, stops
// the terminal's output or its reader, reads every byte the program sends
// into the screen (screen_reader.h) and a transcript, keeps its standard
// output and error, and waits for a state: a text on the screen, a key
// read, a stop, the exit.
//
//   harness::PtySessionOptions options;
//   options.child.argv = {program, "list.txt", dir, "Sysop", "SRV"};
//   harness::PtySession s(options);
//   if (!s.WaitForText("Bestellen? (J/N) >")) ...;
//   s.Type("j");
//
// Every wait polls the terminal and the pipes and gives up (returning false)
// after `timeout` seconds; the timeouts are generous on purpose, nothing here
// measures speed. The destructor kills a program still running.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pty_spawn.h"
#include "screen_reader.h"

namespace velmarot::harness {

struct PtySessionOptions {
  int rows = 25;
  int columns = 80;
  // The program and how it is started (its argv, folder, streams, signals).
  pty::ChildSetup child;
  // Changes the new terminal's settings before the program starts.
  std::function<void(termios&)> settings;
  // Output already on the terminal when the program starts (as the shell's).
  std::string screen_before;
  // The terminal's output stopped before the program starts, as XOFF stops it.
  bool output_stopped = false;
  // The screen answers the program's questions (device attributes) as a
  // terminal does; false: a terminal that never answers.
  bool answers = true;
  // Whether the screen keeps the rows that scroll off its top.
  ScrollOff scrollback = ScrollOff::kKept;
  // Every Pump notices a stop as well as the exit (as a shell's job control
  // sees it); false: only WaitForStop does.
  bool report_stops = false;
};

class PtySession {
 public:
  static constexpr double kTimeout = 20.0;

  // Starts the program; throws std::runtime_error when it cannot.
  explicit PtySession(const PtySessionOptions& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // --- feeding the program ---
  // Sends bytes as typed on the keyboard, reading the program's output
  // meanwhile when the terminal's input is full.
  void Type(std::string_view bytes);
  // kill(); false when the program has already exited.
  bool Signal(int signal_number);
  // SIGCONT, and the program counts as running again.
  void Continue();
  // SIGKILL and reap.
  void Kill();
  // A new window size: the kernel sends SIGWINCH; the screen takes the size
  // at once, without reading what is still on its way.
  void Resize(int rows, int columns);
  // Closes the terminal's master side: the terminal hangs up. The screen
  // stays as last read.
  void Hangup();

  // --- the terminal's side ---
  // Stops or restarts the terminal's output as flow control does (tcflow
  // TCOOFF and TCOON, as XOFF and XON from the far end).
  void StopOutput(bool stop);
  // While stalled the reader takes no output: what the program writes stays
  // in the terminal's buffers until the stall ends. With `xoff` the stall
  // is the output stopped (StopOutput) as well.
  void Stall(bool on);
  void SetXoff(bool xoff) { xoff_ = xoff; }
  bool stalled() const { return stalled_; }
  // Puts `bytes` on the screen as another program on the terminal would,
  // without their going through the terminal.
  void Foreign(std::string_view bytes);
  // Writes `bytes` to the terminal through a descriptor of its own, as
  // another program does, behind what waits there, without waiting for
  // room; true when all of them went in.
  bool WriteOther(std::string_view bytes);
  // Writes `bytes` to the terminal on the held slave, waiting for room;
  // nothing is read.
  void WriteOnTerminal(std::string_view bytes);
  // The terminal takes output now: one byte written to it is taken.
  bool TakesOutput();
  // Bytes the program wrote that nobody has read yet; -1 once hung up.
  int PendingOutput() const;
  // Bytes typed that the program has not read yet; -1 when unknown.
  int UnreadInput() const;
  // The terminal's settings now; as they were when the program started.
  termios Settings() const;
  const termios& InitialSettings() const { return initial_; }
  // New settings on the terminal, as stty in another process sets them;
  // false when the terminal refuses them.
  bool ChangeSettings(const termios& settings);

  // --- reading ---
  // Reads what the program wrote, waiting up to `timeout_ms` for the first
  // byte, and notices its exit (and its stop, with report_stops). Returns
  // the bytes read.
  std::size_t Pump(int timeout_ms);
  // One read of at most 4 KiB of what the terminal holds now (a stalled
  // reader that takes a little and stalls again); returns the bytes read.
  std::size_t ReadOutputOnce();
  // Reads until the pipes are closed and nothing has come for 0.1 s, or
  // `give_up` seconds: what a program wrote before it ended can still be on
  // its way.
  void Drain(double give_up = kTimeout);
  // Notices the exit, and a stop with `stops`, without waiting.
  void Reap(bool stops);

  // --- waiting ---
  // Waits until `done` holds (checked after every read), the program exited
  // and everything it wrote was read, or the timeout. Returns `done`'s value.
  bool WaitFor(const std::function<bool()>& done, double timeout = kTimeout);
  bool WaitForText(std::string_view text, double timeout = kTimeout);
  // The captured standard output contains `text`.
  bool WaitForOutput(std::string_view text, double timeout = kTimeout);
  // The program exited; what it left is read.
  bool WaitForExit(double timeout = kTimeout);
  // The same without reading the terminal meanwhile (a reader that stalled).
  bool WaitForExitUnread(double timeout = kTimeout);
  // The program is blocked reading the terminal, and what it wrote before
  // is read back.
  bool WaitForKeyRead(double timeout = kTimeout);
  // The same, reading nothing.
  bool WaitForKeyReadUnread(double timeout = kTimeout);
  // Reading nothing, until the program waits: for the terminal to take its
  // output, or for a key.
  bool WaitUntilWaitingUnread(double timeout = kTimeout);
  // Reading nothing, until the program has written something.
  bool WaitForOutputUnread(double timeout = kTimeout);
  // The program is stopped (by a stop signal).
  bool WaitForStop(double timeout = kTimeout);
  // Writes to the terminal as another program would (the shell after the
  // program ended) and reads it back.
  void WriteAsShell(std::string_view bytes);

  // --- what was seen ---
  const ScreenReader& screen() const { return *screen_; }
  // Every byte the terminal was given and read back, in order.
  const std::string& Transcript() const { return transcript_; }
  const std::string& Output() const { return output_; }  // standard output
  const std::string& Errors() const { return errors_; }  // standard error
  // Steady seconds (Now()) of the last byte read from anywhere.
  double last_output() const { return last_output_; }
  pid_t pid() const { return pid_; }
  bool Exited() const { return exited_; }
  bool stopped() const { return stopped_; }
  bool hung_up() const { return master_ < 0; }
  bool killed() const { return killed_; }          // by Kill()
  int ExitCode() const { return exit_code_; }      // -1 when ended by a signal
  int TermSignal() const { return term_signal_; }  // 0 when it exited

 private:
  int master_ = -1;
  int slave_ = -1;  // held open: the settings stay readable after the program ended
  int out_pipe_ = -1;
  int err_pipe_ = -1;
  pid_t pid_ = -1;
  bool report_stops_ = false;
  bool exited_ = false;
  bool stopped_ = false;
  bool killed_ = false;
  bool stalled_ = false;
  bool xoff_ = false;
  int exit_code_ = -1;
  int term_signal_ = 0;
  double last_output_ = 0;
  std::string transcript_;
  std::string output_;
  std::string errors_;
  termios initial_ = {};
  std::unique_ptr<ScreenReader> screen_;
};

// Steady time in seconds.
double Now();

// Equal input, output and local modes and control characters.
bool SameSettings(const termios& a, const termios& b);

}  // namespace velmarot::harness
