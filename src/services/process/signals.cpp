// SPDX-License-Identifier: MIT
#include "services/process/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace velmarot {
namespace {

volatile std::sig_atomic_t g_break = 0;
volatile std::sig_atomic_t g_end = 0;
// The stop signal the system holds for us (blocked), once seen there.
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_continued = 0;
// Counts every SIGCONT: a stop that neither stopped us nor met a continue
// was dropped by the system.
volatile std::sig_atomic_t g_continues = 0;
volatile std::sig_atomic_t g_resized = 0;
int g_tick_depth = 0;

int g_wake_read = -1;
int g_wake_write = -1;
timer_t g_tick_timer;
bool g_tick_ready = false;

// The tick comes as a real-time signal from our own timer; the same signal
// sent by anyone else ends the program like any other real-time signal.
int TickSignal() { return SIGRTMIN; }

void WakeUp() {
  const int saved = errno;
  if (g_wake_write >= 0) {
    const char byte = 0;
    // A full pipe already wakes the wait; the byte is not needed then.
    (void)!write(g_wake_write, &byte, 1);
  }
  const int watched = signal_watch::descriptor;
  if (watched >= 0) {
    const int flags = fcntl(watched, F_GETFL);
    if (flags >= 0 && fcntl(watched, F_SETFL, flags | O_NONBLOCK) == 0) {
      signal_watch::unblocked = 1;
    }
  }
  errno = saved;
}

constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) sigaddset(&set, s);
  return set;
}

// Async-signal-safe: the tick's handler looks here too.
bool LookForHeldStop() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int s : kStopSignals) {
    if (sigismember(&pending, s) == 1) {
      g_stop = s;
      return true;
    }
  }
  return false;
}

void OnRealTime(int, siginfo_t* info, void*) {
  if (info->si_code == SI_TIMER) {
    // Our tick: the EINTR is the point, and a stop held for us is seen.
    if (g_stop == 0 && LookForHeldStop()) {
      signal_mark::any = 1;
      WakeUp();
    }
    return;
  }
  g_end = 1;
  signal_mark::any = 1;
  WakeUp();
}

constexpr int kBreakSignals[] = {SIGINT, SIGQUIT};
constexpr int kEndSignals[] = {SIGTERM, SIGHUP,    SIGUSR1, SIGUSR2,   SIGALRM,
                               SIGPWR,  SIGVTALRM, SIGPROF, SIGSTKFLT, SIGIO};
template <std::size_t N>
bool OneOf(const int (&set)[N], int signal_number) {
  for (int s : set) {
    if (s == signal_number) return true;
  }
  return false;
}

bool IsBreakSignal(int signal_number) { return OneOf(kBreakSignals, signal_number); }

// The one handler of the break, the ends, SIGCONT and SIGWINCH: it records
// what came and wakes the waits.
void OnSignal(int signal_number) {
  if (signal_number == SIGCONT) {
    // The system dropped the stop it held for us.
    g_continued = 1;
    g_continues = g_continues + 1;
    g_stop = 0;
  } else if (signal_number == SIGWINCH) {
    g_resized = 1;
  } else if (IsBreakSignal(signal_number)) {
    g_break = 1;
  } else {
    g_end = 1;
  }
  signal_mark::any = 1;
  WakeUp();
}

void Install(int signal_number) {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigfillset(&action.sa_mask);  // one handler at a time
  action.sa_flags = 0;          // no SA_RESTART
  sigaction(signal_number, &action, nullptr);
}

void InstallRealTime(int signal_number) {
  struct sigaction action = {};
  action.sa_sigaction = OnRealTime;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  sigaction(signal_number, &action, nullptr);
}

void OpenWakeUpPipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the waits then rely on EINTR alone
  g_wake_read = fds[0];
  g_wake_write = fds[1];
}

void CreateTickTimer() {
  sigevent event = {};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = TickSignal();
  g_tick_ready = timer_create(CLOCK_MONOTONIC, &event, &g_tick_timer) == 0;
}

void ArmTick(long interval_ns) {
  if (!g_tick_ready) return;
  itimerspec period = {};
  period.it_interval.tv_nsec = interval_ns;
  period.it_value.tv_nsec = interval_ns;
  timer_settime(g_tick_timer, 0, &period, nullptr);
}

}  // namespace

void StartSignals() {
  OpenWakeUpPipe();
  sigset_t handled;
  sigemptyset(&handled);
  for (int s : kBreakSignals) {
    Install(s);
    sigaddset(&handled, s);
  }
  for (int s : kEndSignals) {
    sigaddset(&handled, s);
    if (s == SIGHUP) {
      struct sigaction previous = {};
      sigaction(s, nullptr, &previous);
      if (previous.sa_handler == SIG_IGN) continue;
    }
    Install(s);
  }
  // The stops have no handler: blocked, each waits in the system until we
  // have given the terminal back, and a continue that comes meanwhile drops
  // it there, as it drops any stop still pending.
  for (int s : kStopSignals) signal(s, SIG_DFL);
  const sigset_t stops = StopSet();
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  Install(SIGCONT);
  Install(SIGWINCH);
  sigaddset(&handled, SIGCONT);
  sigaddset(&handled, SIGWINCH);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
    InstallRealTime(s);
    sigaddset(&handled, s);
  }
  sigprocmask(SIG_UNBLOCK, &handled, nullptr);
  CreateTickTimer();
}

void ClearMarkUnlessPending() {
  signal_mark::any = 0;
  if (g_break != 0 || g_end != 0 || g_stop != 0 || g_continued != 0 || g_resized != 0) {
    signal_mark::any = 1;
  }
}

bool TakeBreak() {
  if (g_break == 0) return false;
  g_break = 0;
  return true;
}
bool BreakPending() { return g_break != 0; }
bool EndPending() { return g_end != 0; }

bool StopPending() { return g_stop != 0; }

bool NoticeHeldStop() {
  if (g_stop != 0) return true;
  if (!LookForHeldStop()) return false;
  signal_mark::any = 1;
  return true;
}

bool StopBehindOwnAccess(int signal_number) {
  if (g_stop == 0 && LookForHeldStop()) return true;
  // Sent to ourselves, it waits blocked like one from outside; only a
  // continue that comes after it drops it.
  kill(getpid(), signal_number);
  return NoticeHeldStop();
}

StopOutcome StopUntilContinued() {
  if (g_stop == 0) return StopOutcome::kContinued;
  const sigset_t stops = StopSet();
  const std::sig_atomic_t continues = g_continues;
  // Unblocked, the stop the system holds takes its default action at once:
  // it stops us until the continue, whenever that comes, in one step of the
  // system's own. A continue that came first has dropped it already.
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  g_stop = 0;
  // Neither stopped nor continued: in a process group no shell looks after
  // (orphaned) the system drops the stops of job control, as nobody could
  // continue it.
  return g_continues != continues ? StopOutcome::kContinued : StopOutcome::kDropped;
}

bool TakeContinued() {
  if (g_continued == 0) return false;
  g_continued = 0;
  return true;
}

bool TakeResized() {
  if (g_resized == 0) return false;
  g_resized = 0;
  return true;
}

int WakeUpDescriptor() { return g_wake_read; }

void DrainWakeUps() {
  if (g_wake_read < 0) return;
  char bytes[64];
  while (read(g_wake_read, bytes, sizeof bytes) > 0) {
  }
}

WaitTick::WaitTick(bool armed) : armed_(armed) {
  if (armed_ && g_tick_depth++ == 0) ArmTick(50'000'000L);
}

WaitTick::~WaitTick() {
  if (armed_ && --g_tick_depth == 0) ArmTick(0);
}

void BlockStopSignals() {
  const sigset_t stops = StopSet();
  sigprocmask(SIG_BLOCK, &stops, nullptr);
}

}  // namespace velmarot
