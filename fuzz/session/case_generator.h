// SPDX-License-Identifier: MIT
// Fuzzed sessions made from a seed: a list with sizes and lines that mean
// something to the program or nearly so, the keys, signals, stops and
// resizes typed and sent at random times, and the roads that change how
// the program is started and what it is given.
#pragma once

#include <cstdint>

#include "session_case.h"

namespace velmarot::sessionfuzz {

// A random session; the same seed gives the same session. Each road of
// `roads` is taken now and then.
SessionCase GenerateCase(std::uint64_t seed, unsigned roads = 0);

}  // namespace velmarot::sessionfuzz
