// The console on a real pseudo-terminal, read back through libvterm.
#include <gtest/gtest.h>

#include "terminal_session.h"

namespace velmarot::testing {
namespace {

// Each step becomes one probe argument, run in the order given.
SessionOptions Probe(std::vector<std::string> steps, int rows = 25, int columns = 80) {
  SessionOptions o;
  o.argv = {CONSOLE_PROBE};
  for (std::string& s : steps) o.argv.push_back(std::move(s));
  o.rows = rows;
  o.columns = columns;
  return o;
}

TEST(ConsoleTerminal, WritesLinesInColour) {
  TerminalSession s(Probe({"fg:11", "bg:0", "clear", "text:Hello", "line", "text:World", "line"}));
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0) << s.Errors();
  EXPECT_EQ(s.Row(0), "Hello");
  EXPECT_EQ(s.Row(1), "World");
  EXPECT_EQ(s.CursorRow(), 2);
  EXPECT_EQ(s.CursorColumn(), 0);
  // Colour 11 is 8 + 2 + 1, bright green and blue; the terminal's numbering swaps the red and blue
  // bits, giving 8 + 2 + 4 = 14.
  EXPECT_EQ(s.At(0, 0).foreground, 14);
  EXPECT_EQ(s.At(0, 0).background, 0);
  // The console draws on /dev/tty and none of these steps reports, so standard output stays empty.
  EXPECT_EQ(s.Output(), "");
}

}  // namespace
}  // namespace velmarot::testing
