// SPDX-License-Identifier: MIT
// What the keys a fuzzed session types mean to the prompts: the bytes Linux
// terminals send, each write one key, and the PC character and scan code
// the console must report for it. Written from the terminal key tables as
// data, apart from the program's key decoder. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmarot::sessionfuzz {

struct KeyMeaning {
  bool known = false;  // the table names these bytes as one write
  bool waits = false;  // the meaning is settled only when the escape time runs out
  // What the prompts read for the key, in order: its character code, or 0
  // and its scan code; empty for a sequence that gives no key.
  std::vector<std::uint8_t> codes;
};

// The meaning of `bytes`, typed as one write into a program that read
// nothing of it yet, with `erase` the terminal's erase character.
KeyMeaning MeaningOf(std::string_view bytes, std::uint8_t erase);

// Every write the table names, apart from the single bytes: for the
// generator to pick from. Each has a meaning for either erase character.
const std::vector<std::string>& TableWrites();

}  // namespace velmarot::sessionfuzz
