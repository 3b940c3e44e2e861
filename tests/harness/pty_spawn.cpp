// SPDX-License-Identifier: MIT
#include "pty_spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace velmarot::pty {
namespace {

[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// What the child needs, made before the fork: from there to exec only
// async-signal-safe calls.
struct Prepared {
  std::vector<std::string> args;
  std::vector<char*> argv;
  sigset_t blocked;
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
};

void SetUpSignals(const ChildSetup& setup, const Prepared& prepared) {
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

// A process group none of whose members has a parent in another group of the
// session is orphaned: the system drops job-control stops there, as nobody
// could continue it. A shell is such a parent for its jobs; here a holder in
// a group of its own plays it, with a sleeping member of the program's group
// as its child. The holder is nobody's child of ours (the program's children
// are its own business); it ends when the program does, and the member with
// it. False when they cannot be set up.
[[noreturn]] void HoldTheGroup(pid_t program, int ready) {
  if (setpgid(0, 0) != 0) _exit(1);
  const int watched = static_cast<int>(syscall(SYS_pidfd_open, program, 0));
  const pid_t member = fork();
  if (member < 0) _exit(1);
  if (member == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (setpgid(0, program) != 0) _exit(1);
    const char byte = 0;
    if (write(ready, &byte, 1) != 1) _exit(1);
    for (int fd = 0; fd < 1024; ++fd) close(fd);
    for (;;) pause();
  }
  for (int fd = 0; fd < 1024; ++fd) {
    if (fd != watched) close(fd);
  }
  pollfd gone = {watched, POLLIN, 0};
  while (watched >= 0 ? poll(&gone, 1, -1) <= 0 : kill(program, 0) == 0) {
    if (watched < 0) usleep(100 * 1000);
  }
  kill(member, SIGKILL);
  _exit(0);
}

bool KeepTheGroupInTheSession() {
  const pid_t program = getpid();
  int ready[2];
  if (pipe(ready) != 0) return false;
  const pid_t between = fork();
  if (between < 0) return false;
  if (between == 0) {
    if (fork() == 0) HoldTheGroup(program, ready[1]);
    _exit(0);
  }
  close(ready[1]);
  int status = 0;
  waitpid(between, &status, 0);
  char byte = 1;
  const bool joined = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  return joined;
}

[[noreturn]] void ExecChild(const Pty& pty, const ChildSetup& setup, const Prepared& prepared) {
  BindToProcessor(setup.processor);
  if (setup.reset_signals) SetUpSignals(setup, prepared);
  if (!setup.core_dumps) {
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
  }
  setsid();
  int tty = -1;
  if (setup.controlling_terminal) {
    tty = open(pty.slave_path.c_str(), O_RDWR);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(126);
    if (setup.job_of_a_shell && !KeepTheGroupInTheSession()) _exit(126);
  }
  const Stream streams[3] = {setup.input, setup.output, setup.error};
  for (int fd = 0; fd < 3; ++fd) {
    if (streams[fd] == Stream::kClosed) continue;
    const int source = Source(fd, streams[fd], tty, prepared);
    if (source < 0 || dup2(source, fd) < 0) _exit(126);
    if (streams[fd] == Stream::kNull && source > 2) close(source);
  }
  if (tty > 2) close(tty);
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
    if (ends[1] >= 0) close(ends[1]);
    if (ends[0] >= 0) SetNonBlocking(ends[0]);
  }
  child.output = prepared.out[0];
  child.error = prepared.err[0];
  return child;
}

}  // namespace velmarot::pty
