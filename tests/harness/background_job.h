// SPDX-License-Identifier: MIT
// The calling process made a background job of its controlling terminal, as
// a shell's `COMMAND &` leaves it: the one set-up of the background_job
// command and of the session fuzzer's launcher.
#pragma once

namespace velmarot::harness {

// A child takes the terminal's foreground in a process group of its own
// (the shell's part) and keeps the caller's group in the session, so that
// job-control stops stop it; the caller's group is then a background one.
// On SIGUSR1 the child does what `fg` does (the foreground to the caller's
// group, then SIGCONT) and ends; it also ends when the caller does. `tty` is
// the caller's terminal, left open. False, with errno set, when the job
// cannot be set up.
bool BecomeBackgroundJob(int tty);

}  // namespace velmarot::harness
