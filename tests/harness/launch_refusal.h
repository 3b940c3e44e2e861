// SPDX-License-Identifier: MIT
// How the harness's launch commands (private_root, sync_filter,
// background_job) say that the set-up they exist for cannot be had, so that
// a test can tell it from the program's own failure and skip.
#pragma once

#include <string>

namespace velmarot::harness {

// The exit code of a launch command refused its set-up.
inline constexpr int kLaunchRefused = 125;

// `what` and the text of errno now: "seccomp: Operation not permitted".
std::string Failure(const std::string& what);

// Writes "COMMAND: WHY" as one line to the standard error and exits with
// kLaunchRefused, at once.
[[noreturn]] void RefuseLaunch(const char* command, const std::string& why);

}  // namespace velmarot::harness
