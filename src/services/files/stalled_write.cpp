// SPDX-License-Identifier: MIT
#include "services/files/stalled_write.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace velmarot {
namespace {

// Counts from a monotonic clock, so setting the system time neither shortens nor stretches a wait;
// only differences between two calls mean anything.
long NowMs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// A child that a signal ended left no errno in its exit status, so it counts as EIO.
int SyncResult(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return EIO;
}

}  // namespace

int SyncWithin(int fd, int stall_ms) {
  const pid_t child = fork();
  if (child < 0) return fdatasync(fd) == 0 ? 0 : errno;
  // _exit leaves out the exit handlers and stdio buffers inherited from the parent, which would
  // otherwise run or be flushed twice.
  if (child == 0) _exit(fdatasync(fd) == 0 ? 0 : errno & 0xFF);
  const long give_up = NowMs() + stall_ms;
  int status = 0;
  // A process descriptor to wait on; without one, a look every millisecond.
  const int watch = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  for (;;) {
    // Looked at before the clock, so a child that finished right at the deadline still gives its
    // real result.
    if (waitpid(child, &status, WNOHANG) == child) break;
    const long left = give_up - NowMs();
    if (left <= 0) {
      // No waitpid follows the kill, as a child stuck in the file system could hold it past the
      // limit.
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

WriteOutcome WriteWithin(int fd, const char* bytes, std::size_t count, int stall_ms) {
  WriteOutcome outcome;
  long last_progress = NowMs();
  while (outcome.written < count) {
    const ssize_t n = write(fd, bytes + outcome.written, count - outcome.written);
    if (n > 0) {
      outcome.written += static_cast<std::size_t>(n);
      // Each progress restarts the limit: with 400 ms, a reader that takes bytes every 300 ms
      // never counts as stalled.
      last_progress = NowMs();
      continue;
    }
    if (n == 0) return outcome;
    if (errno != EINTR && errno != EAGAIN) {
      outcome.error = errno;
      return outcome;
    }
    const long left = stall_ms - (NowMs() - last_progress);
    if (left <= 0) {
      outcome.error = EAGAIN;
      return outcome;
    }
    pollfd ready = {fd, POLLOUT, 0};
    // The result is not needed: the next write shows whether there is room, and the time left is
    // worked out anew.
    poll(&ready, 1, static_cast<int>(left));
  }
  return outcome;
}

}  // namespace velmarot
