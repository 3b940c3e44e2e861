// SPDX-License-Identifier: MIT
// Finds the terminal's answers to a device-attributes query (CSI ? ... c)
// in what it sends, however the reads split them. No key sends such a
// sequence; the key decoder drops it whole as one it does not know. Pure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmarot {

class AnswerScanner {
 public:
  // Looks at `count` more bytes from the terminal; returns how many answers
  // ended in them.
  int Scan(const std::uint8_t* bytes, std::size_t count);

 private:
  enum class State : std::uint8_t { kGround, kEscape, kBracket, kParameters };
  State state_ = State::kGround;
};

}  // namespace velmarot
