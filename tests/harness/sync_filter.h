// SPDX-License-Identifier: MIT
// A seccomp filter on the calling process and everything it executes: how
// fdatasync() is answered, and whether new processes are refused. The one
// filter of the sync_filter command, the session fuzzer and the unit tests
// of the end's sync.
#pragma once

#include <cstdint>

namespace velmarot::harness {

enum class SyncAnswer : std::uint8_t {
  kAsIs,   // the file system answers
  kSkip,   // succeeds at once without syncing
  kFail,   // fails with EIO
  kStall,  // never answered (a file system that does not answer), killable
};

// Installs the filter (no new privileges from here on); with `refuse_forks`
// every clone, clone3, fork and vfork fails with EAGAIN, as at a limit on
// processes. A stalled sync's listener is left open, and inherited across
// exec, never read. False, with errno set, when the filter cannot be had.
// Only x86-64 calls are filtered; others pass.
bool FilterSyncsAndForks(SyncAnswer answer, bool refuse_forks);

}  // namespace velmarot::harness
