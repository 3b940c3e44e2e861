// SPDX-License-Identifier: MIT
// The run errors: their numbers by name (what a failed file operation, a
// fault of a drive or device, or an overflowing total ends the program with;
// the report prints the number in three digits), the number of a failed
// system call by its errno, and the exit codes of the ends without a report.
#pragma once

#include <cstdint>

namespace velmarot::run_error {

// The operating system's codes.
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
// The file layer's own.
inline constexpr int kDiskFull = 101;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kNotOpenForInput = 104;
inline constexpr int kNotOpenForOutput = 105;
// Faults of a drive or device: 150 plus the fault's code.
inline constexpr int kWriteProtected = 150;
inline constexpr int kDriveNotReady = 152;
inline constexpr int kWriteFault = 160;
inline constexpr int kReadFault = 161;
inline constexpr int kGeneralFailure = 162;
// The running total grew beyond the largest size.
inline constexpr int kTotalOverflow = 205;

}  // namespace velmarot::run_error

namespace velmarot {

// What a failed system call was doing, which decides some of the numbers.
enum class FileStep : std::uint8_t { kOpenRead, kCreate, kRead, kWrite };
// The run-error number for `error` (an errno) from a call of `step`; 162,
// general failure, for an errno of no other meaning.
int FailureNumber(int error, FileStep step);
// The number for what SyncWithin (stalled_write.h) gave: 0 when the data are
// durable or the file system cannot sync (EINVAL: it has nothing it could
// lose), 160 when the sync did not finish in time, else as a failed write.
int SyncFailureNumber(int error);

// The break ends the program with this code and no report.
inline constexpr int kBreakExitCode = 255;
// So does an ending signal or a hangup of the terminal.
inline constexpr int kEndSignalExitCode = 255;
// A fault of the program itself (a fixed table too small for what it must
// hold) ends it with this code and a line on the standard error.
inline constexpr int kProgramFaultExitCode = 70;

}  // namespace velmarot
