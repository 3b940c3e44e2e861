// SPDX-License-Identifier: MIT
// FormatSize: a SizeValue shown in fixed-point notation, its digits taken
// from the exact binary value. Keeps no state.
#pragma once

#include <cstddef>
#include <string_view>

#include "services/size/size_value.h"

namespace velmarot {

// Fixed-point text with `decimals` (0 to 11) digits behind the point, blanks
// in front up to `width`; a longer text is given whole. The digits are those
// of the exact binary value: at most 11 significant ones, rounded on the next
// digit (5 or more rounds up), every later place shown as 0. A negative value
// shows its "-" even where every digit shown is 0.
// The shown text: at most kCapacity characters, the first ones kept, as a
// LineText keeps them, so that a wide field cannot overrun it.
class SizeText {
 public:
  static constexpr std::size_t kCapacity = 255;
  std::string_view view() const { return {chars_, length_}; }
  // Appends what fits of `text`; false when something did not.
  bool Append(std::string_view text) {
    const std::size_t room = kCapacity - length_;
    const std::size_t count = text.size() < room ? text.size() : room;
    for (std::size_t i = 0; i < count; ++i) chars_[length_ + i] = text[i];
    length_ += count;
    return count == text.size();
  }

 private:
  std::size_t length_ = 0;
  char chars_[kCapacity];
};

SizeText FormatSize(const SizeValue& value, int width, int decimals);

}  // namespace velmarot
