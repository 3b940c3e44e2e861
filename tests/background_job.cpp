// SPDX-License-Identifier: MIT
// Runs a command as a background job of its controlling terminal, as a
// shell's `COMMAND &` would:
//
//   background_job [--tostop] COMMAND [ARGUMENT...]
//
// A child takes the terminal's foreground in a process group of its own
// (the shell's part), and COMMAND is executed in this process, in its own
// group, now a background one, so that its process id, terminal and signals
// stay as the caller set them. On SIGUSR1 the child does what `fg` does (the
// terminal's foreground to the command's group, then SIGCONT) and ends; it
// also ends when the command does. With --tostop the terminal's TOSTOP is set
// first (`stty tostop`): a background write then stops the writer.
//
// Exit code 125 with one line on the standard error when the job cannot be
// set up.
#include <fcntl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr int kRefused = 125;

[[noreturn]] void Refuse(const char* what) {
  std::fprintf(stderr, "background_job: %s: %s\n", what, std::strerror(errno));
  std::_Exit(kRefused);
}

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

int main(int argc, char** argv) {
  int first = 1;
  const bool tostop = argc > 1 && std::string_view(argv[1]) == "--tostop";
  if (tostop) ++first;
  if (argc <= first) {
    std::fprintf(stderr, "usage: background_job [--tostop] COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) Refuse("/dev/tty");
  if (tostop) {
    termios settings = {};
    if (tcgetattr(tty, &settings) != 0) Refuse("tcgetattr");
    settings.c_lflag |= TOSTOP;
    if (tcsetattr(tty, TCSANOW, &settings) != 0) Refuse("tcsetattr");
  }
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) Refuse("pipe");
  const pid_t job = getpgrp();
  const pid_t holder = fork();
  if (holder < 0) Refuse("fork");
  if (holder == 0) {
    close(ready[0]);
    HoldTheFront(tty, job, ready[1]);
  }
  close(ready[1]);
  char byte = 0;
  if (read(ready[0], &byte, 1) != 1) Refuse("the foreground");
  close(ready[0]);
  close(tty);
  execv(argv[first], argv + first);
  Refuse("exec");
}
