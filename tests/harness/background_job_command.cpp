// SPDX-License-Identifier: MIT
// Runs a command as a background job of its controlling terminal, as a
// shell's `COMMAND &` would:
//
//   background_job [--tostop] COMMAND [ARGUMENT...]
//
// COMMAND is executed in this process, in its own group, now a background
// one, so that its process id, terminal and signals stay as the caller set
// them; SIGUSR1 to the holder of the front (this process's one child) does
// what `fg` does. With --tostop the terminal's TOSTOP is set first (`stty
// tostop`): a background write then stops the writer.
//
// Exit code 125 with one line on the standard error when the job cannot be
// set up.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "background_job.h"
#include "launch_refusal.h"

namespace {

[[noreturn]] void Refuse(const char* what) {
  velmarot::harness::RefuseLaunch("background_job", velmarot::harness::Failure(what));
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
  if (!velmarot::harness::BecomeBackgroundJob(tty)) Refuse("the foreground");
  close(tty);
  execv(argv[first], argv + first);
  Refuse("exec");
}
