// SPDX-License-Identifier: MIT
#include "services/files/program_end.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "services/files/line_file.h"
#include "services/files/signals.h"
#include "test_files.h"

namespace velmarot {
namespace {

// Checks the bytes of the run-error report and then the end of the process, by letting child
// processes really end. RunChild forks, runs a body with its standard output on a pipe, and
// returns the exit code or signal together with the bytes written. End steps are registered and
// the end is started only inside a child, because the list of steps belongs to the process and the
// end does not return; the parent's list stays empty for the next case. The last test forks by
// itself, since it must watch and signal the child while it runs.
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
  // The report has no closing NUL, so the string is built with its length: 14 + 3 + 4 + 9 + 3 = 33
  // characters.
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
    // Code 99 marks a body that returned. _exit keeps the forked copy from running the test
    // program's own exit handlers.
    _exit(99);
  }
  // While the parent holds a write end, the read below would never see the end of the data.
  close(fds[1]);
  Ended ended;
  char buf[256];
  ssize_t got;
  // Read before waiting: a child that fills the pipe could not end while the parent sat in
  // waitpid.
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
  // A lost line replaces the code only where the end has no report: 255 with 101 lost exits with
  // 101 and names 0006:0001, while run error 3 with the same loss keeps 3 and its own place.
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
    // Static, because a step is a plain function pointer and its lambda cannot capture. It is set
    // before the fork, so the child's copy holds the case's value.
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
    // One registration more than the list holds: the fifth call ends the process, and the _exit(0)
    // below is reached only if it did not.
    for (std::size_t i = 0; i <= kMaxEndSteps; ++i) AddEndStep([](EndRoad) { return 0; });
    _exit(0);
  });
  EXPECT_EQ(ended.exit_code, 70);
}

TEST(EndProgram, HandsOnWhatWaitsInWriteFiles) {
  const testing::ScratchDir dir;
  const std::string path = dir.Path("Req.MSG");
  for (int code : {205, 255}) {
    const Ended ended = RunChild([&] {
      // Starts the layer whose end step hands on the buffer. "ordered" with CR LF is 9 bytes, far
      // below a full buffer of 128, so without that step the file would stay empty.
      StartFileLayer();
      static LineFile file;
      if (file.TryOpenWrite(path) != 0) _exit(98);
      file.TryWriteLine("ordered");
      if (code == 255) EndProgram(code);
      RunErrorExit(code, kSomePlace);
    });
    EXPECT_EQ(ended.exit_code, code);
    EXPECT_EQ(dir.Read("Req.MSG"), "ordered\r\n") << "exit " << code;
  }
}

// A fault hands on the written lines and then dies by the same signal.
TEST(EndProgram, AFaultSignalRunsTheStepsAndDiesByIt) {
  const testing::ScratchDir dir;
  const std::string path = dir.Path("Req.MSG");
  for (int signal_number : {SIGSEGV, SIGABRT, SIGFPE, SIGXCPU}) {
    const Ended ended = RunChild([&] {
      StartFileLayer();
      AddEndStep([](EndRoad road) {
        Say(road == EndRoad::kFaultSignal ? "[fault]" : "[ordinary]");
        return 0;
      });
      static LineFile file;
      if (file.TryOpenWrite(path) != 0) _exit(98);
      file.TryWriteLine("ordered");
      // The signal is sent, not caused by an instruction, so returning from the handler would not
      // repeat it; the handler has to raise it again. Code 97 would show that the process
      // survived.
      kill(getpid(), signal_number);
      _exit(97);
    });
    EXPECT_EQ(ended.signal_number, signal_number) << strsignal(signal_number);
    // Exactly one "[fault]" shows that the steps ran once, and on the fault road.
    EXPECT_EQ(ended.stdout_bytes, "[fault]") << strsignal(signal_number);
    EXPECT_EQ(dir.Read("Req.MSG"), "ordered\r\n") << strsignal(signal_number);
  }
}

// A report to a standard output that takes nothing gives up on an ending
// signal and keeps the run error's code.
TEST(RunErrorExit, GivesUpTheReportOnAnEndingSignal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The pipe is shrunk to 4096 bytes and filled, so the report finds no room at all.
  ASSERT_EQ(fcntl(fds[1], F_SETPIPE_SZ, 4096), 4096);
  const std::string fill(4096, 'x');
  ASSERT_EQ(write(fds[1], fill.data(), fill.size()), 4096);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    StartFileLayer();
    RunErrorExit(5, kSomePlace);
  }
  close(fds[1]);
  // Gives the child time to reach its wait for room. The pause must stay shorter than the stall
  // time kEndStallMs, after which the report is given up without a signal.
  usleep(200 * 1000);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the report did not block";
  // SIGTERM interrupts the child's poll; the pending end makes the report return, and the code
  // stays 5.
  kill(pid, SIGTERM);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  close(fds[0]);
}

}  // namespace
}  // namespace velmarot
