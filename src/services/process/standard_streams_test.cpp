// SPDX-License-Identifier: MIT
#include "services/process/standard_streams.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace velmarot {
namespace {

std::string Target(int fd) {
  char target[256];
  const ssize_t n =
      readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
}

// Each standard descriptor closed at the start stands on /dev/null after
// it, and is remembered as closed; one that was open stays as it was. Run in
// a child of its own, which closes them.
TEST(SecureStandardStreams, AClosedOneStandsOnDevNull) {
  const struct {
    const char* name;
    bool closed[3];
  } kCases[] = {
      {"the input", {true, false, false}},
      {"the output", {false, true, false}},
      {"all three", {true, true, true}},
  };
  for (const auto& c : kCases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0) << c.name;
    if (child == 0) {
      std::string before[3];
      for (int fd = 0; fd < 3; ++fd) {
        before[fd] = Target(fd);
        if (c.closed[fd]) close(fd);
      }
      SecureStandardStreams();
      int wrong = 0;
      for (int fd = 0; fd < 3; ++fd) {
        const std::string expected = c.closed[fd] ? "/dev/null" : before[fd];
        if (Target(fd) != expected || StandardStreamWasClosed(fd) != c.closed[fd]) {
          wrong |= 1 << fd;
        }
      }
      _exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child) << c.name;
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.name << ": wrong descriptors (bits)";
  }
}

}  // namespace
}  // namespace velmarot
