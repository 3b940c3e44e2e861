// SPDX-License-Identifier: MIT
#include "services/process/process_start.h"

#include <csignal>

#include "services/process/program_end.h"
#include "services/process/signals.h"
#include "services/process/standard_streams.h"

namespace velmarot {

void StartProcess() {
  SecureStandardStreams();
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // The end waits for the child that makes Req.MSG durable: an ignored
  // SIGCHLD, inherited from the starter, would have it reaped unseen and the
  // sync taken for one that never finished.
  std::signal(SIGCHLD, SIG_DFL);
  StartSignals();
  CatchFaultSignals();
}

}  // namespace velmarot
