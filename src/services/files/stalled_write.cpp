// SPDX-License-Identifier: MIT
#include "services/files/stalled_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace velmarot {
namespace {

long NowMs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

}  // namespace

WriteOutcome WriteWithin(int fd, const char* bytes, std::size_t count, int stall_ms) {
  WriteOutcome outcome;
  long last_progress = NowMs();
  while (outcome.written < count) {
    const ssize_t n = write(fd, bytes + outcome.written, count - outcome.written);
    if (n > 0) {
      outcome.written += static_cast<std::size_t>(n);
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
    poll(&ready, 1, static_cast<int>(left));
  }
  return outcome;
}

}  // namespace velmarot
