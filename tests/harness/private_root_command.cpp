// SPDX-License-Identifier: MIT
// Runs a command with a root of its own, so that what it writes to "/" lands
// in a test's scratch folder:
//
//   private_root ROOT COMMAND [ARGUMENT...]
//
// ROOT shows the real root's top-level folders, without its files and
// without /tmp (private_root.h); COMMAND is executed in the same process, so
// that its process id, terminal and signals stay as the caller set them.
// Nothing is mounted where anyone else looks.
//
// Exit code 125 with one line on the standard error when the namespace or a
// binding cannot be had (a test skips then).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "launch_refusal.h"
#include "private_root.h"

namespace {

[[noreturn]] void Refuse(const std::string& why) {
  velmarot::harness::RefuseLaunch("private_root", why);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: private_root ROOT COMMAND [ARGUMENT...]\n");
    return 2;
  }
  // The command is opened here, before the root changes: it may live where
  // the new root does not show (under /tmp, say, in a build made there).
  const int command = open(argv[2], O_PATH | O_CLOEXEC);
  if (command < 0) Refuse(velmarot::harness::Failure(std::string("opening ") + argv[2]));
  const std::string failure =
      velmarot::harness::EnterPrivateRoot(argv[1], velmarot::harness::RootTmp::kLeftOut);
  if (!failure.empty()) Refuse(failure);
  fexecve(command, argv + 2, environ);
  Refuse(velmarot::harness::Failure(std::string("exec ") + argv[2]));
}
