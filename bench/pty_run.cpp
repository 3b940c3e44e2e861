#include "pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace velmarot::bench {

PtyRun RunOnPty(const std::vector<std::string>& args, const std::string& keys) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::exit(2);
  winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);
  const std::string slave = ptsname(master);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int tty = open(slave.c_str(), O_RDWR);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(126);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    if (tty > 2) close(tty);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  // Keys typed before the program has made the terminal raw would be
  // echoed; wait for its first output.
  bool raw = keys.empty();
  std::size_t typed = 0;
  static char buffer[1 << 16];
  PtyRun run;
  for (;;) {
    pollfd fds = {master, POLLIN, 0};
    if (raw && typed < keys.size()) fds.events |= POLLOUT;
    if (poll(&fds, 1, -1) < 0) {
      if (errno == EINTR) continue;
      std::exit(2);
    }
    if ((fds.revents & POLLOUT) != 0) {
      const ssize_t n = write(master, keys.data() + typed, keys.size() - typed);
      if (n > 0) typed += static_cast<std::size_t>(n);
    }
    if ((fds.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        run.bytes += n;
        raw = true;
      } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        continue;
      } else {
        break;  // EIO: every slave descriptor is closed
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s ended with status %d\n", args[0].c_str(), status);
    std::exit(1);
  }
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace velmarot::bench
