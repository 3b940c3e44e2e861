// SPDX-License-Identifier: MIT
#include "services/process/signals.h"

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

struct StopCase {
  const char* name;
  bool continue_first;
  bool orphaned;
  bool stops;
  StopOutcome outcome;
};

// In the child: the case's stop, and its continue, then the stop asked for;
// exits 0 when the outcome is the case's.
[[noreturn]] void StopAsTheCaseSays(const StopCase& c) {
  if (c.orphaned ? setsid() < 0 : setpgid(0, 0) != 0) _exit(3);
  StartSignals();
  raise(SIGTSTP);
  if (!NoticeHeldStop()) _exit(4);
  if (c.continue_first) raise(SIGCONT);
  const StopOutcome outcome = StopUntilContinued();
  _exit(StopPending() ? 2 : outcome == c.outcome ? 0 : 5);
}

// The child's status once it stopped or ended; a child that stops is
// continued (after five seconds a child that did neither is, too, so that
// the case fails instead of hanging) and waited for to its end.
int StatusOf(pid_t child, bool* stopped) {
  int status = 0;
  bool seen = false;
  for (int i = 0; i < 500 && !seen; ++i) {
    seen = waitpid(child, &status, WNOHANG | WUNTRACED) == child;
    if (!seen) usleep(10 * 1000);
  }
  *stopped = seen && WIFSTOPPED(status);
  if (!seen || *stopped) {
    kill(child, SIGCONT);
    waitpid(child, &status, 0);
  }
  return status;
}

// A stop signal, and a continue after it or not, in a child of its own, which
// then asks to stop: it stops only when no continue came after the signal
// and its group is one a shell could continue (a group of its own beside
// ours); in a session of its own the group is orphaned and the stop dropped.
TEST(StopUntilContinued, StopsOnlyForAStopThatNoContinueFollowed) {
  const StopCase kCases[] = {
      {"a stop alone stops", false, false, true, StopOutcome::kContinued},
      {"a continue after the stop voids it", true, false, false, StopOutcome::kContinued},
      {"an orphaned group's stop is dropped", false, true, false, StopOutcome::kDropped},
  };
  for (const auto& c : kCases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0) << c.name;
    if (child == 0) StopAsTheCaseSays(c);
    bool stopped = false;
    const int status = StatusOf(child, &stopped);
    EXPECT_EQ(stopped, c.stops) << c.name;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << " " << status;
  }
}

}  // namespace
}  // namespace velmarot
