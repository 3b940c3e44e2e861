// SPDX-License-Identifier: MIT
#include "launch_refusal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmarot::harness {

// Reads errno, so call it right after the failing step, before a close or another call can
// overwrite it.
std::string Failure(const std::string& what) { return what + ": " + std::strerror(errno); }

void RefuseLaunch(const char* command, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", command, why.c_str());
  // No exit handlers or static destructors run; the line is already out, since the standard error
  // is unbuffered.
  std::_Exit(kLaunchRefused);
}

}  // namespace velmarot::harness
