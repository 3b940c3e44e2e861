// SPDX-License-Identifier: MIT
#include "pty_spawn.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmarot::pty {
namespace {

// Opens a pseudo-terminal and starts a child on it with chosen streams, signals and limits.
// OpenPty comes first; Spawn then prepares what needs memory, forks, and keeps the read ends of
// the pipes, while the child goes through ExecChild and never returns. Up to the fork a failure is
// thrown with the text of errno; in the child it can only be an exit code, 126 for a step of the
// set-up and 127 for the exec.
[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// What the child needs, made before the fork: from there to exec only
// async-signal-safe calls.
struct Prepared {
  // The pointers in argv lead into these strings, so they must stay unchanged once it is filled.
  std::vector<std::string> args;
  std::vector<char*> argv;
  sigset_t blocked;
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
};

void SetUpSignals(const ChildSetup& setup, const Prepared& prepared) {
  // An ignored signal stays ignored across exec, so the defaults are restored first. The wanted
  // exceptions come after them, or this loop would undo them.
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) signal(s, SIG_DFL);
  }
  for (int s : setup.ignored_signals) signal(s, SIG_IGN);
  sigprocmask(SIG_SETMASK, &prepared.blocked, nullptr);
}

// The descriptor standard stream `fd` is taken from; -1 for a stream it
// cannot be.
int Source(int fd, Stream stream, int tty, const Prepared& prepared) {
  switch (stream) {
    case Stream::kTerminal:
      return tty;
    case Stream::kNull:
      return fd == 0 ? open("/dev/null", O_RDONLY) : -1;
    case Stream::kPipe:
      return fd == 0 ? -1 : (fd == 1 ? prepared.out : prepared.err)[1];
    case Stream::kClosed:
      return -1;
  }
  return -1;
}

[[noreturn]] void ExecChild(const Pty& pty, const ChildSetup& setup, const Prepared& prepared) {
  BindToProcessor(setup.processor);
  if (setup.reset_signals) SetUpSignals(setup, prepared);
  if (!setup.core_dumps) {
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
  }
  // Only a session leader without a terminal can take one with TIOCSCTTY. When none is asked for,
  // tty stays -1, and a stream meant to be the terminal ends the child with 126.
  setsid();
  int tty = -1;
  if (setup.controlling_terminal) {
    tty = open(pty.slave_path.c_str(), O_RDWR);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(126);
  }
  const Stream streams[3] = {setup.input, setup.output, setup.error};
  for (int fd = 0; fd < 3; ++fd) {
    if (streams[fd] == Stream::kClosed) continue;
    const int source = Source(fd, streams[fd], tty, prepared);
    // The pipe ends are close-on-exec but the copies dup2() makes are not, so only the copies
    // reach the program.
    if (source < 0 || dup2(source, fd) < 0) _exit(126);
    if (streams[fd] == Stream::kNull && source > 2) close(source);
  }
  if (tty > 2) close(tty);
  // Closed only after the last open, which could otherwise land on a freed number from 0 to 2.
  for (int fd = 0; fd < 3; ++fd) {
    if (streams[fd] == Stream::kClosed) close(fd);
  }
  if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) _exit(126);
  if (setup.close_other_descriptors) {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
  }
  if (setup.search_path) {
    execvp(prepared.argv[0], prepared.argv.data());
  } else {
    execv(prepared.argv[0], prepared.argv.data());
  }
  _exit(127);
}

}  // namespace

void BindToProcessor(int cpu) {
  if (cpu < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  sched_setaffinity(0, sizeof one, &one);
}

Pty OpenPty(int rows, int columns) {
  Pty pty;
  pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) {
    Fail("posix_openpt");
  }
  pty.slave_path = ptsname(pty.master);
  winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (ioctl(pty.master, TIOCSWINSZ, &size) != 0) Fail("TIOCSWINSZ");
  // While this end is held open, reads of the master do not fail with EIO just because the child
  // has closed its own.
  pty.slave = open(pty.slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.slave < 0) Fail("open slave");
  SetNonBlocking(pty.master);
  return pty;
}

Child Spawn(const Pty& pty, const ChildSetup& setup) {
  Prepared prepared;
  prepared.args = setup.argv;
  for (std::string& a : prepared.args) prepared.argv.push_back(a.data());
  prepared.argv.push_back(nullptr);
  sigemptyset(&prepared.blocked);
  for (int s : setup.blocked_signals) sigaddset(&prepared.blocked, s);
  if (setup.output == Stream::kPipe && pipe2(prepared.out, O_CLOEXEC) != 0) Fail("pipe");
  if (setup.error == Stream::kPipe && pipe2(prepared.err, O_CLOEXEC) != 0) Fail("pipe");

  Child child;
  child.pid = fork();
  if (child.pid < 0) Fail("fork");
  if (child.pid == 0) ExecChild(pty, setup, prepared);
  for (int* ends : {prepared.out, prepared.err}) {
    // A write end kept here would keep the reader from ever seeing the end of the output. A stream
    // without a pipe has -1 in both places and is passed over.
    if (ends[1] >= 0) close(ends[1]);
    if (ends[0] >= 0) SetNonBlocking(ends[0]);
  }
  child.output = prepared.out[0];
  child.error = prepared.err[0];
  return child;
}

bool ReadsATerminal(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  std::string fd;
  // A sleeping process shows the call's number and then its arguments in hexadecimal: on x86-64 "0
  // 0x3" is a read of descriptor 3, looked up as fd/3. A running one shows a single word, so the
  // second field is missing and the answer is false.
  if (!(in >> number >> fd) || number != std::to_string(SYS_read)) return false;
  char target[256] = {};
  const std::string link =
      "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(std::stol(fd, nullptr, 16));
  if (readlink(link.c_str(), target, sizeof target - 1) <= 0) return false;
  const std::string_view name(target);
  return name == "/dev/tty" || name.rfind("/dev/pts/", 0) == 0;
}

}  // namespace velmarot::pty
