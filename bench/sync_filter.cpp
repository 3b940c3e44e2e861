// SPDX-License-Identifier: MIT
// Runs a command whose fdatasync() calls are answered by a seccomp filter
// instead of the file system, for measuring and testing the end's sync:
//
//   sync_filter [--refuse-fork] none|skip|fail|stall COMMAND [ARGUMENT...]
//
// none: no filter, the command as it is (the same launch for a measure
// beside skip); skip: every sync succeeds at once without syncing (the run without the
// sync's cost); fail: every sync fails with EIO; stall: every sync waits for
// an answer that never comes (a file system that does not answer), killable
// as a sync stuck in the kernel is. With --refuse-fork every new process or
// thread is refused as well (EAGAIN, as at a limit on processes). The
// command is executed in the same
// process, so its process id, terminal and signals stay as the caller set
// them. Exit code 125 with one line on the standard error when the filter
// cannot be had.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr int kRefused = 125;

[[noreturn]] void Refuse(const char* what) {
  std::fprintf(stderr, "sync_filter: %s: %s\n", what, std::strerror(errno));
  std::_Exit(kRefused);
}

}  // namespace

int main(int argc, char** argv) {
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
  __u32 action = SECCOMP_RET_ALLOW;
  unsigned int flags = 0;
  if (mode == "none" && !refuse_fork) {
    execv(argv[2], argv + 2);
    Refuse("exec");
  }
  if (mode == "none") {
  } else if (mode == "skip") {
    action = SECCOMP_RET_ERRNO | 0;
  } else if (mode == "fail") {
    action = SECCOMP_RET_ERRNO | EIO;
  } else if (mode == "stall") {
    action = SECCOMP_RET_USER_NOTIF;
    flags = SECCOMP_FILTER_FLAG_NEW_LISTENER;
  } else {
    std::fprintf(stderr, "sync_filter: no mode %s\n", argv[1]);
    return 2;
  }
  const __u32 fork_action = refuse_fork ? SECCOMP_RET_ERRNO | EAGAIN : SECCOMP_RET_ALLOW;
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fdatasync, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, action),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, fork_action),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) Refuse("no new privileges");
  // The listener is kept open and never read: the command inherits it, so
  // that a sync waits for good instead of failing for want of a listener.
  const long listener = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program);
  if (listener < 0) Refuse("seccomp");
  if (flags != 0 && fcntl(static_cast<int>(listener), F_SETFD, 0) != 0) Refuse("listener");
  execv(argv[2], argv + 2);
  Refuse("exec");
}
