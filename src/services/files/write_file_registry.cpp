// SPDX-License-Identifier: MIT
#include "services/files/write_file_registry.h"

#include <unistd.h>

#include <csignal>

#include "services/files/line_file.h"
#include "services/files/sync_at_end.h"
#include "services/process/program_end.h"
#include "services/process/run_error.h"

namespace velmarot {
namespace {

LineFile* g_write_files[kMaxWriteFiles] = {};

// On the fault road the rest of each buffer is still offered, within the
// stall bound as on every road, since a line the user saw accepted must not
// be lost; only the sync is left out there: the lines are with the system
// by then, and a fault's end starts no child process to wait for.
int HandOnWriteFiles(EndRoad road) {
  // Once: a fault during this step must not hand a buffer on a second time,
  // which would write its lines twice.
  static volatile std::sig_atomic_t begun = 0;
  if (begun != 0) return 0;
  begun = 1;
  const bool sync = road == EndRoad::kOrdinary;
  int lost = 0;
  for (LineFile* file : g_write_files) {
    if (file == nullptr) continue;
    const int number = file->HandOnAtEnd(sync);
    if (lost == 0) lost = number;
  }
  const int unsynced = SyncKeptAtEnd(sync);
  return lost != 0 ? lost : unsynced;
}

}  // namespace

void StartFileLayer() { AddEndStep(&HandOnWriteFiles); }

void RememberWriteFile(LineFile* file) {
  for (auto& slot : g_write_files) {
    if (slot == nullptr) {
      slot = file;
      return;
    }
  }
  // A file the end could not hand on would lose its lines without a word.
  constexpr char kFull[] = "velmarot: more files open for writing than kMaxWriteFiles\n";
  (void)!write(STDERR_FILENO, kFull, sizeof kFull - 1);
  _exit(kProgramFaultExitCode);
}

void ForgetWriteFile(LineFile* file) {
  for (auto& slot : g_write_files) {
    if (slot == file) slot = nullptr;
  }
}

}  // namespace velmarot
