// SPDX-License-Identifier: MIT
// The terminal the user sits at: /dev/tty whatever the standard streams are,
// its settings (saved, made raw, given back), its size, gathered output and
// waiting for keys, and the signal records turned into one event at a time.
//
// There is one terminal per process: the signals it reads are the process's
// own, and the settings it gives back at the end are those of the process's
// one controlling terminal.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "services/console/answer_scanner.h"
#include "services/console/byte_sink.h"
#include "services/console/key_decoder.h"
#include "services/process/program_end.h"
#include "services/process/signals.h"

namespace velmarot {

class Terminal final : public ByteSink {
 public:
  // Room for the largest whole frame the screen writer can make, so that
  // gathering output never has to wait for the terminal.
  static constexpr std::size_t kOutputCapacity = std::size_t{4} * 1024 * 1024;

  // Opens /dev/tty, saves its settings and takes it: no canonical mode, no
  // echo, no CR translation, no output processing, no flow control, Ctrl+\ (FS)
  // as the interrupt character, no quit, suspend or literal-next character,
  // and no flush of the output queue at the interrupt (NOFLSH).
  // In the background the settings are taken once the program is brought to
  // the front. Returns 0, or the errno of the open or of tcgetattr that
  // failed (ENXIO or ENOTTY: there is no terminal; EMFILE: no descriptor
  // left for it).
  int Open();

  // The size now: read at Open and at every kResized; where the terminal
  // reports none, the last it reported, or 80 x 25.
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  Terminal() {
    next_ = out_;
    limit_ = out_ + kOutputCapacity;
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Hands all gathered output to the terminal, waiting as long as it takes;
  // a stop due while the terminal takes nothing stops the program there
  // (the settings given back; the output goes on after the continue).
  // Returns early, keeping what was not taken, when a break or an end is
  // due, which outrank a stop; drops what was not taken when the terminal
  // hung up, since no one can read it any more. After BeginEnd, waits no
  // longer than BeginEnd says.
  void HandOn();
  // Hands on what the terminal takes now, without waiting; true when
  // nothing is left gathered.
  bool TryHandOn();
  // Bytes gathered and not yet taken by the terminal.
  std::size_t pending() const { return gathered(); }
  // Gives up what is gathered (but what finishes a sequence the terminal
  // has begun): output that a whole redraw makes stale.
  void DropOutput() { DropGathered(); }
  // Gathering never waits: past the room, what the terminal does not take
  // at once is given up. True once since that happened: the output since
  // the last call is not whole.
  bool TakeOverflowed() {
    const bool overflowed = overflowed_;
    overflowed_ = false;
    return overflowed;
  }

  // What came, in this order: a continue after a stop, when someone else may
  // have written to the terminal and the settings were read afresh
  // (kResumed); the break (kBreak); an ending signal or a hangup (kEnd,
  // which stays due); a stop signal (kStop, dealt with by Stop); a new window
  // size, already read (kResized). A break or an end never waits behind a
  // stop.
  enum class Event : std::uint8_t { kNone, kStop, kResumed, kBreak, kEnd, kResized };
  Event TakeEvent() { return EventDue() ? TakeDueEvent() : Event::kNone; }
  // TakeEvent would give more than kNone; a look at a few flags.
  bool EventDue() const { return resumed_ || gone_ || AnyPending(); }
  // For kStop: hands on the output, gives the terminal its settings back,
  // stops the process until it is continued, reads the settings in force
  // then (what the user changed meanwhile is kept, and its erase byte is
  // Backspace from then on) and takes the terminal again. Stops once: not
  // again when the hand-on stopped already, and not when a break or an end
  // came meanwhile.
  void Stop();

  // Asks the terminal to answer once it has shown all the output gathered
  // before (a device-attributes query, gathered after it), so that what it
  // has taken is known without a refused write. Only while our settings are
  // in force in the foreground, one question at a time, and never again
  // once a terminal that never answered left one unanswered for kAnswerMs.
  // Whatever gives the terminal to another reader (a stop, a typed list,
  // the end) waits for the answer first, kAnswerMs at most (the end: its
  // stall bound), and the key reads drop it. False when not asked.
  static constexpr long kAnswerMs = 500;
  bool Ask();
  // A question is out and its answer has not come yet: looks, without
  // waiting, at what the terminal sent (its keys are kept for ReadKey).
  bool Asking();

  // Looks at the terminal itself for a hangup, at most once every
  // kHangupLookMs: with SIGHUP ignored a hangup sends no signal, and a list
  // that never ends a line or a FIFO that never opens gives no read or
  // write of the terminal that would see it. A hangup seen is kEnd.
  static constexpr long kHangupLookMs = 25;
  // How often a wait on the terminal looks for a stop the system holds (a
  // whole number of tenths of a second: the key read's VTIME).
  static constexpr int kStopLookMs = 200;
  void NoticeHangup();

  // Waits for the next key, handing the output on first. kEvent: an event is
  // due instead (TakeEvent gives it); the wait is cut short at once for it.
  enum class Read : std::uint8_t { kKey, kEvent };
  Read ReadKey(Key* key);
  // A whole key typed ahead was read already: ReadKey gives it at once.
  bool KeyAhead();
  // Drops the keys typed ahead, decoded or not.
  void DiscardInput();

  // A read of this terminal for another reader of it (a list typed at it):
  // when `fd` is this terminal, up to `count` bytes as read() gives them.
  // Meanwhile the user's settings are lent to the typing: the saved ones,
  // but with Ctrl+\ (FS) as the interrupt character as always (NOFLSH), no quit or
  // suspend character, and CR or LF typed ending the line (ICRNL on, INLCR
  // and IGNCR off); the program's are back before this returns. Every LF
  // that ends a line read (one read may hold more) is given as CR. A new
  // size or a continue goes on waiting; -1 with EINTR when a stop, the
  // break or an end is due or the terminal hung up (TakeEvent then says
  // which). False, having done nothing, when `fd` is another file.
  bool ReadLent(int fd, unsigned char* bytes, std::size_t count, ssize_t* got);

  // From here on the program is ending: its output to the terminal as a
  // whole waits no longer than kEndStallMs (stalled_write.h) from its first
  // hand-on, in however many pieces it goes, after which what the terminal
  // did not take is dropped, so that no terminal and no screen's size can
  // hold the end.
  // The last part of that time is kept for the closing bytes (what finishes
  // a sequence the terminal has begun, the default rendition): the screen's
  // output gets the rest.
  void BeginEnd();

  // The end. On the ordinary road: the gathered output handed on and the
  // default rendition after it, within the end's bound (BeginEnd), then
  // the saved settings. On the fault road: only the default rendition, without
  // waiting, and the settings; also when a fault cuts the ordinary road
  // short. Once the settings are given back, nothing more.
  void Restore(EndRoad road);

 private:
  enum class Rendition : std::uint8_t { kSendDefault, kLeaveAsIs };
  bool TakeTerminal();
  // raw_ from saved_.
  void MakeRaw();
  void TakeSettingsAfresh();
  void GiveBack(Rendition rendition);
  void StopHere(Rendition rendition);
  Event TakeDueEvent();
  void ReadSize();
  // One read of what the terminal has, waiting for it when there is none;
  // every handled signal cuts the wait short.
  void ReadSome();
  // What the terminal sent: answers noted, the rest to the key decoder.
  void Received(const std::uint8_t* bytes, std::size_t count);
  // Reads what the terminal has sent, without waiting.
  void TakeInput();
  // Until the answer to the question out came, or `until_ms`.
  void AwaitAnswer(long until_ms);
  // What is gathered, waiting for the terminal until `deadline_ms`
  // (MonotonicMs); what it did not take by then is dropped.
  void HandOnBefore(long deadline_ms);
  // The end's one deadline for its terminal output (MonotonicMs), set at
  // the first call after BeginEnd.
  long EndBy();
  void WaitForRoom();
  // True when the access would be a background read, or a background write
  // under tostop: a stop of our own then waits (StopBehindOwnAccess).
  bool StopsBeforeReading();
  bool StopsBeforeWriting();
  // `done` of the `size` gathered bytes were taken: the rest moves up.
  void Took(std::size_t done, std::size_t size);
  // Gives up what is gathered but for the bytes that finish a sequence or
  // character the terminal has begun (unfinished_), so that output never
  // stops inside one.
  void DropGathered();

  int in_fd_ = -1;   // blocking: a read waits for a key or a signal
  int out_fd_ = -1;  // non-blocking: a terminal that takes nothing now holds up nobody
  int columns_ = 80;
  int rows_ = 25;
  bool held_ = false;  // our settings are in force
  bool gone_ = false;  // hung up: nothing more is read or written
  bool resumed_ = false;
  bool own_stop_ = false;  // the stop that waits is one our own access sent
  bool ending_ = false;
  bool restored_ = false;
  bool overflowed_ = false;
  volatile bool given_back_ = false;  // read by the fault road
  // The first bytes of the gathered output that finish a sequence or a
  // character whose beginning the terminal has taken; 0 at a boundary.
  volatile std::size_t unfinished_ = 0;
  long last_look_ms_ = 0;
  bool asking_ = false;   // a question is out
  bool answers_ = false;  // the terminal answered a question
  bool ask_ = true;       // questions are worth asking
  long asked_ms_ = 0;
  AnswerScanner answer_scanner_;
  long end_by_ms_ = 0;  // when the end's output is given up; 0: not yet set
  termios saved_ = {};
  termios raw_ = {};
  KeyDecoder decoder_;
  Key ahead_;  // taken from the decoder by KeyAhead
  bool has_ahead_ = false;
  // What is gathered: out_ up to next_ (the sink's write position).
  std::size_t gathered() const { return static_cast<std::size_t>(next_ - out_); }
  void SetGathered(std::size_t count) { next_ = out_ + count; }
  // Room at the end of the gathered output without waiting: what the
  // terminal does not take at once is dropped (overflowed_).
  void MakeRoom(std::size_t count) override;
  char out_[kOutputCapacity];
};

}  // namespace velmarot
