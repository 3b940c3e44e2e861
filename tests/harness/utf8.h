// SPDX-License-Identifier: MIT
// Code points as the UTF-8 bytes terminals show them: shared by the screen
// reader and the tests' own oracles.
#pragma once

#include <cstdint>
#include <string>

namespace velmarot::harness {

// The code point as UTF-8 (one to four bytes; no check for surrogates).
std::string Utf8(std::uint32_t code_point);

}  // namespace velmarot::harness
