// The program's one end sequence and its fatal report. Every road out of the
// process goes through EndProgram: the normal end (0), the break (255), a
// termination signal (255) and a run error (its number, with the report).
#pragma once

#include <cstddef>

#include "services/error_place.h"

namespace velmarot {

// Once, before the console starts: ignores SIGPIPE and SIGXFSZ so that those
// failures arrive as numbers from write().
void StartFileLayer();

// The console's part of the end: show what still waits for the screen and
// give the terminal its settings back. Set by the console when it starts;
// EndProgram calls it once, before any report.
using ConsoleEndHook = void (*)();
void SetConsoleEndHook(ConsoleEndHook hook);

// Ends the process with `exit_code`. On every end but 0 it first hands on
// what waits in the buffers of line files open for writing (a failure there
// is ignored), then runs the console's end, then exits.
[[noreturn]] void EndProgram(int exit_code);

// Writes "Runtime error NNN at SSSS:OOOO." CR LF to file descriptor 1 and
// ends the process with `number` (1 to 255) as exit code.
[[noreturn]] void RunErrorExit(int number, ErrorPlace place);

// The report's bytes, without writing them: exactly 33 characters.
inline constexpr std::size_t kReportLength = 33;
void FormatRunErrorReport(int number, ErrorPlace place, char (&out)[kReportLength]);

}  // namespace velmarot
