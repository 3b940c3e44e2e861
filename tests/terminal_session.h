// SPDX-License-Identifier: MIT
// The whole-program tests' session: the harness's program on a fresh
// pseudo-terminal (harness/pty_session.h), started from the options a test
// names, with the screen read through libvterm as a user would see it.
//
//   TerminalSession s({.argv = {VELMAROT_PROGRAM, "list.txt", dir, "Sysop", "SRV"}});
//   ASSERT_TRUE(s.WaitForText("Bestellen? (J/N) >")) << s.Screen();
//   s.Type("j");
//   ASSERT_TRUE(s.WaitForExit());
//   EXPECT_EQ(s.ExitCode(), 0);
//   EXPECT_EQ(s.Row(0), "                                Velmarot");
//   EXPECT_EQ(s.Output(), "");  // nothing of the dialogue reaches stdout
#pragma once

#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

#include "pty_session.h"
#include "screen_reader.h"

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

using harness::Cell;
using harness::SameSettings;

class TerminalSession : public harness::PtySession {
 public:
  // Starts the program. Standard error is always captured (Errors()).
  explicit TerminalSession(SessionOptions options);

  // Changes the pty's settings as another program would (stty); throws
  // when the terminal refuses them.
  void ChangeSettings(const termios& settings);
  // Writes to the terminal as another program would, reading nothing: the
  // bytes queue behind what waits unread.
  void WriteUnread(std::string_view bytes) { WriteOnTerminal(bytes); }

  // The screen as libvterm shows it (screen_reader.h).
  int rows() const { return screen().rows(); }
  int columns() const { return screen().columns(); }
  Cell At(int row, int column) const { return screen().At(row, column); }
  std::string Row(int row) const { return screen().Row(row); }
  std::string Screen() const { return screen().Screen(); }
  bool ShowsText(std::string_view text) const { return screen().ShowsText(text); }
  int CursorRow() const { return screen().CursorRow(); }
  int CursorColumn() const { return screen().CursorColumn(); }
  int Bells() const { return screen().Bells(); }
  const std::vector<std::string>& Scrollback() const { return screen().Scrollback(); }
};

}  // namespace velmarot::testing
