// SPDX-License-Identifier: MIT
#include "sync_filter.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace velmarot::harness {

// The filter binds the calling thread and whatever it forks or execs, and cannot be taken off
// again.
bool FilterSyncsAndForks(SyncAnswer answer, bool refuse_forks) {
  __u32 sync_action = SECCOMP_RET_ALLOW;
  // An errno of 0 makes the call return 0 without running, so the program sees a sync that
  // succeeded.
  if (answer == SyncAnswer::kSkip) sync_action = SECCOMP_RET_ERRNO | 0;
  if (answer == SyncAnswer::kFail) sync_action = SECCOMP_RET_ERRNO | EIO;
  if (answer == SyncAnswer::kStall) sync_action = SECCOMP_RET_USER_NOTIF;
  const __u32 fork_action = refuse_forks ? SECCOMP_RET_ERRNO | EAGAIN : SECCOMP_RET_ALLOW;
  // Jump offsets count the instructions skipped: clone's 3, clone3's 2 and fork's 1 all land on
  // the fork_action return, so inserting a line means recounting them. Refusing clone also refuses
  // new threads. A call from another architecture is allowed at once, as its numbers differ.
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fdatasync, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, sync_action),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, fork_action),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  // Without this the kernel refuses a filter from an unprivileged process.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  const unsigned int flags = answer == SyncAnswer::kStall ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0;
  // The listener is kept open and never read: the program inherits it, so
  // that a sync waits for good instead of failing for want of a listener.
  const long listener = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program);
  if (listener < 0) return false;
  // Without the listener flag the result is 0 and no descriptor. With it the descriptor is
  // close-on-exec, which is cleared here.
  return flags == 0 || fcntl(static_cast<int>(listener), F_SETFD, 0) == 0;
}

}  // namespace velmarot::harness
