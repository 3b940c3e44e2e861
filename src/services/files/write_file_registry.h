// SPDX-License-Identifier: MIT
// The line files open for writing, and the files layer's end step: what their
// buffers hold is handed on at every end, so that no written line is lost on
// a run error, a break, an ending signal or a fault. Nothing here allocates.
#pragma once

#include <cstddef>

namespace velmarot {

class LineFile;

// The program writes one file; the room for a few more is for tests.
inline constexpr std::size_t kMaxWriteFiles = 8;

// Once, after StartProcess (process_start.h) and before the console starts:
// registers the end step (program_end.h) that hands on the buffer of every
// file remembered here (LineFile::HandOnAtEnd) and then makes durable the
// disk files closed during the run (sync_at_end.h); nothing is synced on the
// fault road. The step runs once, whichever roads the end takes, so that no
// line is handed on twice.
void StartFileLayer();

// From its open for writing to its close: `file` is handed on at the end.
// More than kMaxWriteFiles at once is a fault of the program: it says so on
// the standard error and ends at once with exit code 70.
void RememberWriteFile(LineFile* file);
void ForgetWriteFile(LineFile* file);

}  // namespace velmarot
