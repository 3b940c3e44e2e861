// SPDX-License-Identifier: MIT
#include "services/files/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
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

}  // namespace
}  // namespace velmarot
