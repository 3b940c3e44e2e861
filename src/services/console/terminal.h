// SPDX-License-Identifier: MIT
// The terminal the user sits at: /dev/tty whatever the standard streams are.
// It composes the terminal's parts (its settings, its gathered output, what
// it sends), keeps its size, and turns the signal records into one event at
// a time; it gives the terminal back at every stop and at the end.
//
// There is one terminal per process: the signals it reads are the process's
// own, and the settings it gives back at the end are those of the process's
// one controlling terminal.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "services/console/byte_sink.h"
#include "services/console/key_decoder.h"
#include "services/console/terminal_input.h"
#include "services/console/terminal_line.h"
#include "services/console/terminal_output.h"
#include "services/console/terminal_settings.h"
#include "services/process/program_end.h"
#include "services/process/signals.h"

namespace velmarot {

class Terminal final : private TerminalOutput::Stopper {
 public:
  static constexpr std::size_t kOutputCapacity = TerminalOutput::kCapacity;
  static constexpr long kAnswerMs = TerminalInput::kAnswerMs;

  Terminal() : settings_(line_), output_(line_, *this), input_(line_) {}
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Opens /dev/tty, saves its settings and takes it (RawSettings). In the
  // background the settings are taken once the program is brought to the
  // front. Returns 0, or the errno of the open or of tcgetattr that failed
  // (ENXIO or ENOTTY: there is no terminal; EMFILE: no descriptor left for
  // it).
  int Open();

  // The size: read at Open and at every kResized. Each of the two is the
  // last one the terminal reported other than 0, or 80 x 25 until it
  // reports one.
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // Where the screen writer gathers the output, without waiting: room of
  // kOutputCapacity, and past it what the terminal does not take at once is
  // given up (TakeOverflowed).
  ByteSink& output() { return output_; }
  // Hands all gathered output to the terminal (TerminalOutput::HandOn): a
  // stop due stops the program there, the settings given back and taken
  // again after the continue.
  void HandOn() { output_.HandOn(); }
  // Hands on what the terminal takes now, without waiting; true when
  // nothing is left gathered.
  bool TryHandOn() { return output_.TryHandOn(); }
  // Bytes gathered and not yet taken by the terminal.
  std::size_t pending() const { return output_.pending(); }
  // Gives up what is gathered (but what finishes a sequence the terminal
  // has begun): output that a whole redraw makes stale.
  void DropOutput() { output_.Drop(); }
  // True once since gathering gave output up: the output since the last
  // call is not whole.
  bool TakeOverflowed() { return output_.TakeOverflowed(); }

  // What came, in this order: a continue after a stop, when someone else may
  // have written to the terminal and the settings were read afresh
  // (kResumed); the break (kBreak); an ending signal or a hangup (kEnd,
  // which stays due); a stop signal (kStop, dealt with by Stop); a new window
  // size, already read (kResized). A break or an end never waits behind a
  // stop.
  enum class Event : std::uint8_t { kNone, kStop, kResumed, kBreak, kEnd, kResized };
  Event TakeEvent() { return EventDue() ? TakeDueEvent() : Event::kNone; }
  // TakeEvent would give more than kNone; a look at a few flags.
  bool EventDue() const { return resumed_ || line_.gone || AnyPending(); }
  // For kStop: hands on the output, gives the terminal its settings back
  // (the default rendition first where no sequence of ours is unfinished),
  // stops the process until it is continued, reads the settings in force
  // then (what the user changed meanwhile is kept, and its erase byte is
  // Backspace from then on) and takes the terminal again. Stops once: not
  // again when the hand-on stopped already, and not when a break or an end
  // came meanwhile.
  void Stop();

  // Asks the terminal to answer once it has shown all the output gathered
  // before (a device-attributes query, gathered after it), so that what it
  // has taken is known without a refused write. Only while our settings are
  // in force, one question at a time, and never again once a terminal that
  // never answered left one unanswered for kAnswerMs. Whatever gives the
  // terminal to another reader (a stop, a typed list, the end) waits for
  // the answer first, kAnswerMs at most (the end: its own deadline), and
  // the key reads drop it. False when not asked.
  bool Ask();
  // A question is out and its answer has not come yet: looks, without
  // waiting, at what the terminal sent (its keys are kept for ReadKey).
  bool Asking() { return input_.Asking(); }

  // Looks at the terminal itself for a hangup, at most once every
  // kHangupLookMs, and at the system's pending set for a stop from outside
  // once every kStopLookMs:
  // with SIGHUP ignored a hangup sends no signal, and a list that never
  // ends a line or a FIFO that never opens gives no read or write of the
  // terminal that would see it. A hangup seen is kEnd.
  static constexpr long kHangupLookMs = 25;
  void NoticeHangup();

  // Waits for the next key, taking the terminal when our settings are not
  // in force and handing the output on first. kEvent: an event is due
  // instead (TakeEvent gives it); the wait is cut short at once for it.
  using Read = TerminalInput::Read;
  Read ReadKey(Key* key);
  // A whole key typed ahead was read already: ReadKey gives it at once.
  bool KeyAhead() { return input_.KeyAhead(); }
  // Drops the keys typed ahead, decoded or not, and what the terminal holds
  // unread.
  void DiscardInput() { input_.Discard(); }

  // A read of this terminal for another reader of it (a list typed at it):
  // when `fd` is this terminal (the controlling one), up to `count` bytes.
  // In the foreground the user's settings are lent to the typing meanwhile
  // (TypingSettings, with the program's break), after the answer to a
  // question out came; the program's are back before this returns. Every LF
  // that ends a line read (one read may hold more) is given as CR. A new
  // size or a continue goes on waiting; -1 with EINTR when a stop, the
  // break or an end is due or the terminal hung up (TakeEvent then says
  // which), also at once from the background (a stop of our own), and -1
  // with EIO once it hung up. False, having done nothing, when `fd` is
  // another file.
  bool ReadLent(int fd, unsigned char* bytes, std::size_t count, ssize_t* got);

  // From here on the program is ending: its output to the terminal as a
  // whole waits no longer than kEndStallMs (stalled_write.h) from its first
  // hand-on, in however many pieces it goes, after which what the terminal
  // did not take is dropped, so that no terminal and no screen's size can
  // hold the end. The last kClosingMs of that time are kept for the closing
  // bytes (what finishes a sequence the terminal has begun, the default
  // rendition): the screen's output gets the rest.
  void BeginEnd() { output_.BeginEnd(); }

  // The end, once. On the ordinary road: the gathered output and the
  // default rendition after it, and then the answer to a question out, all
  // within the end's bound (BeginEnd). On the fault road: without waiting,
  // what finishes a sequence begun and the default rendition, as far as the
  // terminal takes them now; also when a fault cuts the ordinary road
  // short. Either way the saved settings last; once they are given back,
  // nothing more.
  void Restore(EndRoad road);

 private:
  enum class Rendition : std::uint8_t { kSendDefault, kLeaveAsIs };
  void ReadSize();
  // The output's stops: the terminal as the hand-on left it.
  void StopHere() override { StopHere(Rendition::kLeaveAsIs); }
  void StopHere(Rendition rendition);
  // Gives the user's settings back for a stop, after the answer to a
  // question out.
  void GiveBack(Rendition rendition);
  // After a continue: the settings read afresh and taken again.
  void TakeAgain();
  Event TakeDueEvent();

  TerminalLine line_;
  TerminalSettings settings_;
  TerminalOutput output_;
  TerminalInput input_;
  int columns_ = 80;
  int rows_ = 25;
  bool resumed_ = false;
  bool restoring_ = false;            // the ordinary road of the end began
  volatile bool given_back_ = false;  // read by the fault road
  long last_look_ms_ = 0;
  long stop_look_ms_ = 0;
};

}  // namespace velmarot
