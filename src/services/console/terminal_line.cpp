// SPDX-License-Identifier: MIT
#include "services/console/terminal_line.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "services/process/signals.h"

namespace velmarot {

// A failed tcgetpgrp gives -1, which matches no group, so this and InBackground can both be false.
bool InForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

bool InBackground(int fd) {
  const pid_t front = tcgetpgrp(fd);
  return front > 0 && front != getpgrp();
}

bool HungUp(int fd) {
  // No events are requested: poll reports these three conditions unasked.
  pollfd look = {fd, 0, 0};
  return poll(&look, 1, 0) > 0 && (look.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int PollWakingOnSignals(int fd, short events, int timeout_ms, short* revents) {
  pollfd fds[2] = {{fd, events, 0}, {WakeUpDescriptor(), POLLIN, 0}};
  const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
  const int ready = poll(fds, count, timeout_ms);
  // Left undrained, it would end the next poll at once. A wake-up alone still returns 1, with
  // `revents` 0.
  if (ready > 0 && count == 2 && fds[1].revents != 0) DrainWakeUps();
  *revents = ready > 0 ? fds[0].revents : 0;
  return ready;
}

ssize_t ReadWakingOnSignals(int fd, void* bytes, std::size_t count, bool (*due)(), bool tick,
                            int* error) {
  WatchDescriptor(fd);
  ssize_t n = -1;
  *error = EINTR;
  // Watching begins before this look, so that a signal landing between it and the read still
  // counts.
  if (!due()) {
    if (tick) {
      const WaitTick ticking;
      // errno is copied before the tick's destructor or the fcntl below can change it.
      n = read(fd, bytes, count);
      *error = errno;
    } else {
      // Nothing to arm and disarm around the program's most common wait.
      n = read(fd, bytes, count);
      *error = errno;
    }
  }
  // Later reads must block again.
  if (UnwatchDescriptor()) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return n;
}

}  // namespace velmarot
