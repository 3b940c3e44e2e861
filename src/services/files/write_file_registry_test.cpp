// SPDX-License-Identifier: MIT
#include "services/files/write_file_registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "services/files/line_file.h"
#include "services/process/process_start.h"
#include "services/process/program_end.h"
#include "test_files.h"

namespace velmarot {
namespace {

constexpr ErrorPlace kSomePlace{0x0001, 0x0001};

// In the child of a death test: started as the program starts, with a line
// waiting in the buffer of `path` open for writing. The standard output
// (where a report goes) is /dev/null.
void StartWithALineWaiting(const std::string& path) {
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  StartProcess();
  StartFileLayer();
  static LineFile file;
  if (file.TryOpenWrite(path) != 0) _exit(98);
  file.TryWriteLine("ordered");
}

TEST(EndProgram, HandsOnWhatWaitsInWriteFiles) {
  const testing::ScratchDir dir;
  const std::string path = dir.Path("Req.MSG");
  for (int code : {205, 255}) {
    EXPECT_EXIT(
        {
          StartWithALineWaiting(path);
          if (code == 255) EndProgram(code);
          RunErrorExit(code, kSomePlace);
        },
        ::testing::ExitedWithCode(code), "");
    EXPECT_EQ(dir.Read("Req.MSG"), "ordered\r\n") << "exit " << code;
  }
}

// A fault hands on the written lines and then dies by the same signal. The
// steps say on the standard error which road they ran on.
TEST(EndProgram, AFaultSignalRunsTheStepsAndDiesByIt) {
  const testing::ScratchDir dir;
  const std::string path = dir.Path("Req.MSG");
  for (int signal_number : {SIGSEGV, SIGABRT, SIGFPE, SIGXCPU}) {
    EXPECT_EXIT(
        {
          StartWithALineWaiting(path);
          AddEndStep([](EndRoad road) {
            const char* said = road == EndRoad::kFaultSignal ? "[fault]" : "[ordinary]";
            (void)!write(STDERR_FILENO, said, std::strlen(said));
            return 0;
          });
          kill(getpid(), signal_number);
          _exit(97);
        },
        ::testing::KilledBySignal(signal_number), "^\\[fault\\]$")
        << strsignal(signal_number);
    EXPECT_EQ(dir.Read("Req.MSG"), "ordered\r\n") << strsignal(signal_number);
  }
}

}  // namespace
}  // namespace velmarot
