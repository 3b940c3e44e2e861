// SPDX-License-Identifier: MIT
// Runs one fuzzed session against the program and judges it: sanitizer
// output, a death by a signal the program should have handled, a hang,
// terminal settings not given back, bytes outside the program's terminal
// vocabulary, standard output other than a run-error report, and Req.MSG
// against the model of what was ordered.
#pragma once

#include <string>
#include <vector>

#include "session_case.h"

namespace velmarot::sessionfuzz {

struct Finding {
  std::string
      kind;  // sanitizer, stderr, signal, exit, hang, settings, output, message, stdout, stop
  std::string signature;  // what makes two findings the same fault, roughly
  std::string detail;
};

struct SessionReport {
  std::vector<Finding> findings;
  std::string ending;   // how the session ended, in words
  std::string screen;   // the last screen
  std::string summary;  // one line: the status, what the model expected, what was typed
  // A finding here could come from the machine being slow (a hang, a key
  // whose meaning hangs on the escape time): worth running again.
  bool timing_sensitive = false;
};

SessionReport RunSession(const SessionCase& session, const std::string& program);

}  // namespace velmarot::sessionfuzz
