// SPDX-License-Identifier: MIT
// Runs a command whose fdatasync() calls are answered by a seccomp filter
// instead of the file system, for measuring and testing the end's sync:
//
//   sync_filter [--refuse-fork] none|skip|fail|stall COMMAND [ARGUMENT...]
//
// none: no filter, the command as it is (the same launch for a measure
// beside skip); skip: every sync succeeds at once without syncing (the run
// without the sync's cost); fail: every sync fails with EIO; stall: every
// sync waits for an answer that never comes, killable as a sync stuck in the
// kernel is. With --refuse-fork every new process or thread is refused as
// well (EAGAIN, as at a limit on processes). The command is executed in the
// same process, so its process id, terminal and signals stay as the caller
// set them. Exit code 125 with one line on the standard error when the
// filter cannot be had.
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "launch_refusal.h"
#include "sync_filter.h"

namespace {

[[noreturn]] void Refuse(const char* what) {
  velmarot::harness::RefuseLaunch("sync_filter", velmarot::harness::Failure(what));
}

}  // namespace

int main(int argc, char** argv) {
  using velmarot::harness::SyncAnswer;
  const bool refuse_fork = argc > 1 && std::string_view(argv[1]) == "--refuse-fork";
  if (refuse_fork) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: sync_filter [--refuse-fork] none|skip|fail|stall COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  SyncAnswer answer = SyncAnswer::kAsIs;
  if (mode == "skip") {
    answer = SyncAnswer::kSkip;
  } else if (mode == "fail") {
    answer = SyncAnswer::kFail;
  } else if (mode == "stall") {
    answer = SyncAnswer::kStall;
  } else if (mode != "none") {
    std::fprintf(stderr, "sync_filter: no mode %s\n", argv[1]);
    return 2;
  }
  if ((answer != SyncAnswer::kAsIs || refuse_fork) &&
      !velmarot::harness::FilterSyncsAndForks(answer, refuse_fork)) {
    Refuse("seccomp");
  }
  execv(argv[2], argv + 2);
  Refuse("exec");
}
