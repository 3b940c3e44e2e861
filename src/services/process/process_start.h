// SPDX-License-Identifier: MIT
// StartProcess: the process made fit to run before anything else is opened:
// its standard descriptors, how it takes signals, and how it meets a fault.
#pragma once

namespace velmarot {

// Once, first of all: the closed standard descriptors made to exist
// (standard_streams.h), the program's signal handling (signals.h: the break,
// the ending signals, the stops), SIGPIPE and SIGXFSZ ignored so that those
// failures come back from write() as numbers, SIGCHLD at its default so that
// the end sees the child that makes a file durable finish, and the faults
// caught (CatchFaultSignals, program_end.h).
void StartProcess();

}  // namespace velmarot
