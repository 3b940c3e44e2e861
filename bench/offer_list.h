// SPDX-License-Identifier: MIT
// Generated offer lists for the whole-program benchmarks: many entries of the
// usual shape, with or without a size line, or separator lines alone.
#pragma once

#include <string>

namespace velmarot::bench {

// Writes `entries` entries to `path`, each with a name, a date, a description,
// a request line and, when `sizes` is set, a size of 1 kB to 900 kB. Exits
// the benchmark when the file cannot be written.
void WriteOfferList(const std::string& path, int entries, bool sizes);

// Writes `lines` separator lines, each one an entry of its own.
void WriteSeparatorList(const std::string& path, int lines);

}  // namespace velmarot::bench
