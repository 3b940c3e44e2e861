// SPDX-License-Identifier: MIT
// Waits on a party that may never answer, each within a bound: writing to a
// reader that may never read again (a terminal whose emulator stalled, a
// FIFO nobody empties), given up once it takes nothing for a stall's time or
// at a deadline, and making a file's data durable on a file system that may
// never finish; and the monotonic clock that these deadlines, and the
// program's other timers, are measured by. Nothing here allocates.
#pragma once

#include <cstddef>

namespace velmarot {

// How long the end waits for a reader that takes nothing.
inline constexpr int kEndStallMs = 400;

struct WriteOutcome {
  std::size_t written = 0;  // bytes taken
  int error = 0;            // 0; EAGAIN for a stall; else the errno of a refusal
};

// Writes `count` bytes to `fd` (set non-blocking by the caller), waiting at
// most `stall_ms` for any progress. A write that takes none without an error
// ends it with `written` short of `count` and no error.
WriteOutcome WriteWithin(int fd, const char* bytes, std::size_t count, int stall_ms);

// The monotonic clock in milliseconds, for deadlines.
long MonotonicMs();

// As WriteWithin, but waiting for nothing past `deadline_ms` (MonotonicMs),
// however much the reader takes meanwhile: EAGAIN once it has passed with
// bytes left. Past the deadline already, the bytes are offered once.
WriteOutcome WriteBefore(int fd, const char* bytes, std::size_t count, long deadline_ms);

// Makes the data written to `fd` durable (fdatasync), waiting at most
// `stall_ms` for the file system: the sync runs in a child process, which is
// killed and left behind when it does not finish in time, since a sync
// cannot be cut short. Returns 0, EAGAIN when it did not finish in time,
// else the sync's errno. A refused fork (a limit on processes) is tried
// again until the time is up; without a child the sync is not made at all,
// since nothing could bound it, and the answer is EAGAIN.
int SyncWithin(int fd, int stall_ms);

}  // namespace velmarot
