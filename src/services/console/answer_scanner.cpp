// SPDX-License-Identifier: MIT
#include "services/console/answer_scanner.h"

namespace velmarot {

// Runs a state machine over the bytes; the state stays in the object between calls, so a sequence
// cut by one read goes on in the next.
int AnswerScanner::Scan(const std::uint8_t* bytes, std::size_t count) {
  int answers = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    // ESC starts afresh from every state: ESC [ ? 1 ESC [ ? 6 c counts one answer.
    if (b == 0x1B) {
      state_ = State::kEscape;
      continue;
    }
    switch (state_) {
      case State::kGround:
        break;
      case State::kEscape:
        state_ = b == '[' ? State::kBracket : State::kGround;
        break;
      case State::kBracket:
        state_ = b == '?' ? State::kParameters : State::kGround;
        break;
      case State::kParameters:
        if (b == 'c') {
          ++answers;
          state_ = State::kGround;
        } else if (!((b >= '0' && b <= '9') || b == ';')) {
          state_ = State::kGround;
        }
        break;
    }
  }
  return answers;
}

}  // namespace velmarot
