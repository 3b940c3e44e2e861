// SPDX-License-Identifier: MIT
// When the screen goes out: the one place between the screen model, the
// screen writer and the terminal. The dialogue draws into the model; the
// presenter brings the terminal up to it when that is worth it: a screen the
// user waits at always, and handed on whole; the screens of a walk at the
// terminal's pace, one frame in flight, and no more often than a display
// shows frames.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/console/screen_model.h"
#include "services/console/screen_writer.h"
#include "services/console/terminal.h"

namespace velmarot {

class Presenter {
 public:
  // About 60 frames a second: what a display shows, and more than a person
  // can follow; a walk's screens in between are passed over.
  static constexpr long kFrameMs = 16;
  // Output that runs on without a clear (a long entry) is offered after
  // this many pieces.
  static constexpr int kPiecesPerOffer = 25;

  Presenter(Terminal& terminal, ScreenModel& screen) : terminal_(terminal), screen_(screen) {}
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // The terminal's size and kind as it reports them now; the next frame is
  // drawn whole.
  void FollowTerminal();

  // Output before the model's first clear: gathered as it comes, at the
  // terminal's cursor.
  void Unplaced(std::string_view piece) {
    writer_.SendUnplaced(piece, screen_.attribute(), terminal_.output());
  }
  // A piece was drawn into the model: now and then the screen is offered.
  void Drawn() {
    if (++pieces_ == kPiecesPerOffer) Offer();
  }
  // A screen of the walk, done or in part. It goes out only when the
  // terminal has shown the frame before (it answered the question sent with
  // it, or, where it does not answer, took the whole write) and a frame's
  // time has passed since the last screen went out; else it is passed
  // over, and a later frame sends the difference. Never waits.
  void Offer();
  // A screen the user waits at (a key, a list that may not come at once,
  // the end): the terminal is brought up to the model and the output handed
  // on whole, waiting as long as the terminal takes it.
  void Present();
  // Someone else may have written, or the terminal's queue was dropped: the
  // next frame draws the screen whole.
  void Forget() { writer_.Forget(); }
  // The standing screen drawn whole and handed on without waiting: after a
  // resize (the size read again first) or a line typed at the terminal.
  void Redraw(bool resized);
  // A stop: what is gathered goes out first, as far as the terminal takes it
  // (Terminal::Stop).
  void Stop() { terminal_.Stop(); }
  // The end: on the ordinary road the last screen presented, then the
  // terminal given back (Terminal::Restore).
  void End(EndRoad road) {
    if (road == EndRoad::kOrdinary) Present();
    terminal_.Restore(road);
  }

 private:
  Terminal& terminal_;
  ScreenModel& screen_;
  ScreenWriter writer_;
  int pieces_ = 0;
  long next_frame_ms_ = 0;  // no walk frame before this
};

}  // namespace velmarot
