// The user keeps control of the program and of the terminal whatever the
// program waits for: a list or Req.MSG that is a FIFO nobody serves, the
// standard input, an endless device, a terminal that takes no output; and
// whatever signal comes, from a blocked mask on; and when the window changes
// its size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "program_run.h"

namespace velmarot::testing {
namespace {

const std::string kTitle = std::string(32, ' ') + "Velmarot";
constexpr const char* kQuestion = "Bestellen? (J/N) >";
const std::string kThree =
    CrLfLines({"Request:    A.ZIP", "Laenge:     1000", "-----", "Request:    B.ZIP",
               "Laenge:     2000", "-----", "Request:    C.ZIP", "Laenge:     3000"});

SessionOptions OnFiles(const ScratchDir& dir, const std::string& list) {
  SessionOptions options;
  options.argv = {ProgramPath(), list, dir.path(), "Sysop", "SRV"};
  options.directory = dir.path();
  return options;
}

bool WaitUntilRaw(TerminalSession& s) {
  return s.WaitFor([&] { return (s.Settings().c_lflag & ICANON) == 0; });
}

// How a test ends the program, and what that end shows.
struct Ending {
  const char* name;
  std::function<void(TerminalSession&)> act;
  bool caret_c;        // "^C" and a line end at the cursor
  bool settings_back;  // the terminal still there to check
};

const Ending kEndings[] = {
    {"Ctrl+\\", [](TerminalSession& s) { s.Type("\x1c"); }, true, true},
    {"SIGTERM", [](TerminalSession& s) { s.Signal(SIGTERM); }, false, true},
    {"hangup", [](TerminalSession& s) { s.Hangup(); }, false, false},
};

// Blocked in opening a FIFO list that no one writes: the break still ends
// the program, and "^C" goes where the cursor stands, since no screen was
// drawn yet. Req.MSG is not touched.
TEST(Control, FifoListWithoutAWriter) {
  for (const Ending& end : kEndings) {
    ScratchDir dir;
    dir.Write("Req.MSG", "old\r\n");
    ASSERT_EQ(mkfifo(dir.Path("offers.lst").c_str(), 0600), 0);
    SessionOptions options = OnFiles(dir, dir.Path("offers.lst"));
    options.screen_before = "$ velmarot\r\n";
    TerminalSession s(options);
    ASSERT_TRUE(WaitUntilRaw(s)) << end.name;
    usleep(200 * 1000);
    end.act(s);
    ASSERT_TRUE(s.WaitForExit(5)) << end.name;
    EXPECT_EQ(s.ExitCode(), 255) << end.name;
    EXPECT_EQ(s.Output(), "") << end.name;
    EXPECT_EQ(dir.Read("Req.MSG"), "old\r\n") << end.name;
    if (end.caret_c) {
      EXPECT_EQ(s.Row(0), "$ velmarot") << end.name;
      EXPECT_EQ(s.Row(1), "^C") << end.name << "\n" << s.Screen();
      EXPECT_EQ(s.CursorRow(), 2) << end.name;
    }
    if (end.settings_back) {
      EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << end.name;
    }
  }
}

// A writer that sends two lines and then stalls: the lines are on the
// screen while the program waits for more, and every ending works there.
TEST(Control, FifoListWithAStalledWriter) {
  for (const Ending& end : kEndings) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.Path("offers.lst").c_str(), 0600), 0);
    TerminalSession s(OnFiles(dir, dir.Path("offers.lst")));
    const int writer = open(dir.Path("offers.lst").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string lines = "Zeile 1\r\nZeile 2\r\n";
    ASSERT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ASSERT_TRUE(s.WaitForText("Zeile 2")) << end.name << "\n" << s.Screen();
    EXPECT_EQ(s.Row(0), kTitle) << end.name;
    end.act(s);
    ASSERT_TRUE(s.WaitForExit(5)) << end.name;
    close(writer);
    EXPECT_EQ(s.ExitCode(), 255) << end.name;
    EXPECT_EQ(dir.Read("Req.MSG"), std::string(kHeader)) << end.name;
    if (end.caret_c) {
      EXPECT_EQ(s.Row(4), "^C") << end.name << "\n" << s.Screen();
    }
    if (end.settings_back) {
      EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << end.name;
    }
  }
}

// An endless line: each block read lets the break and the ending signals in.
TEST(Control, EndlessDeviceAsTheList) {
  for (const Ending& end : kEndings) {
    if (!end.settings_back) continue;
    ScratchDir dir;
    TerminalSession s(OnFiles(dir, "/dev/zero"));
    ASSERT_TRUE(s.WaitForText("Velmarot")) << end.name;
    end.act(s);
    ASSERT_TRUE(s.WaitForExit(5)) << end.name;
    EXPECT_EQ(s.ExitCode(), 255) << end.name;
    EXPECT_EQ(dir.Read("Req.MSG"), std::string(kHeader)) << end.name;
    EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << end.name;
  }
}

// Req.MSG a FIFO whose reader stopped reading: the program waits in the
// hand-on, an ending signal still ends it, and the lines that could not be
// handed on are reported instead of lost without a word.
TEST(Control, MessageFifoWithAStalledReader) {
  ScratchDir dir;
  std::vector<std::string> lines;
  std::string keys;
  for (int i = 0; i < 300; ++i) {
    lines.push_back("Request:    A-LONG-NAME-FOR-AN-OFFERED-FILE-" + std::to_string(1000 + i));
    lines.push_back("Laenge:     1000");
    lines.push_back("-----");
    keys += 'j';
  }
  dir.Write("offers.lst", CrLfLines(lines));
  ASSERT_EQ(mkfifo(dir.Path("Req.MSG").c_str(), 0600), 0);
  const int reader = open(dir.Path("Req.MSG").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
  TerminalSession s(OnFiles(dir, dir.Path("offers.lst")));
  ASSERT_TRUE(s.WaitForText(kQuestion)) << s.Screen();
  s.Type(keys);
  int queued = 0;
  ASSERT_TRUE(s.WaitFor([&] { return ioctl(reader, FIONREAD, &queued) == 0 && queued == 4096; }));
  usleep(200 * 1000);
  ASSERT_FALSE(s.Exited());
  s.Signal(SIGTERM);
  ASSERT_TRUE(s.WaitForExit(5));
  EXPECT_EQ(s.ExitCode(), 160);
  EXPECT_EQ(s.Output(), "Runtime error 160 at 0006:0001.\r\n");
  std::string got(8192, '\0');
  const ssize_t n = read(reader, got.data(), got.size());
  got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  close(reader);
  std::string ordered(kHeader);
  for (std::size_t i = 0; i < 300; ++i) ordered += lines[3 * i].substr(12) + "\r\n";
  EXPECT_EQ(got.size(), 4096u);
  EXPECT_EQ(ordered.substr(0, got.size()), got);
  EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings()));
}

// With no arguments the list is the standard input; at a terminal each
// typed line shows as soon as it is read, and the break ends the typing.
// Req.MSG is then /Req.MSG, so this runs only as root, and puts back what
// was there.
TEST(Control, TypedListLinesShowAsTheyAreRead) {
  if (geteuid() != 0) GTEST_SKIP() << "writes /Req.MSG";
  const std::string before = ReadFile("/Req.MSG");
  SessionOptions options;
  options.argv = {ProgramPath()};
  TerminalSession s(options);
  ASSERT_TRUE(s.WaitForText("Velmarot")) << s.Screen();
  s.Type("Zeile eins\r");
  ASSERT_TRUE(s.WaitForText("Zeile eins")) << s.Screen();
  s.Type("\x1c");
  ASSERT_TRUE(s.WaitForExit(5));
  const std::string message = ReadFile("/Req.MSG");
  if (before == "<absent>") {
    unlink("/Req.MSG");
  } else {
    ScratchDir restore;
    rename(restore.Write("Req.MSG", before).c_str(), "/Req.MSG");
  }
  EXPECT_EQ(s.ExitCode(), 255);
  EXPECT_EQ(s.Row(2), "Zeile eins");
  EXPECT_EQ(s.Row(3), "^C");
  EXPECT_EQ(message, "Empfaenger: \r\nBetreff: REQUEST\r\nServer: \r\n\r\n");
  EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings()));
}

// Every family of signals at a prompt with two lines ordered: the terminal
// gets its settings and its default rendition back, Req.MSG keeps both
// lines, and the program ends as the family says.
TEST(Control, EverySignalAtAPromptEndsThroughTheEnd) {
  const struct {
    const char* name;
    int signal_number;
    bool caret_c;
    int exit_code;  // -1: dies by the signal
  } kCases[] = {
      {"SIGQUIT is the break", SIGQUIT, true, 255},
      {"SIGINT is the break", SIGINT, true, 255},
      {"SIGUSR1", SIGUSR1, false, 255},
      {"SIGUSR2", SIGUSR2, false, 255},
      {"SIGALRM", SIGALRM, false, 255},
      {"SIGPWR", SIGPWR, false, 255},
      {"SIGVTALRM", SIGVTALRM, false, 255},
      {"SIGPROF", SIGPROF, false, 255},
      {"SIGSTKFLT", SIGSTKFLT, false, 255},
      {"a real-time signal", SIGRTMIN + 3, false, 255},
      {"SIGSEGV", SIGSEGV, false, -1},
      {"SIGBUS", SIGBUS, false, -1},
      {"SIGFPE", SIGFPE, false, -1},
      {"SIGILL", SIGILL, false, -1},
      {"SIGABRT", SIGABRT, false, -1},
      {"SIGTRAP", SIGTRAP, false, -1},
      {"SIGSYS", SIGSYS, false, -1},
      {"SIGXCPU", SIGXCPU, false, -1},
  };
  for (const auto& c : kCases) {
    ScratchDir dir;
    dir.Write("offers.lst", kThree);
    TerminalSession s(OnFiles(dir, dir.Path("offers.lst")));
    ASSERT_TRUE(s.WaitForText(kQuestion)) << c.name;
    s.Type("jj");
    ASSERT_TRUE(s.WaitForText("C.ZIP")) << c.name;
    ASSERT_TRUE(s.WaitForText(kQuestion)) << c.name;
    s.Signal(c.signal_number);
    ASSERT_TRUE(s.WaitForExit(5)) << c.name;
    if (c.exit_code < 0) {
      EXPECT_EQ(s.TermSignal(), c.signal_number) << c.name;
    } else {
      EXPECT_EQ(s.ExitCode(), c.exit_code) << c.name << " " << s.TermSignal();
    }
    EXPECT_EQ(s.ShowsText("^C"), c.caret_c) << c.name;
    EXPECT_EQ(dir.Read("Req.MSG"), std::string(kHeader) + "A.ZIP\r\nB.ZIP\r\n") << c.name;
    EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << c.name;
    s.WriteAsShell("$");
    EXPECT_EQ(s.At(s.CursorRow(), s.CursorColumn() - 1).foreground, -1) << c.name;
    EXPECT_EQ(s.Errors(), "") << c.name;
  }
}

// Started with the break and the ending signals blocked: they work anyway.
TEST(Control, AnInheritedBlockedMaskIsUndone) {
  for (const Ending& end : kEndings) {
    if (!end.settings_back) continue;
    ScratchDir dir;
    dir.Write("offers.lst", kThree);
    SessionOptions options = OnFiles(dir, dir.Path("offers.lst"));
    options.blocked_signals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
    TerminalSession s(options);
    ASSERT_TRUE(s.WaitForText(kQuestion)) << end.name;
    end.act(s);
    ASSERT_TRUE(s.WaitForExit(5)) << end.name;
    EXPECT_EQ(s.ExitCode(), 255) << end.name;
    EXPECT_EQ(s.ShowsText("^C"), end.caret_c) << end.name;
    EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << end.name;
  }
}

// A terminal whose reader stalled: the walk passes over the screens it
// cannot show and blocks in the output of the prompt's, and the break or
// SIGTERM still end it at once, dropping what cannot be shown.
TEST(Control, ATerminalThatTakesNoOutput) {
  ScratchDir dir;
  std::vector<std::string> lines;
  for (int i = 0; i < 20000; ++i) {
    lines.push_back("Zeile " + std::to_string(i));
    lines.push_back("-----");
  }
  lines.push_back("Request:    Z.ZIP");
  lines.push_back("Laenge:     1000");
  dir.Write("offers.lst", CrLfLines(lines));
  for (const Ending& end : kEndings) {
    if (!end.settings_back) continue;
    TerminalSession s(OnFiles(dir, dir.Path("offers.lst")));
    usleep(500 * 1000);
    ASSERT_FALSE(s.Exited()) << end.name << ": the walk was not held by the terminal";
    end.act(s);
    ASSERT_TRUE(s.WaitForExitUnread(3)) << end.name;
    EXPECT_EQ(s.ExitCode(), 255) << end.name;
    EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << end.name;
  }
}

// The disk fills (a file size limit of 0) and then the break comes: the
// lines that cannot be handed on are reported, not lost without a word.
TEST(Control, FullDiskThenTheBreakIsReported) {
  ScratchDir dir;
  dir.Write("offers.lst", kThree);
  SessionOptions options;
  options.argv = {"/bin/sh",
                  "-c",
                  "ulimit -f 0; exec \"$0\" \"$@\"",
                  ProgramPath(),
                  dir.Path("offers.lst"),
                  dir.path(),
                  "Sysop",
                  "SRV"};
  TerminalSession s(options);
  ASSERT_TRUE(s.WaitForText(kQuestion)) << s.Screen();
  s.Type("j");
  ASSERT_TRUE(s.WaitForText("B.ZIP")) << s.Screen();
  s.Type("\x1c");
  ASSERT_TRUE(s.WaitForExit(5));
  EXPECT_EQ(s.ExitCode(), 101);
  EXPECT_EQ(s.Output(), "Runtime error 101 at 0006:0001.\r\n");
  EXPECT_TRUE(s.ShowsText("^C"));
}

// The window follows the terminal: a screen that stands is drawn again for
// the new size at once, clipped; the screen itself stays 80 x 25 or more,
// the size of the terminal at the clear, and its cursor's row is always in
// view.
TEST(Control, TheScreenFollowsAResize) {
  const std::string wide(70, 'w');
  const std::string list = CrLfLines({wide, "Request:    A.ZIP", "Laenge:     1000", "-----",
                                      wide + "xyz", "Request:    B.ZIP", "Laenge:     2000"});
  {  // shrink at a prompt, then the next entry
    ScratchDir dir;
    dir.Write("offers.lst", list);
    TerminalSession s(OnFiles(dir, dir.Path("offers.lst")));
    ASSERT_TRUE(s.WaitForText(kQuestion)) << s.Screen();
    s.Resize(25, 50);
    ASSERT_TRUE(s.WaitFor([&] { return s.Row(2) == wide.substr(0, 50); })) << s.Screen();
    EXPECT_EQ(s.Row(0), kTitle);
    EXPECT_EQ(s.Row(8), kQuestion);
    EXPECT_EQ(s.CursorRow(), 9);
    EXPECT_EQ(s.CursorColumn(), 0);
    s.Type("n");
    ASSERT_TRUE(s.WaitForText("B.ZIP")) << s.Screen();
    s.Type("n");
    ASSERT_TRUE(s.WaitForExit(5)) << s.Screen();
    EXPECT_EQ(s.Row(2), wide.substr(0, 50));
    EXPECT_EQ(s.Row(3), "Request:    B.ZIP");
    EXPECT_EQ(s.At(24, 49).background, 0);
  }
  {  // grow at a prompt: the new area takes the dialogue's black
    ScratchDir dir;
    dir.Write("offers.lst", list);
    TerminalSession s(OnFiles(dir, dir.Path("offers.lst")));
    ASSERT_TRUE(s.WaitForText(kQuestion)) << s.Screen();
    s.Resize(30, 100);
    ASSERT_TRUE(s.WaitFor([&] { return s.At(29, 99).background == 0; })) << s.Screen();
    EXPECT_EQ(s.At(0, 90).background, 0);
    EXPECT_EQ(s.Row(2), wide);
    EXPECT_EQ(s.Row(8), kQuestion);
    s.Type("n");
    ASSERT_TRUE(s.WaitForText("B.ZIP")) << s.Screen();
    s.Type("n");
    ASSERT_TRUE(s.WaitForExit(5)) << s.Screen();
    EXPECT_EQ(s.Row(2), wide + "xyz");
  }
  {  // fewer rows than the cursor's: the view moves down to the prompt
    ScratchDir dir;
    dir.Write("offers.lst", list);
    TerminalSession s(OnFiles(dir, dir.Path("offers.lst")));
    ASSERT_TRUE(s.WaitForText(kQuestion)) << s.Screen();
    s.Resize(5, 80);
    ASSERT_TRUE(s.WaitFor([&] { return s.Row(3) == kQuestion; })) << s.Screen();
    EXPECT_EQ(s.CursorRow(), 4);
    EXPECT_EQ(s.Row(0), "-----");
    s.Signal(SIGTERM);
    ASSERT_TRUE(s.WaitForExit(5));
  }
  {  // an entry drawn in a tiny window shows whole once it grows, and its
     // prompt shows in any window that holds the prompt's rows
    const struct { int rows, columns; } kTiny[] = {{1, 1}, {3, 20}};
    for (const auto& tiny : kTiny) {
      ScratchDir dir;
      dir.Write("offers.lst", list);
      SessionOptions o = OnFiles(dir, dir.Path("offers.lst"));
      o.rows = tiny.rows;
      o.columns = tiny.columns;
      TerminalSession s(o);
      const std::string where = std::to_string(tiny.columns) + "x" + std::to_string(tiny.rows);
      ASSERT_TRUE(s.WaitForKeyRead()) << where << "\n" << s.Screen();
      if (tiny.rows >= 2) {
        EXPECT_EQ(s.Row(tiny.rows - 2), kQuestion) << where;
      }
      s.Resize(25, 80);
      ASSERT_TRUE(s.WaitFor([&] { return s.Row(8) == kQuestion; })) << where << "\n" << s.Screen();
      EXPECT_EQ(s.Row(0), kTitle) << where;
      EXPECT_EQ(s.Row(2), wide) << where;
      EXPECT_EQ(s.CursorRow(), 9) << where;
      s.Signal(SIGTERM);
      ASSERT_TRUE(s.WaitForExit(5)) << where;
    }
  }
}

}  // namespace
}  // namespace velmarot::testing
