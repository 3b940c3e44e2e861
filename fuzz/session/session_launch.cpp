// SPDX-License-Identifier: MIT
#include "session_launch.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "background_job.h"
#include "private_root.h"
#include "sync_filter.h"

namespace velmarot::sessionfuzz {
namespace {

std::vector<int> SignalNumbers(const char* text) {
  std::vector<int> out;
  if (std::string_view(text) == "-") return out;
  for (const char* at = text; *at != 0;) {
    char* end = nullptr;
    out.push_back(static_cast<int>(std::strtol(at, &end, 10)));
    at = *end == ',' ? end + 1 : end;
    if (end == at && *at != 0) break;
  }
  return out;
}

// Fills a pipe to the brim and makes it the standard output; its reading
// end stays open and unread, so that every write waits.
bool FullStandardOutput() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  const char block[4096] = {};
  while (write(fds[1], block, sizeof block) > 0) {
  }
  while (write(fds[1], block, 1) > 0) {
  }
  fcntl(fds[1], F_SETFL, 0);
  if (dup2(fds[1], STDOUT_FILENO) < 0) return false;
  close(fds[1]);
  return true;
}

// A mount namespace of the program's own whose root is ./root, with the
// machine's top-level folders bound into it: what the program writes to
// "/" lands in ./root and nowhere else.
bool PrivateRoot() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return false;
  return harness::EnterPrivateRoot(std::string(cwd) + "/root", harness::RootTmp::kShown).empty();
}

// Makes the caller a background job of its terminal, as a shell's `&`.
bool BecomeBackgroundJob() {
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return false;
  const bool set = harness::BecomeBackgroundJob(tty);
  close(tty);
  return set;
}

}  // namespace

int Launch(int argc, char** argv) {
  if (argc < 7 || std::string_view(argv[5]) != "--") return 126;
  for (const int s : SignalNumbers(argv[2])) signal(s, SIG_IGN);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int s : SignalNumbers(argv[3])) sigaddset(&blocked, s);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  const std::string_view flags = argv[4];
  if (flags.find('o') != std::string_view::npos && !FullStandardOutput()) return 126;
  for (const char fd : {'0', '1'}) {
    if (flags.find(fd) != std::string_view::npos) close(fd - '0');
  }
  if (flags.find('b') != std::string_view::npos && !BecomeBackgroundJob()) return 126;
  // Opened before the root changes: the program may live where the new root
  // does not show (under /tmp).
  const int program = open(argv[6], O_PATH | O_CLOEXEC);
  if (program < 0) return 127;
  // Never go on without the namespace: the program would write /Req.MSG.
  if (flags.find('r') != std::string_view::npos && !PrivateRoot()) return 126;
  if (flags.find('f') != std::string_view::npos &&
      !harness::FilterSyncsAndForks(harness::SyncAnswer::kStall, true))
    return 126;
  fexecve(program, argv + 6, environ);
  return 127;
}

}  // namespace velmarot::sessionfuzz
