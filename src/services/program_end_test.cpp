/*
 * Checks the report's bytes directly and the two ways of ending by really ending a process. Since
 * those calls never return, each runs in a forked child, whose standard output is collected
 * through a pipe and whose exit code is read from its wait status. What the child left in a file
 * is then checked from the parent.
 */
#include "services/program_end.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "services/line_file.h"

namespace velmarot {
namespace {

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
    // The report has no terminating NUL, so the string is built from its fixed length.
    EXPECT_EQ(std::string(out, kReportLength), c.report) << c.number;
  }
}

struct Ended {
  int exit_code = -1;
  std::string stdout_bytes;
};

// Runs `body` in a child whose standard output is a pipe.
Ended RunChild(const std::function<void()>& body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    body();
    // Reached only if the body returns; 99 is none of the expected codes.
    _exit(99);
  }
  // The parent's copy of the write end must go first, or the read loop would never see the end of
  // the data.
  close(fds[1]);
  Ended ended;
  char buf[256];
  ssize_t got;
  // Reads to the end before waiting, so a child blocked on a full pipe cannot hang the test.
  while ((got = read(fds[0], buf, sizeof buf)) > 0)
    ended.stdout_bytes.append(buf, static_cast<std::size_t>(got));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ended.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ended;
}

TEST(EndProgram, EndsWithTheCodeAndNoReport) {
  for (int code : {0, 255}) {
    const Ended ended = RunChild([code] { EndProgram(code); });
    EXPECT_EQ(ended.exit_code, code);
    EXPECT_EQ(ended.stdout_bytes, "");
  }
}

TEST(RunErrorExit, ReportsOnStandardOutputAfterTheConsoleEnd) {
  const Ended ended = RunChild([] {
    // Set in the child's memory alone, so the hook does not reach other tests.
    SetConsoleEndHook([] { (void)!write(STDOUT_FILENO, "[console]", 9); });
    RunErrorExit(3, place::kOpenList);
  });
  EXPECT_EQ(ended.exit_code, 3);
  EXPECT_EQ(ended.stdout_bytes, "[console]Runtime error 003 at 0001:0001.\r\n");
}

TEST(RunErrorExit, HandsOnWhatWaitsInWriteFiles) {
  char pattern[] = "/tmp/programend.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/Req.MSG";
  for (int code : {205, 255}) {
    const Ended ended = RunChild([&] {
      static LineFile file;
      if (file.TryOpenWrite(path) != 0) _exit(98);
      // These nine bytes do not fill the 128-byte buffer, so they reach the file only through the
      // end sequence.
      file.TryWriteLine("ordered");
      // Code 255 takes the road without a report and 205 the one with it; both must hand on the
      // line.
      if (code == 255) EndProgram(code);
      RunErrorExit(code, place::kAddTotal);
    });
    EXPECT_EQ(ended.exit_code, code);
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str(), "ordered\r\n") << "exit " << code;
  }
  std::system((std::string("rm -rf ") + pattern).c_str());
}

}  // namespace
}  // namespace velmarot
