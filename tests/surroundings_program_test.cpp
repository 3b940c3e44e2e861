// SPDX-License-Identifier: MIT
// The program keeps its word whatever it is started in or meets on the way
// out: standard descriptors closed at the start, a background job on a
// terminal with tostop, a continue right after a stop, a system that refuses
// it a process at the end, a terminal that takes nothing or takes output
// slowly while the end has a large screen to send.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "proc_state.h"
#include "program_run.h"
#include "pty_spawn.h"

namespace velmarot::testing {
namespace {

using harness::DescriptorTarget;

// The process's state letter ('T' stopped), for messages; '?' once gone.
char StateOf(pid_t pid) {
  const char state = harness::StateOf(pid);
  return state == '\0' ? '?' : state;
}

bool Raw(const TerminalSession& s) { return (s.Settings().c_lflag & ICANON) == 0; }

// The program waits for a key with its own settings on the terminal.
bool AtAKeyRead(const TerminalSession& s) { return Raw(s) && harness::ReadsATerminal(s.pid()); }

// Waits, reading nothing, until the program waits for the terminal to take
// its output (a poll on it), as behind a terminal that stalled.
bool WaitUntilHeldByTheTerminal(const TerminalSession& s) {
  for (int i = 0; i < 20000; ++i) {
    const long call = harness::SystemCallNow(s.pid());
    if (call == SYS_poll || call == SYS_ppoll) return true;
    usleep(1000);
  }
  return false;
}

// A standard descriptor closed at the start is none of the program's own:
// it stands on /dev/null for the whole run, so that neither the list nor
// the report lands in a pipe or a terminal the program opened itself.
TEST(Surroundings, AClosedStandardDescriptorStaysOnDevNull) {
  for (const int fd : {0, 1, 2}) {
    ScratchDir dir;
    dir.Write("offers.lst", kThree);
    SessionOptions options = OnFiles(dir, dir.Path("offers.lst"));
    options.closed_streams = {fd};
    TerminalSession s(options);
    ASSERT_TRUE(s.WaitForText(kQuestion)) << "descriptor " << fd << "\n" << s.Screen();
    EXPECT_EQ(DescriptorTarget(s.pid(), fd), "/dev/null") << "descriptor " << fd;
    s.Type("jq");
    ASSERT_TRUE(s.WaitForExit(5)) << "descriptor " << fd;
    EXPECT_EQ(s.ExitCode(), 0) << "descriptor " << fd;
    EXPECT_EQ(dir.Read("Req.MSG"), std::string(kHeader) + "A.ZIP\r\n") << "descriptor " << fd;
  }
}

// No arguments and a closed standard input: there is no list to open, so
// the run ends with a bad handle before Req.MSG is touched, as any list that
// cannot be opened does, instead of reading a descriptor of its own as the
// list after emptying Req.MSG.
TEST(Surroundings, AClosedStandardInputIsAListThatCannotBeOpened) {
  if (const std::string why = PrivateRootRefusal(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.Path("root").c_str(), 0755), 0);
  dir.Write("root/Req.MSG", "old\r\n");
  SessionOptions options;
  options.argv = InPrivateRoot(dir, {ProgramPath()});
  options.closed_streams = {0};
  TerminalSession s(options);
  ASSERT_TRUE(s.WaitForExit(5)) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 6) << s.Errors();
  EXPECT_EQ(s.Output(), "Runtime error 006 at 0001:0001.\r\n");
  EXPECT_EQ(dir.Read("root/Req.MSG"), "old\r\n");
  EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings()));
}

// Started in the background: with tostop the first write to the terminal
// stops the program, as any background writer is stopped, instead of trying
// the write again for ever; without it the screen goes out and the first
// read stops it, rather than taking the refused read for a hangup. Brought
// to the front it takes the terminal and the dialogue goes on.
TEST(Surroundings, ABackgroundJobStopsAtItsFirstWriteOrRead) {
  for (const bool tostop : {true, false}) {
    const char* name = tostop ? "tostop, at the first write" : "at the first read";
    ScratchDir dir;
    // A banner without a size first: its screen is offered to the terminal
    // while the walk goes on, before any wait for a key.
    dir.Write("offers.lst", CrLfLines({"  Willkommen", "-----"}) + kThree);
    SessionOptions options = OnFiles(dir, dir.Path("offers.lst"));
    options.argv = AsBackgroundJob(options.argv, tostop);
    TerminalSession s(options);
    ASSERT_TRUE(s.WaitForStop(5)) << name << ": not stopped, in state " << StateOf(s.pid())
                                  << " exit " << s.ExitCode() << "\n"
                                  << s.Errors();
    EXPECT_EQ(s.Settings().c_lflag & ICANON, s.InitialSettings().c_lflag & ICANON) << name;
    if (tostop) {
      // Stopped before that write, not at a later read: nothing of it is out.
      EXPECT_EQ(s.Transcript(), "") << name << "\n" << s.Screen();
    } else {
      EXPECT_TRUE(s.ShowsText(kQuestion)) << name << "\n" << s.Screen();
    }
    BringToFront(s);
    ASSERT_TRUE(s.WaitFor([&] { return s.ShowsText(kQuestion) && AtAKeyRead(s); })) << name << "\n"
                                                                                    << s.Screen();
    s.Type("j");
    ASSERT_TRUE(s.WaitForText("B.ZIP")) << name << "\n" << s.Screen();
    s.Type("q");
    ASSERT_TRUE(s.WaitForExit(5)) << name << "\n" << s.Screen();
    EXPECT_EQ(s.ExitCode(), 0) << name;
    EXPECT_EQ(dir.Read("Req.MSG"), std::string(kHeader) + "A.ZIP\r\n") << name;
  }
}

// The dialogue goes on as if nothing had happened: J at A.ZIP, Q at B.ZIP,
// and only A.ZIP ordered.
void OrderTheFirstAndQuit(TerminalSession& s, const ScratchDir& dir) {
  s.Type("j");
  ASSERT_TRUE(s.WaitForText("B.ZIP")) << s.Screen();
  s.Type("q");
  ASSERT_TRUE(s.WaitForExit(5)) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0);
  EXPECT_EQ(dir.Read("Req.MSG"), std::string(kHeader) + "A.ZIP\r\n");
}

// Spins, with no sleep and no read, until `done` or five seconds are out.
bool SpinUntil(const std::function<bool()>& done) {
  timespec from = {};
  clock_gettime(CLOCK_MONOTONIC, &from);
  for (;;) {
    if (done()) return true;
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - from.tv_sec > 5) return false;
  }
}

long MicrosecondsSince(const timespec& from) {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - from.tv_sec) * 1'000'000L + (now.tv_nsec - from.tv_nsec) / 1000;
}

// A stop and a continue sent right after it, as a script or a second user
// may: whether the program stopped in between or not, the continue is never
// lost, and the program is back at its prompt with its settings. The
// continue comes a few microseconds after the stop signal, or the moment the
// program has given the terminal back, just before it stops.
TEST(Surroundings, AContinueRightAfterAStopIsNeverLost) {
  ScratchDir dir;
  dir.Write("offers.lst", kThree);
  TerminalSession s(OnFiles(dir, dir.Path("offers.lst")));
  ASSERT_TRUE(s.WaitForText(kQuestion)) << s.Screen();
  ASSERT_TRUE(s.WaitFor([&] { return AtAKeyRead(s); }));
  constexpr long kAtTheGiveBack = -1;
  constexpr long kGapsUs[] = {0, 1, 2, 5, 10, 15, 20, 25, 30, 35, 40, 50, kAtTheGiveBack};
  constexpr int kRounds = 10;
  for (const long gap_us : kGapsUs) {
    for (int round = 0; round < kRounds; ++round) {
      s.Signal(SIGTSTP);
      if (gap_us == kAtTheGiveBack) {
        ASSERT_TRUE(SpinUntil([&] { return !Raw(s); }))
            << "round " << round << ": never given back";
      } else {
        timespec from = {};
        clock_gettime(CLOCK_MONOTONIC, &from);
        SpinUntil([&] { return MicrosecondsSince(from) >= gap_us; });
      }
      s.Signal(SIGCONT);
      ASSERT_TRUE(s.WaitFor([&] { return AtAKeyRead(s); }, 5))
          << "SIGCONT "
          << (gap_us == kAtTheGiveBack ? "at the give-back" : std::to_string(gap_us) + " us")
          << " after SIGTSTP, round " << round << ": state " << StateOf(s.pid());
    }
  }
  OrderTheFirstAndQuit(s, dir);
}

// How a continue sent between the terminal given back and the stop went.
enum class TracedContinue { kSent, kNoTrace, kNeverGivenBack };

// Sends SIGTSTP to the program, traced from one system call to the next, and
// SIGCONT the moment it makes its first signal call (a mask, a wait, a kill)
// after a call that changed the terminal's settings left them not `raw`: in
// the gap between the terminal given back and the stop, where a continue is
// the easiest to lose. `why` says what went wrong otherwise; a program never
// seen giving the terminal back within the session's timeout is killed.
TracedContinue ContinueBetweenTheGiveBackAndTheStop(pid_t pid, const std::function<bool()>& raw,
                                                    std::string* why) {
#if defined(__x86_64__)
  if (ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACESYSGOOD) != 0) {
    *why = std::string("no trace: ") + std::strerror(errno);
    return TracedContinue::kNoTrace;
  }
  if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0) {
    *why = std::string("no interrupt: ") + std::strerror(errno);
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    return TracedContinue::kNoTrace;
  }
  const long kSignalCalls[] = {SYS_rt_sigprocmask, SYS_rt_sigtimedwait, SYS_rt_sigsuspend,
                               SYS_kill,           SYS_tgkill,          SYS_tkill};
  timespec from = {};
  clock_gettime(CLOCK_MONOTONIC, &from);
  bool stop_sent = false;
  bool given_back = false;
  for (;;) {
    int status = 0;
    const pid_t seen = waitpid(pid, &status, __WALL | WNOHANG);
    if (seen == 0) {
      if (MicrosecondsSince(from) > static_cast<long>(TerminalSession::kTimeout * 1e6)) {
        kill(pid, SIGKILL);
        *why = "the terminal was never given back for the stop";
        return TracedContinue::kNeverGivenBack;
      }
      usleep(100);
      continue;
    }
    if (seen != pid || !WIFSTOPPED(status)) {
      *why = "the program ended while traced";
      return TracedContinue::kNeverGivenBack;
    }
    int pass_on = 0;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      user_regs_struct regs = {};
      ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
      const bool entry = static_cast<long>(regs.rax) == -ENOSYS;
      const auto call = static_cast<long>(regs.orig_rax);
      if (!entry && call == SYS_ioctl && regs.rsi == TCSETS && !raw()) given_back = true;
      if (entry && given_back &&
          std::find(std::begin(kSignalCalls), std::end(kSignalCalls), call) !=
              std::end(kSignalCalls)) {
        kill(pid, SIGCONT);
        ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        return TracedContinue::kSent;
      }
    } else if (status >> 16 == PTRACE_EVENT_STOP) {
      // The first stop is the one asked for; the stop signal waits blocked.
      if (!stop_sent) kill(pid, SIGTSTP);
      stop_sent = true;
    } else {
      pass_on = WSTOPSIG(status);
    }
    ptrace(PTRACE_SYSCALL, pid, nullptr, pass_on);
  }
#else
  (void)pid;
  (void)raw;
  *why = "traced on x86-64 only";
  return TracedContinue::kNoTrace;
#endif
}

// The continue exactly between the terminal given back and the stop: the
// program goes on at its prompt with its settings, neither stopped for
// good nor waiting for a stop that the continue dropped.
TEST(Surroundings, AContinueBetweenTheGiveBackAndTheStopIsNeverLost) {
  ScratchDir dir;
  dir.Write("offers.lst", kThree);
  TerminalSession s(OnFiles(dir, dir.Path("offers.lst")));
  ASSERT_TRUE(s.WaitForText(kQuestion)) << s.Screen();
  ASSERT_TRUE(s.WaitFor([&] { return AtAKeyRead(s); }));
  std::string why;
  const TracedContinue sent = ContinueBetweenTheGiveBackAndTheStop(
      s.pid(), [&] { return Raw(s); }, &why);
  if (sent == TracedContinue::kNoTrace) GTEST_SKIP() << why;
  ASSERT_EQ(sent, TracedContinue::kSent) << why;
  ASSERT_TRUE(s.WaitFor([&] { return AtAKeyRead(s); }, 5)) << "state " << StateOf(s.pid());
  OrderTheFirstAndQuit(s, dir);
}

// The sync's child refused (a limit on processes): the end does not sync
// in the process itself, where a file system that never answers would hold
// it for good, but reports the lines as not made durable, within its bound.
TEST(Surroundings, ARefusedForkKeepsTheEndsBound) {
  const struct {
    const char* name;
    const char* sync;
    std::function<void(TerminalSession&)> end;  // after the first order
  } kCases[] = {
      {"Q, the sync never answers", "stall", [](TerminalSession& s) { s.Type("q"); }},
      {"Q, the sync would answer", "none", [](TerminalSession& s) { s.Type("q"); }},
      {"SIGTERM, the sync never answers", "stall", [](TerminalSession& s) { s.Signal(SIGTERM); }},
      {"the break, the sync never answers", "stall", [](TerminalSession& s) { s.Type("\x1c"); }},
  };
  for (const auto& c : kCases) {
    ScratchDir dir;
    dir.Write("offers.lst", kThree);
    SessionOptions options = OnFiles(dir, dir.Path("offers.lst"));
    options.argv = WithSyncFilter(c.sync, options.argv, true);
    TerminalSession s(options);
    ASSERT_TRUE(s.WaitForText(kQuestion)) << c.name << "\n" << s.Screen() << s.Errors();
    s.Type("j");
    ASSERT_TRUE(s.WaitForText("B.ZIP")) << c.name;
    ASSERT_TRUE(s.WaitFor([&] { return AtAKeyRead(s); })) << c.name;
    c.end(s);
    ASSERT_TRUE(s.WaitForExit(5)) << c.name << ": no end, in state " << StateOf(s.pid());
    EXPECT_EQ(s.ExitCode(), 160) << c.name;
    EXPECT_EQ(s.Output(), "Runtime error 160 at 0006:0001.\r\n") << c.name;
    EXPECT_EQ(dir.Read("Req.MSG"), std::string(kHeader) + "A.ZIP\r\n") << c.name;
    EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << c.name;
  }
}

// The end has one bound for all its terminal output, 400 ms, whatever the
// screen's size: a 512 x 256 window with TERM=screen, where a screen is
// 131 KB of blanks, behind a terminal that takes nothing. An end that waited
// its bound once for each piece of the screen, or for the screen and then
// for the break's "^C", takes twice that or more, which is what is judged:
// a figure this coarse holds on a loaded machine too.
TEST(Surroundings, TheEndKeepsItsBoundBehindAStalledLargeScreen) {
  const struct {
    const char* name;
    std::function<void(TerminalSession&)> act;
  } kEnds[] = {
      {"Ctrl+\\", [](TerminalSession& s) { s.Type("\x1c"); }},
      {"SIGINT", [](TerminalSession& s) { s.Signal(SIGINT); }},
      {"SIGQUIT", [](TerminalSession& s) { s.Signal(SIGQUIT); }},
      {"SIGTERM", [](TerminalSession& s) { s.Signal(SIGTERM); }},
  };
  constexpr long kTwiceTheBoundUs = 2L * 400'000;
  // Many short entries: the walk's screens, each all but blank, pile up
  // behind the terminal, and the prompt's screen is one of blanks too.
  std::vector<std::string> lines;
  for (int i = 0; i < 60; ++i) {
    for (int j = 0; j < 3; ++j) lines.emplace_back(20, i % 2 == 0 ? '\xdb' : '\xb0');
    lines.push_back("-----");
  }
  lines.push_back("Request:    Z.ZIP");
  lines.push_back("Laenge:     1000");
  for (const auto& end : kEnds) {
    ScratchDir dir;
    dir.Write("offers.lst", CrLfLines(lines));
    SessionOptions options = OnFiles(dir, dir.Path("offers.lst"));
    options.argv.insert(options.argv.begin(), {"/usr/bin/env", "TERM=screen"});
    options.rows = 256;
    options.columns = 512;
    TerminalSession s(options);
    ASSERT_TRUE(WaitUntilHeldByTheTerminal(s)) << end.name;
    timespec from = {};
    clock_gettime(CLOCK_MONOTONIC, &from);
    end.act(s);
    ASSERT_TRUE(s.WaitForExitUnread(5)) << end.name;
    EXPECT_LT(MicrosecondsSince(from), kTwiceTheBoundUs) << end.name;
    EXPECT_EQ(s.ExitCode(), 255) << end.name;
    EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << end.name;
  }
}

// Output stopped by flow control (XOFF from the far end, emulated with
// tcflow) when the program ends: the end gives up what the terminal does not
// take within its bound, the "^C" and the default rendition included, ends
// with the code of the end it is, and leaves the stop as it found it:
// restarting output that someone else stopped is not the program's to do.
// A stopped terminal takes no byte at all, so the end's one bound is all it
// waits; an end that waited for the screen and then for the "^C" took twice.
TEST(Surroundings, OutputStoppedByFlowControlStaysStoppedAtTheEnd) {
  constexpr long kTwiceTheBoundUs = 2L * 400'000;
  const struct {
    const char* name;
    std::function<void(TerminalSession&)> act;
  } kEnds[] = {
      {"Ctrl+\\", [](TerminalSession& s) { s.Type("\x1c"); }},
      {"SIGTERM", [](TerminalSession& s) { s.Signal(SIGTERM); }},
      // The normal end sends its last screen whole, waiting as any writer
      // to the terminal waits; an ending signal then ends the wait.
      {"Q, then SIGTERM",
       [](TerminalSession& s) {
         s.Type("q");
         if (WaitUntilHeldByTheTerminal(s)) s.Signal(SIGTERM);
       }},
  };
  for (const auto& end : kEnds) {
    ScratchDir dir;
    dir.Write("offers.lst", kThree);
    TerminalSession s(OnFiles(dir, dir.Path("offers.lst")));
    ASSERT_TRUE(s.WaitForText(kQuestion)) << end.name << "\n" << s.Screen();
    s.Type("j");
    ASSERT_TRUE(s.WaitForText("B.ZIP")) << end.name;
    ASSERT_TRUE(s.WaitFor([&] { return AtAKeyRead(s); })) << end.name;
    s.StopOutput(true);
    timespec from = {};
    clock_gettime(CLOCK_MONOTONIC, &from);
    end.act(s);
    ASSERT_TRUE(s.WaitForExitUnread(3)) << end.name;
    EXPECT_LT(MicrosecondsSince(from), kTwiceTheBoundUs) << end.name;
    EXPECT_EQ(s.ExitCode(), end.name[0] == 'Q' ? 0 : 255) << end.name;
    EXPECT_EQ(dir.Read("Req.MSG"), std::string(kHeader) + "A.ZIP\r\n") << end.name;
    EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << end.name;
    EXPECT_FALSE(s.TakesOutput()) << end.name << ": the output was started again";
    s.StopOutput(false);
  }
}

}  // namespace
}  // namespace velmarot::testing
