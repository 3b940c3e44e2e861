// SPDX-License-Identifier: MIT
// What the program must have done with a list and the keys typed: the list
// read by the line-file and scanner rules, the typed bytes cut into keys by
// the program's own key decoder, the prompts answered in turn, and so the
// request lines ordered and how the run ends. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/console/key_decoder.h"
#include "services/size/size_format.h"
#include "services/size/size_parse.h"
#include "services/size/size_value.h"

namespace velmarot::sessionfuzz {

// One pass of the order loop: the entry's request text and size.
struct ListPass {
  std::string request;
  SizeValue size;
};

// The passes the program makes over `list`, the last one being the pass
// that met the end of the list.
std::vector<ListPass> ScanPasses(std::string_view list);

// Turns what was typed into the codes the prompts read, in order.
class AnswerModel {
 public:
  // `erase` is the terminal's erase character when the program started.
  explicit AnswerModel(std::uint8_t erase) : decoder_(erase) {}

  // One write to the terminal. Returns true when its last key hangs on the
  // escape time (a lone ESC, a begun sequence): the caller must then let the
  // program see that time run out with nothing typed, and say so with
  // TimeOut(), before it types more.
  bool Type(std::string_view bytes);
  // The escape time ran out after the last write.
  void TimeOut();

  // The codes in the order the prompts read them: a key without a character
  // code gives 0 and then its scan code; one with neither gives 3.
  const std::vector<std::uint8_t>& answers() const { return answers_; }

 private:
  void Take(bool timed_out);

  KeyDecoder decoder_;
  std::vector<std::uint8_t> answers_;
};

struct Prediction {
  enum class End {
    kWaiting,   // at a prompt, with no answer left
    kNormal,    // the list or Q ended the dialogue: exit code 0
    kOverflow,  // the total overflowed after an order: run error 205
  };
  End end = End::kWaiting;
  std::vector<std::string> lines;  // the request lines ordered, in order
  std::size_t answers_used = 0;
};

Prediction Predict(const std::vector<ListPass>& passes, const std::vector<std::uint8_t>& answers);

// Req.MSG's bytes: the header for recipient and server, then `lines`.
std::string MessageBytes(std::string_view recipient, std::string_view server,
                         const std::vector<std::string>& lines);

}  // namespace velmarot::sessionfuzz
