// SPDX-License-Identifier: MIT
// The line to the terminal that its parts share: the two descriptors of
// /dev/tty, whether it hung up, and whose stop waits; with the looks at the
// terminal's foreground and the waits on it that every handled signal cuts
// short, written once for the settings, the output and the input.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace velmarot {

// How often a wait on the terminal looks for a stop the system holds (a
// whole number of tenths of a second: the key read's VTIME).
inline constexpr int kStopLookMs = 200;

struct TerminalLine {
  int in_fd = -1;         // blocking: a read waits for a key or a signal
  int out_fd = -1;        // non-blocking: a terminal that takes nothing now holds up nobody
  bool gone = false;      // hung up: nothing more is read or written
  bool own_stop = false;  // the stop that waits is one our own access sent
  // Settings of ours (raw or lent) are in force: the process is in the
  // foreground, for they are taken only there and given back at every stop.
  bool held = false;
};

// The process's group is the foreground of the terminal that `fd` opens:
// only then may it change the settings or read without being stopped.
bool InForeground(int fd);
// Another group is the foreground: a read, or a write under tostop, would
// be a background access. False where there is no foreground group (a
// terminal hung up has none).
bool InBackground(int fd);

// Looks without waiting: the terminal behind `fd` hung up (or the descriptor
// is no more).
bool HungUp(int fd);

// One poll of `fd` for `events` that every handled signal cuts short (the
// signals' wake-up descriptor, drained when it woke the poll), for at most
// `timeout_ms` (-1: as long as it takes). Returns what poll returned, and
// in `revents` what `fd` showed.
int PollWakingOnSignals(int fd, short events, int timeout_ms, short* revents);

// One read of `fd` that blocks and still wakes on every handled signal;
// with `tick`, the wait tick runs meanwhile (so that a stop from outside
// ends it too, where the read has no time limit of its own).
// `due` is asked once `fd` is watched: when it says that something must be
// acted on, nothing is read and the answer is -1 with EINTR in `error`.
// Else read()'s result, and its errno in `error`. `fd` is blocking after.
ssize_t ReadWakingOnSignals(int fd, void* bytes, std::size_t count, bool (*due)(), bool tick,
                            int* error);

}  // namespace velmarot
