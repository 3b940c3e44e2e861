// SPDX-License-Identifier: MIT
#include "services/files/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace velmarot {
namespace {

// A pipe nobody writes to: a blocking read on it waits for ever, unless a
// signal makes it return.
struct QuietPipe {
  QuietPipe() { EXPECT_EQ(pipe(fds), 0); }
  ~QuietPipe() {
    close(fds[0]);
    close(fds[1]);
  }
  bool Blocking() const { return (fcntl(fds[0], F_GETFL) & O_NONBLOCK) == 0; }
  int fds[2] = {-1, -1};
};

// A signal that comes after the last look at the records and before the
// read begins: the read must not wait, or the signal waits for the next key.
TEST(WatchDescriptor, ASignalBeforeTheReadMakesItReturnAtOnce) {
  StartSignals();
  QuietPipe pipe;
  WatchDescriptor(pipe.fds[0]);
  ASSERT_EQ(raise(SIGWINCH), 0);
  char byte = 0;
  alarm(5);  // a read that waits anyway ends the test loudly
  EXPECT_EQ(read(pipe.fds[0], &byte, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  alarm(0);
  EXPECT_TRUE(UnwatchDescriptor());
  EXPECT_FALSE(UnwatchDescriptor()) << "reported once";
  EXPECT_TRUE(TakeResized());
}

TEST(WatchDescriptor, AnUnwatchedDescriptorIsLeftAsItIs) {
  StartSignals();
  QuietPipe pipe;
  WatchDescriptor(pipe.fds[0]);
  EXPECT_FALSE(UnwatchDescriptor());
  ASSERT_EQ(raise(SIGWINCH), 0);
  EXPECT_TRUE(pipe.Blocking());
  EXPECT_FALSE(UnwatchDescriptor());
  EXPECT_TRUE(TakeResized());
}

// A stop signal, and a continue after it or not, in a child of its own, which
// then asks to stop: it stops only when no continue came after the signal,
// and returns with the stop taken once continued.
TEST(StopUntilContinued, StopsOnlyForAStopThatNoContinueFollowed) {
  const struct {
    const char* name;
    bool continue_first;
    bool stops;
  } kCases[] = {
      {"a stop alone stops", false, true},
      {"a continue after the stop voids it", true, false},
  };
  for (const auto& c : kCases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0) << c.name;
    if (child == 0) {
      StartSignals();
      raise(SIGTSTP);
      if (c.continue_first) raise(SIGCONT);
      StopUntilContinued();
      _exit(StopPending() ? 2 : 0);
    }
    int status = 0;
    // A child that stops for good is continued after five seconds, so that
    // the case fails instead of hanging.
    bool seen = false;
    for (int i = 0; i < 500 && !seen; ++i) {
      seen = waitpid(child, &status, WNOHANG | WUNTRACED) == child;
      if (!seen) usleep(10 * 1000);
    }
    const bool stopped = seen && WIFSTOPPED(status);
    EXPECT_EQ(stopped, c.stops) << c.name;
    if (!seen || stopped) {
      kill(child, SIGCONT);
      ASSERT_EQ(waitpid(child, &status, 0), child) << c.name;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << " " << status;
  }
}

}  // namespace
}  // namespace velmarot
