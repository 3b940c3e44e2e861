// SPDX-License-Identifier: MIT
#include "services/process/program_end.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "proc_state.h"
#include "services/process/process_start.h"
#include "test_files.h"

namespace velmarot {
namespace {

constexpr ErrorPlace kSomePlace{0x0001, 0x0001};

TEST(FormatRunErrorReport, ThreeDigitsAndUpperCaseHex) {
  struct Case {
    int number;
    ErrorPlace place;
    const char* report;
  };
  const Case cases[] = {
      {2, {0x0001, 0x0001}, "Runtime error 002 at 0001:0001.\r\n"},
      {101, {0x0002, 0x0005}, "Runtime error 101 at 0002:0005.\r\n"},
      {205, {0x0004, 0x0001}, "Runtime error 205 at 0004:0001.\r\n"},
      {255, {0xABCD, 0xEF09}, "Runtime error 255 at ABCD:EF09.\r\n"},
  };
  for (const auto& c : cases) {
    char out[kReportLength];
    FormatRunErrorReport(c.number, c.place, out);
    EXPECT_EQ(std::string(out, kReportLength), c.report) << c.number;
  }
}

struct Ended {
  int exit_code = -1;     // -1 when killed by a signal
  int signal_number = 0;  // the signal that killed it
  std::string stdout_bytes;
};

// Runs `body` in a child whose standard output is a pipe, read to its end.
Ended RunChild(const std::function<void()>& body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    body();
    _exit(99);
  }
  close(fds[1]);
  Ended ended;
  char buf[256];
  ssize_t got;
  while ((got = read(fds[0], buf, sizeof buf)) > 0)
    ended.stdout_bytes.append(buf, static_cast<std::size_t>(got));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) ended.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ended.signal_number = WTERMSIG(status);
  return ended;
}

void Say(const char* text) {
  (void)!write(STDOUT_FILENO, text, std::char_traits<char>::length(text));
}

// The steps run in their order before the end; a step that lost data makes
// an end without a report of its own report that instead, never silently.
TEST(EndProgram, RunsTheStepsInTheirOrderAndNeverLosesALineSilently) {
  const struct {
    const char* name;
    std::function<void()> end;
    int lost;  // what the second step returns
    int exit_code;
    std::string output;
  } kCases[] = {
      {"normal end", [] { EndProgram(0); }, 0, 0, "[a][b]"},
      {"break", [] { EndProgram(255); }, 0, 255, "[a][b]"},
      {"run error reports after the steps", [] { RunErrorExit(3, kSomePlace); }, 0, 3,
       "[a][b]Runtime error 003 at 0001:0001.\r\n"},
      {"break with a line lost", [] { EndProgram(255); }, 101, 101,
       "[a][b]Runtime error 101 at 0006:0001.\r\n"},
      {"normal end with a line lost", [] { EndProgram(0); }, 101, 101,
       "[a][b]Runtime error 101 at 0006:0001.\r\n"},
      {"a run error keeps its own report", [] { RunErrorExit(3, kSomePlace); }, 101, 3,
       "[a][b]Runtime error 003 at 0001:0001.\r\n"},
  };
  for (const auto& c : kCases) {
    static int lost;
    lost = c.lost;
    const Ended ended = RunChild([&] {
      AddEndStep([](EndRoad) {
        Say("[a]");
        return 0;
      });
      AddEndStep([](EndRoad) {
        Say("[b]");
        return lost;
      });
      c.end();
    });
    EXPECT_EQ(ended.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(ended.stdout_bytes, c.output) << c.name;
  }
}

TEST(EndProgram, AFullListOfStepsEndsLoudly) {
  const Ended ended = RunChild([] {
    for (std::size_t i = 0; i <= kMaxEndSteps; ++i) AddEndStep([](EndRoad) { return 0; });
    _exit(0);
  });
  EXPECT_EQ(ended.exit_code, 70);
}

using harness::SystemCallNow;

bool InAPoll(pid_t pid) {
  const long now = SystemCallNow(pid);
#ifdef SYS_poll
  if (now == SYS_poll) return true;
#endif
  return now == SYS_ppoll;
}

// A child that reports run error 5 to a standard output that takes nothing:
// a pipe of one page, full. `pid` and the pipe's `reader` for the test.
struct HeldReport {
  pid_t pid = -1;
  int reader = -1;
};

// Starts such a child and holds its report in the wait for room: it is seen
// asleep in its poll, stopped there (SIGSTOP, which it can neither block nor
// catch), and seen stopped in that poll. False, with the child gone, when the
// report was over before the stop came: it waits a stall's time at most.
bool StartHeldReport(HeldReport* held) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const std::string fill(4096, 'x');
  if (fcntl(fds[1], F_SETPIPE_SZ, 4096) != 4096 ||
      write(fds[1], fill.data(), fill.size()) != 4096) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    StartProcess();
    RunErrorExit(5, kSomePlace);
  }
  close(fds[1]);
  int status = 0;
  bool waiting = false;
  for (int i = 0; i < 20000 && !waiting && waitpid(pid, &status, WNOHANG) == 0; ++i) {
    waiting = InAPoll(pid);
    if (!waiting) usleep(1000);
  }
  if (waiting && kill(pid, SIGSTOP) == 0 && waitpid(pid, &status, WUNTRACED) == pid &&
      WIFSTOPPED(status) && InAPoll(pid)) {
    *held = {pid, fds[0]};
    return true;
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  close(fds[0]);
  return false;
}

std::string ReadToEnd(int fd) {
  std::string bytes;
  char chunk[256];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

// A report to a standard output that takes nothing waits for room; a signal
// that ends the program gives it up, and the run error's code stays. The
// report's wait is held by a stop, the signal comes during the stop, and
// room is made before the continue: a report that went on waiting after
// the signal would then be written. Without a signal it is.
TEST(RunErrorExit, GivesUpTheReportOnAnEndingSignal) {
  const struct {
    const char* name;
    int signal_number;   // during the stop; 0: none
    const char* output;  // what the report writes once there is room
  } kCases[] = {
      {"no signal", 0, "Runtime error 005 at 0001:0001.\r\n"},
      {"SIGTERM", SIGTERM, ""},
      {"SIGHUP", SIGHUP, ""},
      {"SIGINT, the break", SIGINT, ""},
  };
  for (const auto& c : kCases) {
    HeldReport held;
    // A report over before it was held (a machine too loaded to look within
    // a stall's time) is tried again.
    for (int misses = 0; !StartHeldReport(&held); ++misses) {
      ASSERT_LT(misses, 5) << c.name << ": the report was never held in its wait for room";
    }
    if (c.signal_number != 0) kill(held.pid, c.signal_number);
    std::string room(4096, '\0');
    ASSERT_EQ(read(held.reader, room.data(), room.size()), 4096) << c.name;
    kill(held.pid, SIGCONT);
    int status = 0;
    ASSERT_EQ(waitpid(held.pid, &status, 0), held.pid) << c.name;
    const std::string output = ReadToEnd(held.reader);
    close(held.reader);
    ASSERT_TRUE(WIFEXITED(status)) << c.name << ": ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 5) << c.name << ": the run error's code";
    const char* fault = c.signal_number != 0
                            ? ": the report went on waiting after the signal and was written"
                            : ": the report gave up with no signal to end its wait";
    EXPECT_EQ(output, c.output) << c.name << fault;
  }
}

}  // namespace
}  // namespace velmarot
