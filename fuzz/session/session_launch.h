// SPDX-License-Identifier: MIT
// The launcher the session fuzzer runs on a session's terminal in place of
// the program when the session's surroundings need setting up first: the
// signals, the standard streams, a background job, a private root, the
// sync and fork filter.
#pragma once

namespace velmarot::sessionfuzz {

// `session_fuzz --launch IGNORED BLOCKED FLAGS -- PROGRAM ARGS...`, run on
// the session's terminal in place of the program: ignores and blocks the
// signals listed (numbers, comma-separated, "-" for none), then as FLAGS
// say makes the standard output a full pipe (o), closes the standard input
// (0) or output (1), makes itself a background job of the terminal (b),
// puts the program in a mount namespace whose "/" is ./root (r), refuses
// its forks and leaves its syncs unanswered (f), and executes it. Returns
// only on failure: 126 when a step failed, 127 when the program could not
// be executed.
int Launch(int argc, char** argv);

}  // namespace velmarot::sessionfuzz
