// SPDX-License-Identifier: MIT
// The disk files closed during the run whose data the end still makes
// durable: a descriptor of each kept until the end, so that one sync for all
// there replaces a wait at each close. Nothing here allocates.
#pragma once

#include <cstddef>

namespace velmarot {

// Room for a few more than the program's one file written, for tests.
inline constexpr std::size_t kMaxSyncsAtEnd = 8;

// Keeps `fd` open for the end's sync, which closes it; false, keeping
// nothing, when all kMaxSyncsAtEnd places are taken (the caller then syncs
// at once).
bool RememberSyncAtEnd(int fd);

// At the end: with `sync`, makes each kept descriptor's data durable, within
// the end's stall bound each (SyncWithin, stalled_write.h); closes them all
// either way. Returns 0, or the run-error number of the first that failed.
int SyncKeptAtEnd(bool sync);

}  // namespace velmarot
