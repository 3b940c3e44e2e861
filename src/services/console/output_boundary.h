// SPDX-License-Identifier: MIT
// Where the program's own terminal output may be cut: between escape
// sequences and between characters, never inside one. The output holds only
// CSI sequences (ESC [ parameters final), UTF-8 characters and single
// control bytes, so a short look around the cut tells. Pure.
#pragma once

#include <cstddef>

namespace velmarot {

// How many of the bytes from `at` on (up to `size`) finish the CSI sequence
// or UTF-8 character that the bytes before `at` began; 0 when `at` is a
// boundary. The look back goes no further than `from`, which must be one.
std::size_t UnfinishedAt(const char* bytes, std::size_t from, std::size_t at, std::size_t size);

}  // namespace velmarot
