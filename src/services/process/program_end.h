// SPDX-License-Identifier: MIT
// The program's one end sequence, its end steps and its fatal report. Once
// the process has started (process_start.h), every road out of it goes
// through here: the normal end (0), the break (255), an ending signal (255),
// a run error (its number, with the report) and a fault that would dump a
// core (death by that same signal, after the end steps). Only a fault of the
// program itself (a fixed table too small) ends it at once, with exit code
// kProgramFaultExitCode (run_error.h).
//
// The layers that hold something the end must not lose register an end step
// at their start; the steps run once, in the order they were registered (the
// line files first, handing on what their write buffers hold; then the
// console, showing what waits for the screen and giving the terminal back).
// A fault signal runs the steps on the fault road, also when it comes while
// the ordinary end is under way: a step then finishes at once what its
// ordinary run left undone (the terminal's settings above all) and repeats
// nothing it did (no line is handed on twice).
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/process/error_places.h"

namespace velmarot {

// How the process ends: on every ordinary road, or from the handler of a
// fault signal, where a step may use async-signal-safe calls only and waits
// for no one longer than the end's stall bound (kEndStallMs,
// stalled_write.h).
enum class EndRoad : std::uint8_t { kOrdinary, kFaultSignal };

// An end step. Returns 0, or the run-error number of data it failed to hand
// on: on an end that has no report of its own (0 or 255) that number then
// becomes the end's report and exit code, so that a lost line is never silent.
using EndStep = int (*)(EndRoad road);

inline constexpr std::size_t kMaxEndSteps = 4;

// Registers `step` to run at the end, after the steps registered before it.
// A full list is a fault of the program: it says so on the standard error and
// ends at once with exit code 70 (kProgramFaultExitCode).
void AddEndStep(EndStep step);

// Once, at start-up (StartProcess, process_start.h): catches the faults
// that would dump a core (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS, SIGXCPU) on a stack of their own, runs the end steps on the fault
// road (also during an end that the fault cuts short), and then dies by the
// same signal with its default action, so that the shell's report and a core
// dump still happen.
void CatchFaultSignals();

// Ends the process with `exit_code` after the end steps; when a step lost
// data, with that number instead and its report at place::kHandOnAtEnd.
// Called again while the end is under way (from inside a step), it ends at
// once with the code of the end under way.
[[noreturn]] void EndProgram(int exit_code);

// Writes "Runtime error NNN at SSSS:OOOO." CR LF to file descriptor 1 after
// the end steps and ends the process with `number` (1 to 255) as exit code.
// The report gives up when an ending signal or the break cuts its write
// short, or when the standard output takes nothing for kEndStallMs (a
// standard output that takes nothing cannot hold the end); the code stays.
[[noreturn]] void RunErrorExit(int number, ErrorPlace place);

// The report's bytes, without writing them: exactly 33 characters.
inline constexpr std::size_t kReportLength = 33;
void FormatRunErrorReport(int number, ErrorPlace place, char (&out)[kReportLength]);

}  // namespace velmarot
