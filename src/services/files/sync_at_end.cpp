// SPDX-License-Identifier: MIT
#include "services/files/sync_at_end.h"

#include <unistd.h>

#include "services/process/run_error.h"
#include "services/process/stalled_write.h"

namespace velmarot {
namespace {

struct Kept {
  // Negative marks a free place.
  int fd = -1;
};
Kept g_kept[kMaxSyncsAtEnd];

}  // namespace

bool RememberSyncAtEnd(int fd) {
  for (Kept& slot : g_kept) {
    if (slot.fd < 0) {
      slot.fd = fd;
      return true;
    }
  }
  return false;
}

int SyncKeptAtEnd(bool sync) {
  int lost = 0;
  for (Kept& slot : g_kept) {
    if (slot.fd < 0) continue;
    const int number = sync ? SyncFailureNumber(SyncWithin(slot.fd, kEndStallMs)) : 0;
    // Only the first failure is reported, but the loop goes on, so the later descriptors are still
    // synced and closed.
    if (lost == 0) lost = number;
    close(slot.fd);
    // Frees the place, so a second call does not close the descriptor again.
    slot.fd = -1;
  }
  return lost;
}

}  // namespace velmarot
