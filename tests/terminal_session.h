// SPDX-License-Identifier: MIT
// Runs a program on a fresh pseudo-terminal that is its controlling terminal
// and reads the screen it draws through libvterm, as a user would see it.
//
//   TerminalSession s({.argv = {VELMAROT_PROGRAM, "list.txt", dir, "Sysop", "SRV"}});
//   ASSERT_TRUE(s.WaitForText("Bestellen? (J/N) >")) << s.Screen();
//   s.Type("j");
//   ASSERT_TRUE(s.WaitForExit());
//   EXPECT_EQ(s.ExitCode(), 0);
//   EXPECT_EQ(s.Row(0), "                                Velmarot");
//   EXPECT_EQ(s.Output(), "");  // nothing of the dialogue reaches stdout
//
// Every wait polls the terminal and the pipes and gives up (returning false)
// after `timeout` seconds; the timeouts are generous on purpose, nothing here
// measures speed. The destructor kills a program still running.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace velmarot::testing {

struct SessionOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string directory;          // working directory; empty: the test's own
  int rows = 25;
  int columns = 80;
  enum class Input { kTerminal, kNull };
  Input input = Input::kTerminal;  // standard input
  // False: the program runs in a session of its own with no terminal at all
  // (as `setsid` without a tty); standard input is then /dev/null.
  bool controlling_terminal = true;
  // Starts the program with SIGHUP ignored (as `nohup` does).
  bool ignore_hangup = false;
  // Further signals ignored when the program starts (an inherited disposition).
  std::vector<int> ignored_signals;
  // Output already on the terminal when the program starts (as the shell's).
  std::string screen_before;
  // Signals blocked when the program starts (an inherited mask).
  std::vector<int> blocked_signals;
  // The terminal's output is stopped before the program starts, as XOFF
  // stops it (tcflow TCOOFF), and stays stopped: the terminal takes not one
  // byte of the program's output, however much room its queue has.
  bool output_stopped = false;
  // Standard descriptors (0, 1, 2) closed when the program starts, as the
  // shell's <&- and >&- leave them; Output() or Errors() then stay empty.
  std::vector<int> closed_streams;
};

// What the terminal told of its own accord: bells, rows scrolled off.
struct ScreenEvents {
  int bells = 0;
  std::vector<std::string> scrollback;
};

// One cell of the screen.
struct Cell {
  std::string text;  // the character as UTF-8; " " for a cell never written
  int foreground;    // ANSI palette index 0-15, -1 for the terminal's default
  int background;    // the same
  bool blink;
};

class TerminalSession {
 public:
  static constexpr double kTimeout = 20.0;

  // Starts the program. Standard error is always captured (Errors()).
  explicit TerminalSession(SessionOptions options);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Sends bytes as typed on the keyboard.
  void Type(std::string_view bytes);
  // Sends a signal to the program.
  void Signal(int signal_number);
  // Closes the terminal's master side: the terminal hangs up. The screen
  // stays as last read.
  void Hangup();

  // Gives the terminal a new size, as a window resized by the user: the
  // program gets SIGWINCH, and the screen read back takes the new size.
  void Resize(int rows, int columns);

  // One read of what the terminal holds of the program's output now, at
  // most 4 KiB (a stalled reader that takes a little and stalls again);
  // returns the bytes read.
  size_t ReadOutputOnce();

  // Waits for the program to exit without reading what it writes to the
  // terminal (a terminal whose reader stalled); then reads what it left.
  bool WaitForExitUnread(double timeout = kTimeout);

  // Writes to the terminal as another program would (the shell after the
  // program ended): shows the rendition and cursor the program left.
  void WriteAsShell(std::string_view bytes);
  // The same, reading nothing: the bytes queue behind what waits unread.
  void WriteUnread(std::string_view bytes);
  // Waits, reading nothing, until the program has written something.
  bool WaitForOutputUnread(double timeout = kTimeout);
  // Every byte the terminal was given and read back, in order.
  const std::string& Transcript() const { return transcript_; }
  // Stops or restarts the terminal's output as flow control does (tcflow
  // TCOOFF and TCOON, as XOFF and XON from the far end): while it is
  // stopped, the terminal takes nothing from anyone.
  void StopOutput(bool stop);
  // The terminal takes output now: one byte written to it as another
  // program would is taken (and shows once read).
  bool TakesOutput();
  // Bytes typed that nobody has read from the terminal yet.
  int UnreadInput() const;

  // Waits until `done` holds (checked after every read), the program exited
  // and everything it wrote was read, or the timeout. Returns `done`'s value.
  bool WaitFor(const std::function<bool()>& done, double timeout = kTimeout);
  // Waits until some row of the screen contains `text` (UTF-8).
  bool WaitForText(std::string_view text, double timeout = kTimeout);
  // Waits until the captured standard output contains `text`.
  bool WaitForOutput(std::string_view text, double timeout = kTimeout);
  // Waits until the program has exited, then reads what it left.
  bool WaitForExit(double timeout = kTimeout);
  // Waits until the program is blocked reading the terminal, as it is at a
  // key read, and what it wrote before is read back.
  bool WaitForKeyRead(double timeout = kTimeout);
  // Waits, reading nothing, until the program is blocked reading the
  // terminal.
  bool WaitForKeyReadUnread(double timeout = kTimeout);
  // Waits, reading nothing (a terminal whose reader lags far behind), until
  // the program waits: for the terminal to take its output, or for a key.
  bool WaitUntilWaitingUnread(double timeout = kTimeout);
  // Waits until the program is stopped (by a stop signal).
  bool WaitForStop(double timeout = kTimeout);

  // The screen as libvterm shows it.
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  Cell At(int row, int column) const;
  // Row text as UTF-8 without the blanks at its end.
  std::string Row(int row) const;
  // All rows, each as Row(), joined by '\n': for failure messages.
  std::string Screen() const;
  bool ShowsText(std::string_view text) const;
  int CursorRow() const;
  int CursorColumn() const;
  // How often the bell rang.
  int Bells() const { return events_.bells; }
  // The rows that scrolled off the top into the terminal's scrollback,
  // oldest first, each as Row().
  const std::vector<std::string>& Scrollback() const { return events_.scrollback; }

  // Exit state; valid once Exited().
  bool Exited() const { return exited_; }
  int ExitCode() const { return exit_code_; }      // -1 when killed by a signal
  int TermSignal() const { return term_signal_; }  // 0 when it exited

  // The program's process id while it runs.
  pid_t pid() const { return pid_; }

  const std::string& Output() const { return output_; }  // captured stdout
  const std::string& Errors() const { return errors_; }  // captured stderr

  // The pty's settings now, and as they were before the program started.
  termios Settings() const;
  // Changes the pty's settings as another program would (stty).
  void ChangeSettings(const termios& settings);
  const termios& InitialSettings() const { return initial_; }

 private:
  size_t Pump(int timeout_ms);  // returns the bytes read
  void ReapIfExited(bool wait_for_stop = false);
  void Drain();

  int rows_;
  int columns_;
  int master_ = -1;
  int slave_ = -1;  // kept open: the pty outlives the program, settings stay readable
  int out_pipe_ = -1;
  int err_pipe_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  bool stopped_ = false;
  int exit_code_ = -1;
  int term_signal_ = 0;
  ScreenEvents events_;
  std::string output_;
  std::string errors_;
  std::string transcript_;
  termios initial_ = {};
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

// Equal input, output and local modes and control characters.
bool SameSettings(const termios& a, const termios& b);

}  // namespace velmarot::testing
