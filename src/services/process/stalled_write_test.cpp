// SPDX-License-Identifier: MIT
#include "services/process/stalled_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "sync_filter.h"
#include "test_files.h"

namespace velmarot {
namespace {

// A pipe whose reader takes nothing, filled to the brim.
struct FullPipe {
  FullPipe() {
    EXPECT_EQ(pipe2(fds, O_NONBLOCK), 0);
    const char block[4096] = {};
    while (write(fds[1], block, sizeof block) > 0) {
    }
    while (write(fds[1], block, 1) > 0) {
    }
  }
  ~FullPipe() {
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

// One deadline, however the reader behaves: a reader that takes nothing
// gives EAGAIN with nothing written, and so does a deadline already past,
// where the bytes are offered once; a reader with room takes them all.
TEST(WriteBefore, GivesUpAtItsDeadline) {
  const struct {
    const char* name;
    bool full;
    long deadline_from_now_ms;
    std::size_t written;
    int error;
  } kCases[] = {
      {"a reader that takes nothing", true, 50, 0, EAGAIN},
      {"a deadline already past", true, -1000, 0, EAGAIN},
      {"a reader with room, the deadline past", false, -1000, 5, 0},
  };
  for (const auto& c : kCases) {
    FullPipe full;
    int room[2];
    ASSERT_EQ(pipe2(room, O_NONBLOCK), 0) << c.name;
    const int fd = c.full ? full.fds[1] : room[1];
    const WriteOutcome outcome =
        WriteBefore(fd, "bytes", 5, MonotonicMs() + c.deadline_from_now_ms);
    EXPECT_EQ(outcome.written, c.written) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
    close(room[0]);
    close(room[1]);
  }
}

// Every new process refused, as at a limit on processes: the sync is not
// made in the process itself (where nothing could bound it) but reported as
// not finished in time, within its bound. Run in a child of its own, whose
// filter goes with it.
TEST(SyncWithin, WithoutAChildTheSyncIsNotMade) {
  testing::ScratchDir dir;
  const std::string path = dir.Write("data", "line\r\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // fdatasync itself fails with EIO here: made in the process, it would
    // give EIO, not EAGAIN.
    if (!harness::FilterSyncsAndForks(harness::SyncAnswer::kFail, true)) _exit(3);
    const int fd = open(path.c_str(), O_WRONLY);
    _exit(SyncWithin(fd, 100) == EAGAIN ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 3) << "no filter to be had";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the sync was made, or failed otherwise";
}

}  // namespace
}  // namespace velmarot
