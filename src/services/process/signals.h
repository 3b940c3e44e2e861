// SPDX-License-Identifier: MIT
// The signals the program turns into events. Every handler only records what
// came and wakes whoever waits (a read on a watched descriptor, or a poll on
// a pipe); the main line acts on the records at its own fixed points.
// Nothing here allocates.
//
// The families: the break (SIGINT, and SIGQUIT, the user's own quit key while
// the terminal has the user's settings), the ends (SIGTERM, SIGHUP and every
// other signal whose default would end the process without a core), the stops
// (SIGTSTP, SIGTTIN, SIGTTOU: blocked and looked for, never handled),
// SIGCONT and SIGWINCH. The faults that would dump a core are the end
// sequence's (program_end.h).
#pragma once

#include <csignal>

namespace velmarot {

// Once, at start-up (StartProcess, process_start.h): installs every
// handler (a SIGHUP ignored by whoever started us stays ignored, as under
// nohup) and unblocks the handled signals, whatever mask the process
// inherited. No handler restarts a system call, so a signal cuts every
// blocking call short with EINTR.
void StartSignals();

// Set by every handler after its record; the quick test before the others.
namespace signal_mark {
inline volatile std::sig_atomic_t any = 0;
}  // namespace signal_mark

// Some record may wait to be looked at. Cheap enough for every break check;
// false means that none does.
inline bool AnyPending() { return signal_mark::any != 0; }
// Before the records are looked at one by one: clears the mark, and sets it
// again when a record is still there, so that one that comes meanwhile, or
// one left for later, keeps it set.
void ClearMarkUnlessPending();

// Clears and reports a break that came.
bool TakeBreak();
// A break came and is not taken yet.
bool BreakPending();
// An end signal came (it is never cleared: the program is ending).
bool EndPending();
// A stop signal waits for us: SIGTSTP, SIGTTIN and SIGTTOU are blocked for
// the whole run, so the system holds each until we take it, and drops it at
// a continue that comes after it. StopPending says what was seen already;
// NoticeHeldStop looks at the system's pending set (one system call) and sets
// the mark when a stop waits. The tick and the terminal's periodic look call
// it, so that a stop is seen while a wait or the walk goes on.
bool StopPending();
bool NoticeHeldStop();
// For our own read, or write with tostop, in the background, which the
// system refuses (EIO) or lets through while the stops are blocked: sends
// `signal_number` to ourselves, to wait blocked like a stop from outside.
// True once a stop waits.
bool StopBehindOwnAccess(int signal_number);
// Clears and reports a SIGCONT that came.
bool TakeContinued();
enum class StopOutcome : unsigned char {
  kContinued,  // stopped and continued, or a continue dropped the stop first
  kDropped,    // the system dropped it: the process group is orphaned
};
// Lets the stop that waits take its default action: the system stops the
// process until it is continued, in one step of its own, so that no continue
// is lost however soon after the stop signal it comes. Returns once
// continued (at once when a continue dropped the stop first, or when none
// waits); the stop is taken.
StopOutcome StopUntilContinued();
// Clears and reports a SIGWINCH that came.
bool TakeResized();

// A descriptor that becomes readable whenever a handled signal came, for a
// poll to wake on; DrainWakeUps empties it once the records are looked at.
int WakeUpDescriptor();
void DrainWakeUps();

// A read that blocks and still wakes on every handled signal, with no other
// call around it: while a descriptor is watched, each handler makes it
// non-blocking, so that a signal that comes after the last look at the
// records and before the read begins has the read return at once (EAGAIN),
// as one during the read does (EINTR). Watch, look at the records, read,
// then UnwatchDescriptor; when it says so, make the descriptor blocking again.
namespace signal_watch {
inline volatile std::sig_atomic_t descriptor = -1;
inline volatile std::sig_atomic_t unblocked = 0;
}  // namespace signal_watch
inline void WatchDescriptor(int fd) { signal_watch::descriptor = fd; }
// True when a signal made the watched descriptor non-blocking meanwhile.
inline bool UnwatchDescriptor() {
  signal_watch::descriptor = -1;
  if (signal_watch::unblocked == 0) return false;
  signal_watch::unblocked = 0;
  return true;
}

// While one of these lives, a timer interrupts the process every 50 ms, so
// that a call blocked on another party (opening a FIFO, reading a pipe or the
// terminal) comes back with EINTR often enough for the records to be looked
// at, even for a signal that came just before the call began; each tick also
// looks for a stop the system holds (NoticeHeldStop). Nested ones share the
// one timer. Built with `armed` false it does nothing (for a call that
// cannot wait).
class WaitTick {
 public:
  explicit WaitTick(bool armed = true);
  ~WaitTick();
  WaitTick(const WaitTick&) = delete;
  WaitTick& operator=(const WaitTick&) = delete;

 private:
  bool armed_;
};

// Blocks the stop signals for the rest of the run (they are blocked from
// StartSignals on; this holds also for an end that comes before it), so
// that giving the terminal back and writing the report also work from the
// background instead of stopping the process.
void BlockStopSignals();

}  // namespace velmarot
