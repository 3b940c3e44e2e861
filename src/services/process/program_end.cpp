// SPDX-License-Identifier: MIT
#include "services/process/program_end.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "services/process/run_error.h"
#include "services/process/signals.h"
#include "services/process/stalled_write.h"

namespace velmarot {
namespace {

EndStep g_steps[kMaxEndSteps] = {};
std::size_t g_step_count = 0;
volatile std::sig_atomic_t g_ending = 0;
int g_exit_code = 0;

constexpr char kHex[] = "0123456789ABCDEF";

void PutHex4(char* out, std::uint16_t value) {
  for (int i = 3; i >= 0; --i) {
    out[i] = kHex[value & 0xF];
    value = static_cast<std::uint16_t>(value >> 4);
  }
}

// The report goes to whatever the standard output is. A reader that takes
// nothing for a stall's time is given up, as at every other write of the
// end, and so is the write when an ending signal cuts it short, so that an
// unread pipe cannot hold the process; the exit code stays. The report is
// shorter than a pipe's atomic write, so a pipe with room takes it whole.
void WriteReport(const char* bytes, std::size_t length) {
  while (length > 0) {
    pollfd room = {STDOUT_FILENO, POLLOUT, 0};
    const int ready = poll(&room, 1, kEndStallMs);
    if (ready == 0) return;
    if (ready < 0 && errno == EINTR) {
      if (EndPending() || BreakPending()) return;
      continue;
    }
    const ssize_t put = write(STDOUT_FILENO, bytes, length);
    if (put > 0) {
      bytes += put;
      length -= static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR && !EndPending() && !BreakPending()) {
      continue;
    } else {
      return;
    }
  }
}

// Runs every step once; the first number a step reports is returned.
int RunEndSteps(EndRoad road) {
  int lost = 0;
  for (std::size_t i = 0; i < g_step_count; ++i) {
    const int number = g_steps[i](road);
    if (lost == 0) lost = number;
  }
  return lost;
}

[[noreturn]] void End(int exit_code, const char* report) {
  // A step that meets the end again ends with the code of the end under way.
  if (g_ending != 0) _exit(g_exit_code & 0xFF);
  g_ending = 1;
  g_exit_code = exit_code;
  BlockStopSignals();
  const int lost = RunEndSteps(EndRoad::kOrdinary);
  char lost_report[kReportLength];
  if (report == nullptr && lost != 0) {
    FormatRunErrorReport(lost, place::kHandOnAtEnd, lost_report);
    report = lost_report;
    g_exit_code = lost;
  }
  if (report != nullptr) WriteReport(report, kReportLength);
  _exit(g_exit_code & 0xFF);
}

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS,  SIGFPE, SIGILL,
                                 SIGABRT, SIGTRAP, SIGSYS, SIGXCPU};

// Room for the fault handler even when the fault is a stack overflow.
alignas(16) char g_fault_stack[64 * 1024];

void OnFault(int signal_number) {
  // Also when the end is under way: a fault or a kill that cuts it short
  // must not leave the terminal with the program's settings. Each step
  // finishes there what its own run left undone and repeats nothing.
  g_ending = 1;
  RunEndSteps(EndRoad::kFaultSignal);
  // Die by the same signal: with its default action back, a fault raised by
  // an instruction repeats on return, and one sent from outside is raised
  // again and unblocked here.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void AddEndStep(EndStep step) {
  if (g_step_count == kMaxEndSteps) {
    constexpr char kFull[] = "velmarot: more end steps than kMaxEndSteps\n";
    (void)!write(STDERR_FILENO, kFull, sizeof kFull - 1);
    _exit(kProgramFaultExitCode);
  }
  g_steps[g_step_count++] = step;
}

void CatchFaultSignals() {
  stack_t stack = {};
  stack.ss_sp = g_fault_stack;
  stack.ss_size = sizeof g_fault_stack;
  sigaltstack(&stack, nullptr);
  sigset_t faults;
  sigemptyset(&faults);
  for (int s : kFaultSignals) {
    struct sigaction action = {};
    action.sa_handler = OnFault;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    sigaction(s, &action, nullptr);
    sigaddset(&faults, s);
  }
  sigprocmask(SIG_UNBLOCK, &faults, nullptr);
}

void FormatRunErrorReport(int number, ErrorPlace place, char (&out)[kReportLength]) {
  constexpr char kHead[] = "Runtime error ";
  std::size_t at = 0;
  for (const char* p = kHead; *p != '\0'; ++p) out[at++] = *p;
  const int n = number & 0xFF;
  out[at++] = static_cast<char>('0' + n / 100);
  out[at++] = static_cast<char>('0' + n / 10 % 10);
  out[at++] = static_cast<char>('0' + n % 10);
  for (const char* p = " at "; *p != '\0'; ++p) out[at++] = *p;
  PutHex4(out + at, place.segment);
  at += 4;
  out[at++] = ':';
  PutHex4(out + at, place.offset);
  at += 4;
  out[at++] = '.';
  out[at++] = '\r';
  out[at++] = '\n';
}

void EndProgram(int exit_code) { End(exit_code, nullptr); }

void RunErrorExit(int number, ErrorPlace place) {
  char report[kReportLength];
  FormatRunErrorReport(number, place, report);
  End(number, report);
}

}  // namespace velmarot
