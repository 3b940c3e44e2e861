// SPDX-License-Identifier: MIT
// What /proc shows of a process from outside: the system call it sleeps in
// and on which descriptor, its state letter, its children, how often it has
// waited and read. Each look is one read of /proc, made now; a process that
// is gone looks like one that runs (no call) or has the state '\0'.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace velmarot::harness {

// The call a process sleeps in: /proc/PID/syscall names one only while the
// process sleeps inside it.
struct SystemCall {
  long number = -1;              // -1 while it runs, or once it is gone
  unsigned long descriptor = 0;  // the first argument
};
SystemCall SystemCallOf(pid_t pid);
// SystemCallOf(pid).number.
long SystemCallNow(pid_t pid);

// Where the process's descriptor `fd` leads ("/dev/pts/3", a file's path);
// empty when it has none.
std::string DescriptorTarget(pid_t pid, unsigned long fd);

// Asleep in read(2) on a terminal (/dev/tty or a pseudo-terminal): the
// program waits for a key, or for a list line typed there.
bool ReadsATerminal(pid_t pid);
// The same for the process or one of its descendants (a command under strace).
bool SomeReadsATerminal(pid_t pid);
// Asleep in write(2) or poll(2): waiting for a terminal to take its output.
bool WaitsToWrite(pid_t pid);
// Where the process waits to write to when asleep in write(2) or writev(2)
// (DescriptorTarget of the call's descriptor); `in_write` false otherwise.
std::string WriteTarget(pid_t pid, bool* in_write);

// The state letter of /proc/PID/stat ('S' asleep, 'T' stopped, 'Z' ended
// and not yet waited for); '\0' once it is gone.
char StateOf(pid_t pid);
// Ended, waited for or not.
bool HasEnded(pid_t pid);
// Its children, running or ended and not yet waited for.
std::vector<pid_t> ChildrenOf(pid_t pid);
// How often it has waited in a system call so far (voluntary context
// switches); -1 when unknown.
long WaitsSoFar(pid_t pid);
// How many read() calls it has finished so far (/proc/PID/io); -1 when unknown.
long ReadCallsDone(pid_t pid);

}  // namespace velmarot::harness
