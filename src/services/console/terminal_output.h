// SPDX-License-Identifier: MIT
// The terminal's gathered output: room for the largest frame, so that
// gathering never waits; handed on to the terminal waiting as long as it
// takes, without waiting, or within the end's bound; and given up where a
// redraw makes it stale or the terminal takes nothing, but for the bytes
// that finish a sequence or character the terminal has begun, so that its
// output never stops inside one.
#pragma once

#include <cstddef>

#include "services/console/byte_sink.h"
#include "services/console/terminal_line.h"

namespace velmarot {

class TerminalOutput final : public ByteSink {
 public:
  // Room for the largest whole frame the screen writer can make.
  static constexpr std::size_t kCapacity = std::size_t{4} * 1024 * 1024;
  // The last part of the end's bound is the closing bytes' alone (what
  // finishes a sequence begun, the default rendition): a terminal that
  // takes output slowly is given them rather than more of a screen.
  static constexpr long kClosingMs = 100;

  // Where the output stops the process, the owner of the terminal does it:
  // gives the terminal back, stops until continued and takes it again.
  class Stopper {
   public:
    virtual void StopHere() = 0;

   protected:
    ~Stopper() = default;
  };

  TerminalOutput(TerminalLine& line, Stopper& stopper) : line_(line), stopper_(stopper) {
    next_ = out_;
    limit_ = out_ + kCapacity;
  }
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  // Hands all gathered output to the terminal, waiting as long as it takes;
  // a stop due while the terminal takes nothing, or one our own background
  // write under tostop sends, stops the program there (Stopper). Returns
  // early, keeping what was not taken, when a break or an end is due;
  // drops what was not taken when the terminal hung up. After BeginEnd it
  // waits no longer than the end's deadline less kClosingMs, and what the
  // terminal did not take by then is dropped.
  void HandOn();
  // Hands on what the terminal takes now, without waiting; true when
  // nothing is left gathered (also when it hung up: then all is dropped).
  // In the background under tostop nothing is written: the stop that sends
  // is taken at the next look at the events.
  bool TryHandOn();
  // Bytes gathered and not yet taken by the terminal.
  std::size_t pending() const { return gathered(); }
  // Gives up what is gathered but for the bytes that finish a sequence or
  // character the terminal has begun.
  void Drop();
  // True once since gathering ran out of room and gave output up: the
  // output since the last call is not whole.
  bool TakeOverflowed() {
    const bool overflowed = overflowed_;
    overflowed_ = false;
    return overflowed;
  }
  // Gathers `count` bytes; false, gathering nothing, where there is no room.
  bool Append(const char* bytes, std::size_t count);
  // The terminal's cursor is at a boundary: no sequence or character of
  // ours is begun and unfinished there.
  bool at_boundary() const { return unfinished_ == 0; }
  // The default rendition to the terminal at once, past what is gathered,
  // and only as far as the terminal takes it now.
  void SendDefaultRenditionNow();

  // From here on the program is ending: the output as a whole waits no
  // longer than kEndStallMs (stalled_write.h) from the first hand-on after
  // this, in however many pieces it goes; what the terminal did not take
  // by then is dropped. Never a stop for a background write from here on.
  void BeginEnd();
  // The end's one deadline (MonotonicMs), set at the first call after
  // BeginEnd.
  long EndBy();
  // The end's last output: what is gathered within the end's deadline less
  // kClosingMs, the rest given up; then the default rendition, within the
  // deadline.
  void HandOnAtEnd();
  // The fault road's: without waiting for anyone, the bytes that finish
  // what the terminal has begun and the default rendition, as far as the
  // terminal takes them now; the rest given up. Async-signal-safe.
  void FinishAtFault();

 private:
  std::size_t gathered() const { return static_cast<std::size_t>(next_ - out_); }
  void SetGathered(std::size_t count) { next_ = out_ + count; }
  // Room at the end of the gathered output without waiting: what the
  // terminal does not take at once is dropped (overflowed_). Defined here,
  // so that no file of the program holds the class's vtable alone: the
  // program is built without run-time type information, and a test that
  // derives from the Stopper or checks calls needs the class's.
  void MakeRoom(std::size_t count) override {
    if (TryHandOn() || kCapacity - gathered() >= count) return;
    Drop();
    overflowed_ = true;
  }
  // What is gathered, waiting for the terminal until `deadline_ms`
  // (MonotonicMs); what it did not take by then is dropped.
  void HandOnBefore(long deadline_ms);
  // Until the terminal takes output again or a signal comes; every
  // kStopLookMs a stop waiting blocked in the system is looked for.
  void WaitForRoom();
  // True when the write would be a background write under tostop: a stop
  // of our own then waits (StopBehindOwnAccess).
  bool StopsBeforeWriting();
  // `done` of the `size` gathered bytes were taken: the rest moves up.
  void Took(std::size_t done, std::size_t size);

  TerminalLine& line_;
  Stopper& stopper_;
  bool ending_ = false;
  bool overflowed_ = false;
  long end_by_ms_ = 0;  // when the end's output is given up; 0: not yet set
  // The first bytes of the gathered output that finish a sequence or a
  // character whose beginning the terminal has taken; 0 at a boundary.
  // Read by the fault road.
  volatile std::size_t unfinished_ = 0;
  // What is gathered: out_ up to next_ (the sink's write position).
  char out_[kCapacity];
};

}  // namespace velmarot
