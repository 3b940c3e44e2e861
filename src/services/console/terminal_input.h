// SPDX-License-Identifier: MIT
// What the terminal sends: keys, decoded as they come; the answers to the
// program's question, which tell that the terminal has shown the output
// gathered before it; and the lines a user types at the terminal for a list
// read from it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "services/console/answer_scanner.h"
#include "services/console/key_decoder.h"
#include "services/console/terminal_line.h"

namespace velmarot {

class TerminalInput {
 public:
  // How long a question waits for its answer: a terminal that never
  // answered one in this time is not asked again.
  static constexpr long kAnswerMs = 500;

  explicit TerminalInput(TerminalLine& line) : line_(line) {}
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // The byte the erase key sends, which decodes as Backspace.
  void SetEraseByte(std::uint8_t erase_byte) { decoder_.SetEraseByte(erase_byte); }

  // No question is out, and questions are worth asking.
  bool MayAsk() const { return !asking_ && ask_; }
  // The question went into the output just now.
  void Asked();
  // A question is out and its answer has not come yet: looks, without
  // waiting, at what the terminal sent (its keys are kept). A question left
  // unanswered for kAnswerMs by a terminal that never answered is given up,
  // and no other is asked.
  bool Asking();
  // Until the answer to the question out came, `until_ms` (MonotonicMs)
  // passed, or the keys typed meanwhile fill the decoder; in the foreground
  // only. No question is out afterwards.
  void AwaitAnswer(long until_ms);

  // Waits for the next key. kEvent: the terminal hung up or a signal's
  // record waits (AnyPending), for which the wait is cut short at once.
  // From the background nothing is read: a stop of our own is made due
  // (StopBehindOwnAccess), and kEvent follows; so too when the read is
  // refused after a move to the background. Every kStopLookMs without a
  // key (our settings' VTIME) a stop the system holds is looked for.
  enum class Read : std::uint8_t { kKey, kEvent };
  Read ReadKey(Key* key);
  // A whole key typed ahead was read already: ReadKey gives it at once.
  bool KeyAhead();
  // Drops the keys typed ahead, decoded or not.
  void Discard();

  // True when a read would be a background read: a stop of our own then
  // waits (StopBehindOwnAccess). Never while our settings are in force.
  bool StopsBeforeReading();
  // One read of a line typed at the terminal, with whatever settings are in
  // force: up to `count` bytes, every LF in them given as CR, and their
  // number in `got`. Only a stop, the break or an end due ends the wait (a
  // new size or a continue waits on): `got` -1 and EINTR. At the end of the
  // data or a refusal, a hangup is EINTR with the line gone; otherwise (the
  // user's end of file, an error) `got` is read()'s. Returns the errno the
  // caller reports.
  int ReadTypedLine(unsigned char* bytes, std::size_t count, ssize_t* got);

 private:
  // One read of what the terminal has, waiting for it when there is none;
  // every handled signal cuts the wait short.
  void ReadSome();
  // What the terminal sent: answers noted, the rest to the key decoder.
  void Received(const std::uint8_t* bytes, std::size_t count);
  // Reads what the terminal has sent, without waiting.
  void TakeInput();

  TerminalLine& line_;
  KeyDecoder decoder_;
  Key ahead_;  // taken from the decoder by KeyAhead
  bool has_ahead_ = false;
  AnswerScanner answer_scanner_;
  bool asking_ = false;   // a question is out
  bool answers_ = false;  // the terminal answered a question
  bool ask_ = true;       // questions are worth asking
  long asked_ms_ = 0;
};

}  // namespace velmarot
