// SPDX-License-Identifier: MIT
// System calls of a command run on a pseudo-terminal, counted with strace
// (which slows the command down: count in runs of their own, never in timed
// ones).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pty_run.h"

namespace velmarot::bench {

struct SyscallCount {
  long total = 0;                                 // every system call after the command's exec
  long list_reads = 0;                            // reads of the list
  long message_writes = 0;                        // Req.MSG's 128-byte blocks
  long tty_writes = 0;                            // writes to the terminal
  long tty_bytes = 0;                             // bytes the terminal took in them
  long eagain = 0;                                // writes to the terminal that returned EAGAIN
  std::map<std::string, long> beyond_list_reads;  // by name
};

// Whether strace is there and may trace here.
bool StraceWorks();

// Runs `args` under strace on a pseudo-terminal as RunOnPty does and counts
// the command's system calls; reads of the file `list` are told apart. With
// `only` (a strace -e trace= set, say "!read"), just those calls are traced
// and counted and the others run at full speed.
SyscallCount CountSyscalls(const std::vector<std::string>& args, const std::string& list,
                           const PtyOptions& options = {}, const std::string& only = "");

}  // namespace velmarot::bench
