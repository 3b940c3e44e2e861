// SPDX-License-Identifier: MIT
// FormatSize: a SizeValue shown in fixed-point notation, its digits taken
// from the exact binary value. Keeps no state.
#pragma once

#include "services/size/size_value.h"
#include "services/text/line_text.h"

namespace velmarot {

// Fixed-point text with `decimals` (0 to 11) digits behind the point, blanks
// in front up to `width`; a longer text is given whole. The digits are those
// of the exact binary value: at most 11 significant ones, rounded on the next
// digit (5 or more rounds up), every later place shown as 0. A negative value
// shows its "-" even where every digit shown is 0. The text keeps its first
// LineText::kCapacity characters, so that a wide field cannot overrun it.
LineText FormatSize(const SizeValue& value, int width, int decimals);

}  // namespace velmarot
