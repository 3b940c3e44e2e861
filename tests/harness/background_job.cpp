// SPDX-License-Identifier: MIT
#include "background_job.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace velmarot::harness {
namespace {

// What a child that cannot play its part exits with; nobody waits for it.
constexpr int kRefused = 125;

// A group none of whose members has a parent in another group of the
// session is orphaned, and the system answers its background reads and
// writes with EIO instead of stopping it. A shell is such a parent; here a
// member of the job's group whose parent is the holder plays its part,
// asleep until the holder ends.
bool KeepTheJobsGroupInTheSession(pid_t job) {
  const pid_t member = fork();
  if (member < 0) return false;
  if (member > 0) return setpgid(member, job) == 0 || errno == EACCES;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (setpgid(0, job) != 0) _exit(kRefused);
  for (int fd = 0; fd < 1024; ++fd) close(fd);
  for (;;) pause();
}

// The shell's part: holds the foreground until told to give it to the job.
[[noreturn]] void HoldTheFront(int tty, pid_t job, int ready) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  sigset_t wanted;
  sigemptyset(&wanted);
  sigaddset(&wanted, SIGUSR1);
  sigprocmask(SIG_BLOCK, &wanted, nullptr);
  // A group in the background may change the foreground only with SIGTTOU
  // out of the way, as a shell has it.
  signal(SIGTTOU, SIG_IGN);
  if (setpgid(0, 0) != 0 || tcsetpgrp(tty, getpgrp()) != 0) _exit(kRefused);
  if (!KeepTheJobsGroupInTheSession(job)) _exit(kRefused);
  const char byte = 0;
  if (write(ready, &byte, 1) != 1) _exit(kRefused);
  close(ready);
  int got = 0;
  sigwait(&wanted, &got);
  tcsetpgrp(tty, job);
  kill(-job, SIGCONT);
  _exit(0);
}

}  // namespace

bool BecomeBackgroundJob(int tty) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return false;
  const pid_t job = getpgrp();
  const pid_t holder = fork();
  if (holder < 0) return false;
  if (holder == 0) {
    close(ready[0]);
    HoldTheFront(tty, job, ready[1]);
  }
  close(ready[1]);
  char byte = 0;
  const ssize_t n = read(ready[0], &byte, 1);
  close(ready[0]);
  // Nothing came: the holder could not take the front, and has ended.
  if (n == 0) errno = ECHILD;
  return n == 1;
}

}  // namespace velmarot::harness
