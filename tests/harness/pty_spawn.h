// SPDX-License-Identifier: MIT
// Starts a program on a fresh pseudo-terminal: the one way the tests, the
// session fuzzer and the benchmarks do it. The caller keeps both sides of the
// terminal and says how the child is set up before exec; plain POSIX, so that
// the benchmark build can use it without the test libraries.
//
//   velmarot::pty::Pty pty = velmarot::pty::OpenPty(25, 80);
//   velmarot::pty::ChildSetup setup;
//   setup.argv = {"/usr/bin/program", "list.txt"};
//   const velmarot::pty::Child child = velmarot::pty::Spawn(pty, setup);
//
// Failures in the caller's process throw std::runtime_error; a child that
// cannot be set up exits with 126, one whose exec fails with 127.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmarot::pty {

// Both sides of a new pseudo-terminal with its window size set. The master is
// non-blocking; the slave is held open (nobody's controlling terminal) so that
// the caller can set its settings before the program starts and read them
// after it ended. The caller closes both.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string slave_path;
};
Pty OpenPty(int rows, int columns);

// Where one of the child's standard streams goes.
enum class Stream : std::uint8_t {
  kTerminal,  // the terminal (needs controlling_terminal)
  kNull,      // /dev/null read-only (the input only)
  kPipe,      // a pipe whose read end the caller gets (output and error only)
  kClosed,    // no descriptor at all (as the shell's <&- or >&-)
};

struct ChildSetup {
  std::vector<std::string> argv;  // argv[0] is the program's path
  bool search_path = false;       // argv[0] looked up in PATH instead
  std::string directory;          // working directory; empty: the caller's
  // The child starts a session of its own; with this the terminal becomes its
  // controlling terminal, without it the session has no terminal at all.
  bool controlling_terminal = true;
  // With the terminal: the program's process group stays in the session as a
  // shell's job does (a helper process plays the shell), so that it is not
  // orphaned and job-control stops stop it. False: the group of a session
  // that nobody looks after, as under setsid.
  bool job_of_a_shell = true;
  Stream input = Stream::kTerminal;
  Stream output = Stream::kPipe;
  Stream error = Stream::kPipe;
  // Every signal at its default, then `ignored_signals` ignored, and the mask
  // `blocked_signals`; false: the dispositions and mask that exec keeps.
  bool reset_signals = true;
  std::vector<int> blocked_signals;
  std::vector<int> ignored_signals;
  // False: RLIMIT_CORE 0, so that a program killed by a fault leaves no core.
  bool core_dumps = false;
  // Every descriptor from 3 up closed before exec, inherited or not.
  bool close_other_descriptors = true;
  // The child bound to this processor; -1: where the caller may run.
  int processor = -1;
};

struct Child {
  pid_t pid = -1;
  int output = -1;  // the non-blocking read end of a kPipe output, else -1
  int error = -1;   // the same for the standard error
};
// Forks and execs the program on the terminal as `setup` says.
Child Spawn(const Pty& pty, const ChildSetup& setup);

// Binds the calling process to processor `cpu`; -1 leaves it free.
void BindToProcessor(int cpu);

}  // namespace velmarot::pty
