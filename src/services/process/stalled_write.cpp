// SPDX-License-Identifier: MIT
#include "services/process/stalled_write.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace velmarot {
namespace {

int SyncResult(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return EIO;
}

// A child for the sync, asked for again while a refusal lasts (a limit on
// processes that another process may free) and the time allows; -1 then.
pid_t ForkBefore(long give_up) {
  for (;;) {
    const pid_t child = fork();
    if (child >= 0 || MonotonicMs() >= give_up) return child;
    const timespec pause = {0, 5 * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

long MonotonicMs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

int SyncWithin(int fd, int stall_ms) {
  const long give_up = MonotonicMs() + stall_ms;
  // A sync made here could hold the end for as long as the file system
  // takes, in a wait no signal ends: without a child there is none.
  const pid_t child = ForkBefore(give_up);
  if (child < 0) return EAGAIN;
  if (child == 0) _exit(fdatasync(fd) == 0 ? 0 : errno & 0xFF);
  int status = 0;
  // A process descriptor to wait on; without one, a look every millisecond.
  const int watch = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  for (;;) {
    if (waitpid(child, &status, WNOHANG) == child) break;
    const long left = give_up - MonotonicMs();
    if (left <= 0) {
      kill(child, SIGKILL);
      if (watch >= 0) close(watch);
      return EAGAIN;
    }
    if (watch >= 0) {
      pollfd done = {watch, POLLIN, 0};
      poll(&done, 1, static_cast<int>(left));
    } else {
      const timespec step = {0, 1000000L};
      nanosleep(&step, nullptr);
    }
  }
  if (watch >= 0) close(watch);
  return SyncResult(status);
}

namespace {

// The write of both bounds: until `deadline_ms`, which moves to `stall_ms`
// past each progress when `stall_ms` is not negative.
WriteOutcome WriteUntil(int fd, const char* bytes, std::size_t count, long deadline_ms,
                        int stall_ms) {
  WriteOutcome outcome;
  while (outcome.written < count) {
    const ssize_t n = write(fd, bytes + outcome.written, count - outcome.written);
    if (n > 0) {
      outcome.written += static_cast<std::size_t>(n);
      if (stall_ms >= 0) deadline_ms = MonotonicMs() + stall_ms;
      continue;
    }
    if (n == 0) return outcome;
    if (errno != EINTR && errno != EAGAIN) {
      outcome.error = errno;
      return outcome;
    }
    const long left = deadline_ms - MonotonicMs();
    if (left <= 0) {
      outcome.error = EAGAIN;
      return outcome;
    }
    pollfd ready = {fd, POLLOUT, 0};
    poll(&ready, 1, static_cast<int>(left));
  }
  return outcome;
}

}  // namespace

WriteOutcome WriteWithin(int fd, const char* bytes, std::size_t count, int stall_ms) {
  return WriteUntil(fd, bytes, count, MonotonicMs() + stall_ms, stall_ms);
}

WriteOutcome WriteBefore(int fd, const char* bytes, std::size_t count, long deadline_ms) {
  return WriteUntil(fd, bytes, count, deadline_ms, -1);
}

}  // namespace velmarot
