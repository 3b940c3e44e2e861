// SPDX-License-Identifier: MIT
#include "services/console/presenter.h"

#include <cstdlib>
#include <string_view>

#include "services/process/stalled_write.h"

namespace velmarot {
namespace {

// GNU screen erases in the default colours unless told `defbce on`, when
// it calls itself screen-bce (or screen.NAME-bce).
bool ErasesInBackground() {
  const char* const name = std::getenv("TERM");
  if (name == nullptr) return true;
  const std::string_view term(name);
  const bool screen = term == "screen" || term.substr(0, 7) == "screen.";
  return !screen || (term.size() >= 4 && term.substr(term.size() - 4) == "-bce");
}

}  // namespace

static_assert(Terminal::kOutputCapacity >= ScreenWriter::kMostBytes + ByteSink::kMaxReserve,
              "a whole frame fits the terminal's gathered output");

void Presenter::FollowTerminal() {
  writer_.SetTerminal(terminal_.columns(), terminal_.rows(), ErasesInBackground());
}

void Presenter::Offer() {
  pieces_ = 0;
  if (!screen_.cleared()) return;
  const long now = MonotonicMs();
  // A frame's time is counted from the last screen that went out: a walk
  // shorter than that sends nothing between its first screen, offered as
  // soon as it is cleared, and the screen that waits.
  if (now < next_frame_ms_) return;
  // The frame before is still on its way: looked at again a frame later,
  // so that a lagging terminal costs a call a frame, not one a screen.
  next_frame_ms_ = now + kFrameMs;
  if (terminal_.pending() > 0 && !terminal_.TryHandOn()) return;
  if (terminal_.Asking()) return;
  writer_.Send(screen_, terminal_.output());
  if (terminal_.TakeOverflowed()) writer_.Forget();
  // A screen that shows as it stands (the one a key just answered) costs
  // nothing more.
  if (terminal_.pending() == 0) return;
  terminal_.Ask();
  terminal_.TryHandOn();
}

void Presenter::Present() {
  // The frame before goes first, so that this one has all the room.
  terminal_.HandOn();
  writer_.Send(screen_, terminal_.output());
  if (terminal_.TakeOverflowed()) {
    writer_.Forget();
    terminal_.HandOn();
    writer_.Send(screen_, terminal_.output());
  }
  terminal_.HandOn();
  next_frame_ms_ = MonotonicMs() + kFrameMs;
}

void Presenter::Redraw(bool resized) {
  if (resized) FollowTerminal();
  // What is still gathered of an earlier frame is stale now.
  if (screen_.cleared()) terminal_.DropOutput();
  writer_.Forget();
  writer_.Send(screen_, terminal_.output());
  terminal_.TryHandOn();
}

}  // namespace velmarot
