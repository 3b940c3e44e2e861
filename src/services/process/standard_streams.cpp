// SPDX-License-Identifier: MIT
#include "services/process/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velmarot {
namespace {

bool g_closed[3] = {false, false, false};

}  // namespace

void SecureStandardStreams() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    g_closed[fd] = true;
    // The lowest free number is taken: this one, since those below exist.
    const int null = open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_NOCTTY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

bool StandardStreamWasClosed(int fd) { return fd >= 0 && fd < 3 && g_closed[fd]; }

}  // namespace velmarot
