// SPDX-License-Identifier: MIT
// The looks at /proc on children held in known states: asleep in a read
// of a terminal, in a write to a full pipe, stopped, ended.
#include "proc_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "pty_session.h"
#include "pty_spawn.h"

namespace velmarot::harness {
namespace {

// A child running `body`, killed and reaped with the test.
class Child {
 public:
  // The body runs in a forked copy of the test process, so it must not return into the test; _exit
  // also keeps the copy from running the parent's exit handlers.
  explicit Child(const std::function<void()>& body) : pid_(fork()) {
    if (pid_ == 0) {
      body();
      _exit(0);
    }
  }
  // SIGKILL ends a stopped or sleeping child too, so the wait in Reap is short. Reaping leaves no
  // zombie behind, which ChildrenOf(getpid()) would list in another test.
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Reap();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  void Reap() {
    int status = 0;
    waitpid(pid_, &status, 0);
    // From here on the pid may belong to another process, so the destructor must not signal it.
    reaped_ = true;
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

// Looks every millisecond for ten seconds at most.
bool Eventually(const std::function<bool()>& seen) {
  for (int i = 0; i < 10000; ++i) {
    if (seen()) return true;
    usleep(1000);
  }
  return false;
}

TEST(ProcState, SeesAReadOfATerminal) {
  const pty::Pty terminal = pty::OpenPty(25, 80);
  // Nothing is ever typed, so the child stays asleep in its read. It inherits the slave under the
  // same number, which lets the test compare descriptors.
  Child child([&] {
    char byte = 0;
    while (read(terminal.slave, &byte, 1) >= 0) {
    }
  });
  ASSERT_GT(child.pid(), 0);
  ASSERT_TRUE(Eventually([&] { return ReadsATerminal(child.pid()); }));
  const SystemCall call = SystemCallOf(child.pid());
  EXPECT_EQ(call.number, SYS_read);
  EXPECT_EQ(call.descriptor, static_cast<unsigned long>(terminal.slave));
  EXPECT_EQ(DescriptorTarget(child.pid(), call.descriptor), terminal.slave_path);
  EXPECT_FALSE(WaitsToWrite(child.pid()));
  // The search starts at the test process, which is not reading a terminal itself, and so has to
  // go down to the child.
  EXPECT_TRUE(SomeReadsATerminal(getpid())) << "the child is ours";
  EXPECT_EQ(ChildrenOf(getpid()), std::vector<pid_t>{child.pid()});
  // The child keeps its own copies of both ends, so this does not wake it; its destructor ends it.
  close(terminal.master);
  close(terminal.slave);
}

TEST(ProcState, SeesAWriteThatWaitsForRoom) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Nobody reads the pipe, so the child fills it and then sleeps in write. It also holds a copy of
  // the read end, so closing the parent's ends below brings it no SIGPIPE.
  Child child([&] {
    const char block[4096] = {};
    while (write(fds[1], block, sizeof block) > 0) {
    }
  });
  ASSERT_TRUE(Eventually([&] { return WaitsToWrite(child.pid()); }));
  bool in_write = false;
  const std::string target = WriteTarget(child.pid(), &in_write);
  EXPECT_TRUE(in_write);
  // /proc shows a pipe as "pipe:[INODE]"; the inode differs from run to run, so only the beginning
  // is compared.
  EXPECT_EQ(target.rfind("pipe:[", 0), 0u) << target;
  EXPECT_FALSE(ReadsATerminal(child.pid()));
  close(fds[0]);
  close(fds[1]);
}

TEST(ProcState, FollowsAChildFromStopToGone) {
  Child child([] {
    for (;;) pause();
  });
  ASSERT_TRUE(Eventually([&] { return StateOf(child.pid()) == 'S'; }));
  EXPECT_GE(WaitsSoFar(child.pid()), 0);
  EXPECT_GE(ReadCallsDone(child.pid()), 0);
  // SIGSTOP cannot be caught or ignored, but it takes effect some time after kill returns, hence
  // the repeated looks.
  kill(child.pid(), SIGSTOP);
  EXPECT_TRUE(Eventually([&] { return StateOf(child.pid()) == 'T'; }));
  EXPECT_FALSE(HasEnded(child.pid()));
  kill(child.pid(), SIGKILL);
  // The child stays in state 'Z' until its parent waits for it, so this look cannot come too late.
  EXPECT_TRUE(Eventually([&] { return StateOf(child.pid()) == 'Z'; }));
  EXPECT_TRUE(HasEnded(child.pid()));
  const pid_t pid = child.pid();
  // Reaping removes the child's /proc folder, so each look below must give its answer for a
  // process that is gone.
  child.Reap();
  EXPECT_EQ(StateOf(pid), '\0');
  EXPECT_TRUE(HasEnded(pid));
  EXPECT_EQ(SystemCallNow(pid), -1);
  EXPECT_EQ(WaitsSoFar(pid), -1);
  EXPECT_TRUE(ChildrenOf(pid).empty());
}

// The reads are counted as the process finishes them.
TEST(ProcState, CountsFinishedReads) {
  const long before = ReadCallsDone(getpid());
  ASSERT_GE(before, 0);
  const int fd = open("/dev/zero", O_RDONLY | O_CLOEXEC);
  char byte = 0;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(read(fd, &byte, 1), 1);
  close(fd);
  // At least three, not exactly three: ReadCallsDone reads /proc itself, and its own reads are
  // counted as well.
  EXPECT_GE(ReadCallsDone(getpid()), before + 3);
}

}  // namespace
}  // namespace velmarot::harness
