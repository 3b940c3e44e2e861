// SPDX-License-Identifier: MIT
// The user keeps control of the program and of the terminal whatever the
// program waits for: a list or Req.MSG that is a FIFO nobody serves, the
// standard input, an endless device, a terminal that takes no output; and
// whatever signal comes, from a blocked mask on; and when the window changes
// its size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "proc_state.h"
#include "program_run.h"

namespace velmarot::testing {
namespace {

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

using harness::HasEnded;
using harness::StateOf;
using harness::SystemCallNow;
using harness::WaitsSoFar;

// Whether the process sleeps in one of `calls` now.
bool InOneOf(pid_t pid, std::initializer_list<long> calls) {
  const long now = SystemCallNow(pid);
  for (long call : calls) {
    if (now == call) return true;
  }
  return false;
}

// Waits, without reading the terminal, until the program is seen inside one
// of `calls`.
bool WaitUntilIn(const TerminalSession& s, std::initializer_list<long> calls) {
  for (int i = 0; i < 20000; ++i) {
    if (InOneOf(s.pid(), calls)) return true;
    usleep(1000);
  }
  return false;
}

// Waits, without reading the terminal, until the process is stopped. False,
// at once, once it has ended.
bool WaitUntilStopped(const TerminalSession& s) {
  for (int i = 0; i < 20000; ++i) {
    if (StateOf(s.pid()) == 'T') return true;
    if (HasEnded(s.pid())) return false;
    usleep(1000);
  }
  return false;
}

#ifdef SYS_poll
constexpr std::initializer_list<long> kPollCalls = {SYS_poll, SYS_ppoll};
#else
constexpr std::initializer_list<long> kPollCalls = {SYS_ppoll};
#endif

// Waits, without reading the terminal, until the process has waited once
// more since `waits` (WaitsSoFar) and is seen inside one of `calls`: the
// program acted on what came and waits again, not still in the old wait.
// False, at once, once the process has ended (a zombie, or gone).
bool WaitUntilInAgain(const TerminalSession& s, long waits, std::initializer_list<long> calls) {
  for (int i = 0; i < 20000; ++i) {
    if (HasEnded(s.pid())) return false;
    if (WaitsSoFar(s.pid()) > waits && InOneOf(s.pid(), calls)) return true;
    usleep(1000);
  }
  return false;
}

// Output to the terminal that has been taken in part and waits for room
// again: the terminal is read a little while the program waits for room,
// and the program is seen to wait once more.
bool WaitInAPartWrittenWrite(TerminalSession& s) {
  if (!WaitUntilIn(s, kPollCalls)) return false;
  const long waits = WaitsSoFar(s.pid());
  if (s.ReadOutputOnce() == 0) return false;
  return WaitUntilInAgain(s, waits, kPollCalls);
}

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
    ASSERT_TRUE(WaitUntilBlockedIn(s, SYS_openat)) << end.name;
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

// Opens the writing end of the list FIFO `offers.lst` (the program opens
// its reading end) and writes `lines`, leaving it open: the writer stalls.
// The descriptor, for the test to close; -1 if the open or the write failed.
int FeedFifoList(const ScratchDir& dir, const std::string& lines) {
  const int writer = open(dir.Path("offers.lst").c_str(), O_WRONLY | O_CLOEXEC);
  if (writer < 0) return -1;
  if (write(writer, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) {
    close(writer);
    return -1;
  }
  return writer;
}

// A writer that sends two lines and then stalls: the lines are on the
// screen while the program waits for more, and every ending works there.
TEST(Control, FifoListWithAStalledWriter) {
  for (const Ending& end : kEndings) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.Path("offers.lst").c_str(), 0600), 0);
    TerminalSession s(OnFiles(dir, dir.Path("offers.lst")));
    const int writer = FeedFifoList(dir, "Zeile 1\r\nZeile 2\r\n");
    ASSERT_GE(writer, 0);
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

// A list of 300 offers, each ordered by the keys, and Req.MSG a FIFO whose
// reader reads nothing: its 4096 bytes fill, and the program waits to hand
// the rest on. `reader` is that FIFO's reading end, for the test to close.
struct FullMessageFifo {
  std::vector<std::string> lines;
  std::string keys;
  int reader = -1;
};
FullMessageFifo MakeFullMessageFifo(const ScratchDir& dir) {
  FullMessageFifo f;
  for (int i = 0; i < 300; ++i) {
    f.lines.push_back("Request:    A-LONG-NAME-FOR-AN-OFFERED-FILE-" + std::to_string(1000 + i));
    f.lines.push_back("Laenge:     1000");
    f.lines.push_back("-----");
    f.keys += 'j';
  }
  dir.Write("offers.lst", CrLfLines(f.lines));
  if (mkfifo(dir.Path("Req.MSG").c_str(), 0600) != 0) return f;
  f.reader = open(dir.Path("Req.MSG").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (f.reader >= 0 && fcntl(f.reader, F_SETPIPE_SZ, 4096) != 4096) {
    close(f.reader);
    f.reader = -1;
  }
  return f;
}

// Req.MSG a FIFO whose reader stopped reading: the program waits in the
// hand-on, an ending signal still ends it, and the lines that could not be
// handed on are reported instead of lost without a word.
TEST(Control, MessageFifoWithAStalledReader) {
  ScratchDir dir;
  const FullMessageFifo fifo = MakeFullMessageFifo(dir);
  const std::vector<std::string>& lines = fifo.lines;
  const int reader = fifo.reader;
  ASSERT_GE(reader, 0);
  TerminalSession s(OnFiles(dir, dir.Path("offers.lst")));
  ASSERT_TRUE(s.WaitForText(kQuestion)) << s.Screen();
  s.Type(fifo.keys);
  int queued = 0;
  ASSERT_TRUE(s.WaitFor([&] { return ioctl(reader, FIONREAD, &queued) == 0 && queued == 4096; }));
  ASSERT_TRUE(WaitUntilBlockedIn(s, SYS_write)) << s.Screen();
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
// Req.MSG is then /Req.MSG: the run has a root of its own in the scratch
// folder, where that can be had.
TEST(Control, TypedListLinesShowAsTheyAreRead) {
  if (const std::string why = PrivateRootRefusal(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir dir;
  SessionOptions options;
  options.argv = InPrivateRoot(dir, {ProgramPath()});
  TerminalSession s(options);
  ASSERT_TRUE(s.WaitForText("Velmarot")) << s.Screen() << s.Errors();
  ASSERT_TRUE(WaitUntilBlockedIn(s, SYS_read));
  const long reads = ReadCallsDone(s);
  s.Type("Zeile eins\r");
  // Read and shown once the program waits in its next read: the echo
  // alone would show the line as well.
  ASSERT_TRUE(s.WaitFor([&] { return ReadCallsDone(s) > reads && BlockedIn(s, SYS_read); }));
  ASSERT_TRUE(s.WaitForText("Zeile eins")) << s.Screen();
  s.Type("\x1c");
  ASSERT_TRUE(s.WaitForExit(5));
  EXPECT_EQ(s.ExitCode(), 255);
  EXPECT_EQ(s.Row(2), "Zeile eins");
  EXPECT_EQ(s.Row(3), "^C");
  EXPECT_EQ(dir.Read("root/Req.MSG"), "Empfaenger: \r\nBetreff: REQUEST\r\nServer: \r\n\r\n");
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

// A screen larger than a terminal's queue holds: a window of 250 x 500 full
// of block glyphs (three bytes each), then a prompt. However little of the
// walk the program sends, the prompt's screen alone cannot go out to a
// terminal that nobody reads, so the program is held in its output.
SessionOptions OnAStallingScreen(const ScratchDir& dir) {
  std::vector<std::string> lines;
  for (int i = 0; i < 248; ++i) lines.push_back(std::string(255, '\xdb'));
  lines.push_back("Request:    Z.ZIP");
  lines.push_back("Laenge:     1000");
  dir.Write("offers.lst", CrLfLines(lines));
  SessionOptions options = OnFiles(dir, dir.Path("offers.lst"));
  options.rows = 250;
  options.columns = 500;
  return options;
}

// A terminal whose reader stalled: the program is held in the output of the
// prompt's screen, and the break or SIGTERM still end it at once, dropping
// what cannot be shown.
// Another program writes to the terminal (a message, a background job's
// line) while the program walks a long list into it, nobody reading yet:
// once the terminal is read, the other program's bytes come through whole.
// Nothing on its way to the terminal is dropped to catch up.
TEST(Control, AnotherWritersOutputIsNeverDropped) {
  ScratchDir dir;
  std::vector<std::string> lines;
  for (int i = 0; i < 20000; ++i) {
    lines.insert(lines.end(),
                 {"Datei " + std::to_string(i) + " ausfuehrlich beschrieben", "-----"});
  }
  lines.insert(lines.end(), {"Request:    A.ZIP", "Laenge:     1000"});
  dir.Write("offers.lst", CrLfLines(lines));
  TerminalSession s(OnFiles(dir, dir.Path("offers.lst")));
  ASSERT_TRUE(s.WaitForOutputUnread());
  const std::string message = "Nachricht von nebenan: Sicherung beendet";
  s.WriteUnread("\r\n" + message + "\r\n");
  ASSERT_TRUE(s.WaitForKeyReadUnread()) << "the prompt never came";
  ASSERT_TRUE(s.WaitForKeyRead()) << s.Screen();
  // Where it landed on the screen the program cannot know; it only must
  // not have been thrown away.
  EXPECT_NE(s.Transcript().find(message), std::string::npos);
  EXPECT_TRUE(s.ShowsText(kQuestion)) << s.Screen();
  s.Type("q");
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.ExitCode(), 0);
}

TEST(Control, ATerminalThatTakesNoOutput) {
  ScratchDir dir;
  const SessionOptions options = OnAStallingScreen(dir);
  for (const Ending& end : kEndings) {
    if (!end.settings_back) continue;
    TerminalSession s(options);
    ASSERT_TRUE(WaitUntilIn(s, kPollCalls))
        << end.name << ": the walk was not held by the terminal";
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
// the new size at once, clipped; the screen itself is the size of the
// terminal at the clear, 40 x 25 or more, and its cursor's row is always in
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
    // The next entry wraps at the new width.
    EXPECT_EQ(s.Row(2), wide.substr(0, 50));
    EXPECT_EQ(s.Row(3), wide.substr(50) + "xyz");
    EXPECT_EQ(s.Row(4), "Request:    B.ZIP");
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
  {  // shrunk and grown again while the list waits in a FIFO: the screen
     // shows whole at once, not with the program's next output (the window
     // alone keeps neither the title nor the right of the long line)
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.Path("offers.lst").c_str(), 0600), 0);
    TerminalSession s(OnFiles(dir, dir.Path("offers.lst")));
    const int writer = FeedFifoList(dir, CrLfLines({wide, "Zeile 2"}));
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(s.WaitForText("Zeile 2")) << s.Screen();
    ASSERT_TRUE(WaitUntilBlockedIn(s, SYS_read)) << s.Screen();
    s.Resize(3, 20);
    s.Resize(25, 80);
    EXPECT_TRUE(s.WaitFor([&] { return s.Row(0) == kTitle && s.Row(2) == wide; })) << s.Screen();
    EXPECT_EQ(s.Row(3), "Zeile 2");
    EXPECT_EQ(s.CursorRow(), 4);
    close(writer);
    ASSERT_TRUE(s.WaitForExit(5)) << s.Screen();
    EXPECT_EQ(s.ExitCode(), 0);
  }
  {  // an entry drawn in a tiny window shows whole once it grows, 40
     // columns wide (the title's line fills a row, so an empty row follows),
     // and its prompt shows in any window that holds the prompt's rows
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
      ASSERT_TRUE(s.WaitFor([&] { return s.Row(10) == kQuestion; })) << where << "\n" << s.Screen();
      EXPECT_EQ(s.Row(0), kTitle) << where;
      EXPECT_EQ(s.Row(3), wide.substr(0, 40)) << where;
      EXPECT_EQ(s.Row(4), wide.substr(40)) << where;
      EXPECT_EQ(s.CursorRow(), 11) << where;
      s.Signal(SIGTERM);
      ASSERT_TRUE(s.WaitForExit(5)) << where;
    }
  }
}

// A list typed at the terminal: while the program waits for a list line the
// user's own line settings are in force (what is typed shows and can be
// edited), with Ctrl+\ as the break key; the program's settings are back
// before the line is shown.
SessionOptions TypedList(const ScratchDir& dir) {
  SessionOptions options;
  options.argv = InPrivateRoot(dir, {ProgramPath()});
  return options;
}

// Waits until the program waits for a typed list line, after the `reads`
// read calls it had finished before (so for the next line once the last one
// was read): asleep in a read with the terminal canonical, which only the
// list's read is once the title shows (the program has made it raw then).
bool WaitUntilTyping(TerminalSession& s, long reads = 0) {
  return s.WaitForText("Velmarot") && s.WaitFor([&] {
    return ReadCallsDone(s) > reads && BlockedIn(s, SYS_read) &&
           (s.Settings().c_lflag & ICANON) != 0 && !s.Exited();
  });
}

TEST(Control, ATypedListLineIsEditedAsItIsTyped) {
  if (const std::string why = PrivateRootRefusal(); !why.empty()) GTEST_SKIP() << why;
  const std::string prefix = "Request:    ";
  const struct {
    const char* name;
    std::string typed;   // the first list line, without its line end
    std::string echoed;  // row 2 while it is typed
    std::string request;
    std::string shown;  // row 2 once the line is read
  } kCases[] = {
      {"erase",
       prefix + "FILX\x7f"
                "E.ZIP",
       prefix + "FILE.ZIP", "FILE.ZIP", prefix + "FILE.ZIP"},
      {"kill (Ctrl+U)", prefix + "WRONG.ZIP\x15" + prefix + "RIGHT.ZIP", prefix + "RIGHT.ZIP",
       "RIGHT.ZIP", prefix + "RIGHT.ZIP"},
      {"word erase (Ctrl+W)", prefix + "OLD\x17NEW.ZIP", prefix + "NEW.ZIP", "NEW.ZIP",
       prefix + "NEW.ZIP"},
      // Ctrl+C is a key to the program, so a character of the line here.
      {"Ctrl+C",
       prefix + "A\x03"
                "B",
       prefix + "A^CB",
       "A\x03"
       "B",
       prefix + "A" + Utf8(0x2665) + "B"},
  };
  for (const auto& c : kCases) {
    ScratchDir dir;
    TerminalSession s(TypedList(dir));
    ASSERT_TRUE(WaitUntilTyping(s)) << c.name << "\n" << s.Screen() << s.Errors();
    const termios typing = s.Settings();
    EXPECT_NE(typing.c_lflag & ECHO, 0u) << c.name;
    EXPECT_EQ(typing.c_cc[VINTR], 0x1c) << c.name;
    EXPECT_EQ(typing.c_cc[VERASE], s.InitialSettings().c_cc[VERASE]) << c.name;
    EXPECT_EQ(typing.c_cc[VKILL], s.InitialSettings().c_cc[VKILL]) << c.name;
    EXPECT_EQ(typing.c_cc[VWERASE], s.InitialSettings().c_cc[VWERASE]) << c.name;
    s.Type(c.typed);
    // The edited line shows as it is typed, where the list goes.
    ASSERT_TRUE(s.WaitFor([&] { return s.Row(2) == c.echoed; })) << c.name << "\n" << s.Screen();
    long reads = ReadCallsDone(s);
    s.Type("\r");
    ASSERT_TRUE(WaitUntilTyping(s, reads)) << c.name;
    reads = ReadCallsDone(s);
    s.Type("Laenge:     1000\r");
    ASSERT_TRUE(WaitUntilTyping(s, reads)) << c.name;
    s.Type("-----\r");
    ASSERT_TRUE(s.WaitForText(kQuestion)) << c.name << "\n" << s.Screen();
    ASSERT_TRUE(WaitUntilBlockedIn(s, SYS_read)) << c.name;
    // At the prompt the program's settings are in force again.
    EXPECT_EQ(s.Settings().c_lflag & (ICANON | ECHO), 0u) << c.name;
    EXPECT_EQ(s.Row(2), c.shown) << c.name << "\n" << s.Screen();
    EXPECT_EQ(s.Row(3), "Laenge:     1000") << c.name << "\n" << s.Screen();
    EXPECT_EQ(s.Row(4), "-----") << c.name;
    EXPECT_EQ(s.Row(7), kQuestion) << c.name;
    EXPECT_EQ(s.CursorRow(), 8) << c.name;
    reads = ReadCallsDone(s);
    s.Type("j");
    ASSERT_TRUE(WaitUntilTyping(s, reads)) << c.name;
    s.Type("\x04");  // the user's end of file ends the list
    ASSERT_TRUE(s.WaitForExit(5)) << c.name;
    EXPECT_EQ(s.ExitCode(), 0) << c.name << " " << s.Output();
    EXPECT_EQ(
        dir.Read("root/Req.MSG"),
        std::string("Empfaenger: \r\nBetreff: REQUEST\r\nServer: \r\n\r\n") + c.request + "\r\n")
        << c.name;
    EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << c.name;
  }
}

// A whole entry typed ahead at once (pasted): each line is a list line of
// its own, also those that wait while the program switches the settings
// back and forth between the lines.
TEST(Control, TypedAheadListLinesStayLines) {
  if (const std::string why = PrivateRootRefusal(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir dir;
  TerminalSession s(TypedList(dir));
  ASSERT_TRUE(WaitUntilTyping(s)) << s.Screen() << s.Errors();
  s.Type("Request:    A.ZIP\rLaenge:     1000\r-----\r");
  ASSERT_TRUE(s.WaitForText(kQuestion)) << s.Screen();
  EXPECT_EQ(s.Row(2), "Request:    A.ZIP") << s.Screen();
  EXPECT_EQ(s.Row(3), "Laenge:     1000") << s.Screen();
  EXPECT_EQ(s.Row(4), "-----") << s.Screen();
  const long reads = ReadCallsDone(s);
  s.Type("j");
  ASSERT_TRUE(WaitUntilTyping(s, reads));
  s.Type("\x04");
  ASSERT_TRUE(s.WaitForExit(5));
  EXPECT_EQ(s.ExitCode(), 0) << s.Output();
  EXPECT_EQ(dir.Read("root/Req.MSG"),
            "Empfaenger: \r\nBetreff: REQUEST\r\nServer: \r\n\r\nA.ZIP\r\n");
  EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings()));
}

// The break, an ending signal or a hangup while a list line is half typed:
// the end is the break's (255, no report) and the terminal has its settings
// back; the half line is not taken.
TEST(Control, ATypedListLineCutShortEndsAsABreak) {
  if (const std::string why = PrivateRootRefusal(); !why.empty()) GTEST_SKIP() << why;
  for (const bool ignore_hangup : {false, true}) {
    for (const Ending& end : kEndings) {
      const std::string name = std::string(end.name) + (ignore_hangup ? ", SIGHUP ignored" : "");
      ScratchDir dir;
      SessionOptions options = TypedList(dir);
      options.ignore_hangup = ignore_hangup;
      TerminalSession s(options);
      ASSERT_TRUE(WaitUntilTyping(s)) << name << "\n" << s.Screen() << s.Errors();
      s.Type("Request:    HALB");
      ASSERT_TRUE(s.WaitFor([&] { return s.Row(2) == "Request:    HALB"; })) << name;
      end.act(s);
      ASSERT_TRUE(s.WaitForExit(5)) << name;
      EXPECT_EQ(s.ExitCode(), 255) << name;
      EXPECT_EQ(s.Output(), "") << name;
      EXPECT_EQ(dir.Read("root/Req.MSG"), "Empfaenger: \r\nBetreff: REQUEST\r\nServer: \r\n\r\n")
          << name;
      if (end.caret_c) {
        EXPECT_EQ(s.Row(2), "^C") << name << "\n" << s.Screen();
        EXPECT_EQ(s.CursorRow(), 3) << name;
      }
      if (end.settings_back) {
        EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << name;
      }
    }
  }
}

// Every end makes the ordered lines durable before the process ends, within
// the end's stall bound: a sync that fails, or that the file system does not
// answer, is reported as a lost line is, whatever the end.
TEST(Control, EveryEndSyncsReqMsg) {
  const struct {
    const char* name;
    const char* sync;
    std::function<void(TerminalSession&)> end;  // after the first order
  } kCases[] = {
      {"normal end, the sync fails", "fail", [](TerminalSession& s) { s.Type("q"); }},
      {"normal end, the sync stalls", "stall", [](TerminalSession& s) { s.Type("q"); }},
      {"the break, the sync fails", "fail", [](TerminalSession& s) { s.Type("\x1c"); }},
      {"SIGTERM, the sync stalls", "stall", [](TerminalSession& s) { s.Signal(SIGTERM); }},
  };
  for (const auto& c : kCases) {
    ScratchDir dir;
    dir.Write("offers.lst", kThree);
    SessionOptions options = OnFiles(dir, dir.Path("offers.lst"));
    options.argv = WithSyncFilter(c.sync, options.argv);
    TerminalSession s(options);
    ASSERT_TRUE(s.WaitForText(kQuestion)) << c.name << "\n" << s.Screen() << s.Errors();
    s.Type("j");
    // B's screen whole, its prompt drawn: the order of A is in Req.MSG's
    // buffer by then.
    ASSERT_TRUE(s.WaitFor([&] { return s.ShowsText("B.ZIP") && s.ShowsText(kQuestion); }))
        << c.name;
    c.end(s);
    ASSERT_TRUE(s.WaitForExit(5)) << c.name;
    EXPECT_EQ(s.ExitCode(), 160) << c.name;
    EXPECT_EQ(s.Output(), "Runtime error 160 at 0006:0001.\r\n") << c.name;
    EXPECT_EQ(dir.Read("Req.MSG"), std::string(kHeader) + "A.ZIP\r\n") << c.name;
    EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << c.name;
  }
  // A sync that succeeds leaves the normal end as it was.
  ScratchDir dir;
  dir.Write("offers.lst", kThree);
  SessionOptions options = OnFiles(dir, dir.Path("offers.lst"));
  options.argv = WithSyncFilter("skip", options.argv);
  TerminalSession s(options);
  ASSERT_TRUE(s.WaitForText(kQuestion)) << s.Screen() << s.Errors();
  s.Type("q");
  ASSERT_TRUE(s.WaitForExit(5));
  EXPECT_EQ(s.ExitCode(), 0);
  EXPECT_EQ(s.Output(), "");
  // SIGCHLD ignored by the starter: the real sync's child is still waited
  // for, not taken for one that stalled.
  ScratchDir ignoring;
  ignoring.Write("offers.lst", kThree);
  SessionOptions ignored = OnFiles(ignoring, ignoring.Path("offers.lst"));
  ignored.ignored_signals = {SIGCHLD};
  TerminalSession t(ignored);
  ASSERT_TRUE(t.WaitForText(kQuestion)) << t.Screen() << t.Errors();
  t.Type("j");
  ASSERT_TRUE(t.WaitForText("B.ZIP"));
  t.Type("q");
  ASSERT_TRUE(t.WaitForExit(5));
  EXPECT_EQ(t.ExitCode(), 0);
  EXPECT_EQ(t.Output(), "");
  EXPECT_EQ(ignoring.Read("Req.MSG"), std::string(kHeader) + "A.ZIP\r\n");
}

// Whether the process has a child, running or ended and not yet waited for
// (the end syncs Req.MSG in one).
bool HasAChild(pid_t pid) { return !harness::ChildrenOf(pid).empty(); }

// Whether the process sleeps in a write to the file at `path`: the call and
// its descriptor from /proc/PID/syscall, the descriptor's file by its inode.
bool AsleepWritingTo(pid_t pid, const std::string& path) {
  const harness::SystemCall call = harness::SystemCallOf(pid);
  if (call.number != SYS_write) return false;
  const std::string link =
      "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(call.descriptor);
  struct stat written = {};
  struct stat file = {};
  return stat(link.c_str(), &written) == 0 && stat(path.c_str(), &file) == 0 &&
         written.st_dev == file.st_dev && written.st_ino == file.st_ino;
}

// Waits, without reading the terminal, until the end is seen in a wait that
// a second signal is to fall into: the process has waited once more since
// `waits`, sleeps in a poll, and has no child (the sync of Req.MSG, which
// the end waits for first, is over). False, at once, once it has ended.
bool WaitUntilInTheEndsWait(const TerminalSession& s, long waits) {
  for (int i = 0; i < 20000; ++i) {
    if (HasEnded(s.pid())) return false;
    // The child is looked at before the call: gone by then, the sync was
    // over before the poll seen began.
    if (WaitsSoFar(s.pid()) > waits && !HasAChild(s.pid()) && InOneOf(s.pid(), kPollCalls)) {
      return true;
    }
    usleep(1000);
  }
  return false;
}

// Holds the program in the end's wait it was seen in: SIGSTOP, which the
// program can neither block nor catch, then a look at where it stopped. A
// stopped process stays in the call it was stopped in, so a signal sent
// now reaches the end in that wait once the program is continued, however
// long the test takes. False when the end had passed its wait before the
// stop came, or the program had ended.
bool HoldInTheEndsWait(const TerminalSession& s) {
  if (kill(s.pid(), SIGSTOP) != 0 || !WaitUntilStopped(s)) return false;
  return InOneOf(s.pid(), kPollCalls) && !HasAChild(s.pid());
}

// A second signal while the end waits (for a Req.MSG FIFO nobody reads, or
// for a terminal that takes no output): the terminal still gets its settings
// back; a fault then kills the program by that signal, a termination keeps
// the first end's exit code. The end waits a stall's time at most, so it is
// seen in its wait and stopped there, and the second signal comes while it
// is stopped; an end that had passed its wait before the stop (a machine too
// loaded to look within a stall's time) is tried again.
TEST(Control, ASecondSignalDuringTheEnd) {
  const struct {
    const char* name;
    int signal_number;
    bool dies;  // by the signal
  } kSeconds[] = {
      {"SIGABRT", SIGABRT, true}, {"SIGSEGV", SIGSEGV, true},  {"SIGXCPU", SIGXCPU, true},
      {"SIGINT", SIGINT, false},  {"SIGTERM", SIGTERM, false},
  };
  for (const auto& second : kSeconds) {
    // Req.MSG a full FIFO: the program waits in its write to it, and the end
    // waits to hand its last lines on.
    for (int misses = 0;; ++misses) {
      ASSERT_LT(misses, 5) << second.name << ": the end was never held in its wait";
      ScratchDir dir;
      const FullMessageFifo fifo = MakeFullMessageFifo(dir);
      const int reader = fifo.reader;
      ASSERT_GE(reader, 0);
      TerminalSession s(OnFiles(dir, dir.Path("offers.lst")));
      ASSERT_TRUE(s.WaitForText(kQuestion)) << s.Screen();
      s.Type(fifo.keys);
      int queued = 0;
      ASSERT_TRUE(s.WaitFor([&] {
        return ioctl(reader, FIONREAD, &queued) == 0 && queued == 4096 &&
               AsleepWritingTo(s.pid(), dir.Path("Req.MSG"));
      })) << second.name;
      const long waits = WaitsSoFar(s.pid());
      s.Signal(SIGTERM);
      if (!WaitUntilInTheEndsWait(s, waits) || !HoldInTheEndsWait(s)) {
        close(reader);
        continue;
      }
      s.Signal(second.signal_number);
      s.Signal(SIGCONT);
      ASSERT_TRUE(s.WaitForExit(5)) << second.name;
      close(reader);
      if (second.dies) {
        EXPECT_EQ(s.TermSignal(), second.signal_number) << second.name << " " << s.ExitCode();
      } else {
        EXPECT_EQ(s.ExitCode(), 160) << second.name << " " << s.TermSignal();
      }
      EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << second.name;
      s.WriteAsShell("$");
      EXPECT_EQ(s.At(s.CursorRow(), s.CursorColumn() - 1).foreground, -1) << second.name;
      break;
    }
    // A terminal whose output is stopped: the program waits at the first
    // prompt for the terminal to take its screen, and the end waits to give
    // it the default rendition before the settings go back.
    for (int misses = 0;; ++misses) {
      ASSERT_LT(misses, 5) << second.name << ": the end was never held in its wait";
      ScratchDir dir;
      dir.Write("offers.lst", kThree);
      SessionOptions options = OnFiles(dir, dir.Path("offers.lst"));
      options.output_stopped = true;
      TerminalSession s(options);
      ASSERT_TRUE(WaitUntilIn(s, kPollCalls)) << second.name;
      const long waits = WaitsSoFar(s.pid());
      s.Signal(SIGTERM);
      if (!WaitUntilInTheEndsWait(s, waits) || !HoldInTheEndsWait(s)) continue;
      s.Signal(second.signal_number);
      s.Signal(SIGCONT);
      ASSERT_TRUE(s.WaitForExitUnread(5)) << second.name;
      if (second.dies) {
        EXPECT_EQ(s.TermSignal(), second.signal_number) << second.name << " " << s.ExitCode();
      } else {
        EXPECT_EQ(s.ExitCode(), 255) << second.name << " " << s.TermSignal();
      }
      EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << second.name;
      break;
    }
  }
}

// Waits until the session's program, a child of the process started, is
// seen inside `call`.
bool WaitUntilChildIn(const TerminalSession& s, long call) {
  const std::string children =
      "/proc/" + std::to_string(s.pid()) + "/task/" + std::to_string(s.pid()) + "/children";
  for (int i = 0; i < 20000; ++i) {
    const std::string text = ReadFile(children);
    if (!text.empty() && text[0] >= '0' && text[0] <= '9' &&
        SystemCallNow(static_cast<pid_t>(std::stol(text))) == call) {
      return true;
    }
    usleep(1000);
  }
  return false;
}

// SIGHUP ignored (as under nohup): a hangup is still seen while the program
// works through a list that never ends a line, or waits for a FIFO that no
// one opens, and ends it with 255.
TEST(Control, AHangupWithSigHupIgnored) {
  for (const bool fifo : {false, true}) {
    const char* name = fifo ? "FIFO without a writer" : "/dev/zero";
    ScratchDir dir;
    if (fifo) {
      ASSERT_EQ(mkfifo(dir.Path("offers.lst").c_str(), 0600), 0);
    }
    // The shell stays the session's leader, as a login shell would, so the
    // hangup sends the program no signal at all.
    SessionOptions options;
    options.argv = {"/bin/sh",
                    "-c",
                    "\"$0\" \"$@\"; exit $?",
                    ProgramPath(),
                    fifo ? dir.Path("offers.lst") : "/dev/zero",
                    dir.path(),
                    "Sysop",
                    "SRV"};
    options.directory = dir.path();
    options.ignore_hangup = true;
    TerminalSession s(options);
    if (fifo) {
      ASSERT_TRUE(WaitUntilRaw(s)) << name;
      ASSERT_TRUE(WaitUntilChildIn(s, SYS_openat)) << name;
    } else {
      // From the title on it reads the endless line.
      ASSERT_TRUE(s.WaitForText("Velmarot")) << name;
    }
    s.Hangup();
    ASSERT_TRUE(s.WaitForExit(5)) << name;
    EXPECT_EQ(s.ExitCode(), 255) << name << " " << s.TermSignal();
    EXPECT_EQ(s.Output(), "") << name;
  }
}

// SIGHUP ignored by whoever started the program (as under nohup) stays
// ignored: one sent at a prompt changes nothing, and the dialogue goes on.
TEST(Control, ASigHupIgnoredByTheStarterStaysIgnored) {
  ScratchDir dir;
  dir.Write("offers.lst", kThree);
  SessionOptions options = OnFiles(dir, dir.Path("offers.lst"));
  options.ignore_hangup = true;
  TerminalSession s(options);
  ASSERT_TRUE(s.WaitForText(kQuestion)) << s.Screen();
  s.Signal(SIGHUP);
  // A handled SIGHUP would be acted on before the key that follows it.
  s.Type("j");
  ASSERT_TRUE(s.WaitForText("B.ZIP")) << s.Screen();
  s.Type("q");
  ASSERT_TRUE(s.WaitForExit(5)) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0) << s.TermSignal();
  EXPECT_EQ(dir.Read("Req.MSG"), std::string(kHeader) + "A.ZIP\r\n");
}

// A stop while the terminal takes no output stops the program with the
// terminal's settings given back; after the continue it takes the terminal
// again, and a break or an end that comes while the write still stalls ends
// it.
TEST(Control, AStopWhileAWriteStalls) {
  ScratchDir dir;
  const SessionOptions options = OnAStallingScreen(dir);
  const struct {
    const char* name;
    std::function<void(TerminalSession&)> act;
  } kEnds[] = {
      {"Ctrl+\\", [](TerminalSession& s) { s.Type("\x1c"); }},
      {"SIGTERM", [](TerminalSession& s) { s.Signal(SIGTERM); }},
  };
  for (const auto& end : kEnds) {
    {
      TerminalSession s(options);
      ASSERT_TRUE(WaitInAPartWrittenWrite(s)) << end.name;
      const termios raw = s.Settings();
      s.Signal(SIGTSTP);
      ASSERT_TRUE(WaitUntilStopped(s)) << end.name;
      EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << end.name;
      const long waits = WaitsSoFar(s.pid());
      s.Signal(SIGCONT);
      ASSERT_TRUE(WaitUntilInAgain(s, waits, kPollCalls)) << end.name;
      EXPECT_TRUE(SameSettings(s.Settings(), raw)) << end.name;
      end.act(s);
      ASSERT_TRUE(s.WaitForExitUnread(5)) << end.name;
      EXPECT_EQ(s.ExitCode(), 255) << end.name;
      EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << end.name;
    }
  }
}

// Stopped twice while a FIFO list waits for its writer, the second time
// also after a resize: each time the program stops once with the terminal's
// settings given back, and after the continue it takes the terminal again
// and draws its screen whole at once, though it goes on waiting for the
// list; what the shell wrote meanwhile is gone. A SIGSTOP gives the program
// no chance to give the settings back; the shell does it, as for any job
// that stopped.
TEST(Control, AStopWhileAListWaits) {
  const struct {
    const char* name;
    int columns;  // the window's width before the second stop; 0: as it was
    int stop_signal;
  } kCases[] = {{"two stops", 0, SIGTSTP},
                {"a resize before the second stop", 60, SIGTSTP},
                {"SIGSTOP, which the program cannot catch", 0, SIGSTOP}};
  for (const auto& c : kCases) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.Path("offers.lst").c_str(), 0600), 0);
    TerminalSession s(OnFiles(dir, dir.Path("offers.lst")));
    const int writer = FeedFifoList(dir, "Zeile 1\r\nZeile 2\r\n");
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(s.WaitForText("Zeile 2")) << c.name << "\n" << s.Screen();
    ASSERT_TRUE(WaitUntilBlockedIn(s, SYS_read)) << c.name;
    const termios raw = s.Settings();
    for (int round = 1; round <= 2; ++round) {
      const std::string name = std::string(c.name) + ", stop " + std::to_string(round);
      if (round == 2 && c.columns != 0) {
        const long waits = WaitsSoFar(s.pid());
        s.Resize(25, c.columns);
        ASSERT_TRUE(WaitUntilInAgain(s, waits, {SYS_read})) << name;
      }
      s.Signal(c.stop_signal);
      ASSERT_TRUE(s.WaitForStop(5)) << name;
      if (c.stop_signal == SIGSTOP) s.ChangeSettings(s.InitialSettings());
      EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << name;
      s.WriteAsShell("\r\n[1]+  Stopped                 velmarot\r\n$ fg\r\nvelmarot\r\n");
      ASSERT_TRUE(s.ShowsText("Stopped")) << name << "\n" << s.Screen();
      s.Signal(SIGCONT);
      ASSERT_TRUE(s.WaitFor([&] { return SameSettings(s.Settings(), raw); })) << name;
      ASSERT_TRUE(s.WaitFor([&] { return !s.ShowsText("Stopped") && !s.ShowsText("$ fg"); }))
          << name << "\n"
          << s.Screen();
      EXPECT_EQ(s.Row(0), kTitle) << name;
      EXPECT_EQ(s.Row(2), "Zeile 1") << name;
      EXPECT_EQ(s.Row(3), "Zeile 2") << name;
      EXPECT_EQ(s.CursorRow(), 4) << name;
      ASSERT_TRUE(WaitUntilBlockedIn(s, SYS_read)) << name;
    }
    close(writer);
    ASSERT_TRUE(s.WaitForExit(5)) << c.name;
    EXPECT_EQ(s.ExitCode(), 0) << c.name << " " << s.Output();
    EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << c.name;
  }
}

// Settings the user changes while the program is stopped are the ones it
// gives back at the end.
TEST(Control, SettingsChangedWhileStoppedAreKept) {
  ScratchDir dir;
  dir.Write("offers.lst", kThree);
  TerminalSession s(OnFiles(dir, dir.Path("offers.lst")));
  ASSERT_TRUE(s.WaitForText(kQuestion)) << s.Screen();
  s.Signal(SIGTSTP);
  ASSERT_TRUE(s.WaitForStop(5));
  termios changed = s.Settings();
  ASSERT_TRUE(SameSettings(changed, s.InitialSettings()));
  changed.c_cc[VERASE] = 0x08;  // stty erase ^H
  changed.c_iflag &= ~IXON;     // stty -ixon
  changed.c_cc[VKILL] = 0x16;   // stty kill ^V
  s.ChangeSettings(changed);
  s.Signal(SIGCONT);
  ASSERT_TRUE(WaitUntilRaw(s));
  s.Type("q");
  ASSERT_TRUE(s.WaitForExit(5)) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0);
  const termios after = s.Settings();
  EXPECT_TRUE(SameSettings(after, changed));
  EXPECT_EQ(after.c_cc[VERASE], 0x08);
  EXPECT_EQ(after.c_iflag & IXON, 0u);
}

// Too many open files: however few descriptors are left, the report says
// so (error 4), at the terminal's open while it lacks its descriptors, at
// the list's open once it has them, then at Req.MSG's. The descriptors taken
// at the start depend on what runs the program (the sanitizers, a preloaded
// library such as libfaketime), so no fixed limit names the open that meets
// it: the limit rises from the least the sanitizers live with (4 leaves them
// no pipe of their own) until Req.MSG's creation meets it, and each open
// must have met it in that order, each with no Req.MSG.
TEST(Control, TooManyOpenFilesIsError4) {
  const std::vector<std::string> kPlaces = {"0005:0001", "0001:0001", "0001:0002"};
  std::vector<std::string> met;  // the place of each limit's report, in order
  for (int limit = 5; limit < 40 && (met.empty() || met.back() != kPlaces.back()); ++limit) {
    ScratchDir dir;
    dir.Write("offers.lst", kThree);
    SessionOptions options;
    options.argv = {"/bin/sh",
                    "-c",
                    "ulimit -n " + std::to_string(limit) + "; exec \"$0\" \"$@\"",
                    ProgramPath(),
                    dir.Path("offers.lst"),
                    dir.path(),
                    "Sysop",
                    "SRV"};
    TerminalSession s(options);
    ASSERT_TRUE(s.WaitForExit(5)) << limit << "\n" << s.Screen();
    ASSERT_EQ(s.ExitCode(), 4) << limit << " " << s.Errors();
    const std::string report = s.Output();
    const std::string prefix = "Runtime error 004 at ";
    ASSERT_TRUE(report.starts_with(prefix) && report.ends_with(".\r\n")) << limit << ": " << report;
    const std::string place = report.substr(prefix.size(), 9);
    ASSERT_NE(std::find(kPlaces.begin(), kPlaces.end(), place), kPlaces.end())
        << limit << ": " << report;
    EXPECT_EQ(dir.Read("Req.MSG"), "<absent>") << limit;
    if (met.empty() || met.back() != place) met.push_back(place);
  }
  EXPECT_EQ(met, kPlaces);
}

}  // namespace
}  // namespace velmarot::testing
