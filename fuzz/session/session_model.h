// SPDX-License-Identifier: MIT
// What the program must have done with a list and the keys typed: the list
// read by the line-file and scanner rules, its sizes worked out exactly on
// rationals, the typed writes given their meaning by the key table, the
// prompts answered in turn, and so the request lines ordered and how the
// run ends. Nothing here comes from the program's own code: the sizes are
// the model's own (ModelSize), rounded by the size tests' exact reference,
// and the keys' meanings come from its own table. Pure.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarot::sessionfuzz {

// A size as the model holds it: the exact value of the member of the size
// value set that a size text, or a sum, rounds to; zero for a refused text
// and for an entry without a size.
struct ModelSize {
  mpq_class exact = 0;
  // An entry is offered only with a size other than zero.
  bool offered() const { return exact != 0; }
  friend bool operator==(const ModelSize& a, const ModelSize& b) { return a.exact == b.exact; }
};

// One pass of the order loop: the entry's request text and size.
struct ListPass {
  std::string request;
  ModelSize size;
};

// The passes the program makes over `list`, the last one being the pass
// that met the end of the list.
std::vector<ListPass> ScanPasses(std::string_view list);

// The passes the program can have made over the first bytes of a list whose
// rest never comes: the pass that waits for more is left out. A line is
// whole at its CR (an LF after it is skipped later, not waited for).
std::vector<ListPass> CompletePasses(std::string_view prefix);

// A size text by the size syntax and limits, rounded exactly to the value
// set; nullopt for a refused text.
std::optional<ModelSize> ExactSize(std::string_view text);
// A list line typed with the terminal's line editing: `keys` as typed, the
// erase character taking back one character, Ctrl+U (kill) the whole line
// and Ctrl+W (word erase) back to the last word's start.
std::string EditedLine(std::string_view keys, std::uint8_t erase);

// The sum of two members, rounded exactly; nullopt when it overflows.
std::optional<ModelSize> ExactSum(const ModelSize& a, const ModelSize& b);

// Turns what was typed into the codes the prompts read, in order.
class AnswerModel {
 public:
  // `erase` is the terminal's erase character when the program started.
  explicit AnswerModel(std::uint8_t erase) : erase_(erase) {}
  // The erase character in force from the next write on (the program reads
  // the settings afresh when it takes the terminal back).
  void SetErase(std::uint8_t erase) { erase_ = erase; }

  // One write to the terminal. Returns true when its last key hangs on the
  // escape time (a lone ESC, a begun sequence): the caller must then let the
  // program see that time run out with nothing typed, and say so with
  // TimeOut(), before it types more.
  bool Type(std::string_view bytes);
  // The escape time ran out after the last write.
  void TimeOut();
  // The last write may have been read together with what follows (it
  // waited unread): what the prompts read from then on is not known.
  void LoseTrack() { modelled_ = false; }

  // The codes in the order the prompts read them: a key without a character
  // code gives 0 and then its scan code; one with neither gives 3.
  const std::vector<std::uint8_t>& answers() const { return answers_; }
  // False once a write the key table does not name was typed: what the
  // prompts read from then on is not known.
  bool modelled() const { return modelled_; }

 private:
  std::uint8_t erase_;
  std::vector<std::uint8_t> answers_;
  std::vector<std::uint8_t> waiting_;  // the meaning of a write that waits for the escape time
  bool modelled_ = true;
};

struct Prediction {
  enum class End {
    kWaiting,   // at a prompt with no answer left, or for more of the list
    kNormal,    // the list or Q ended the dialogue: exit code 0
    kOverflow,  // the total overflowed after an order: run error 205
  };
  End end = End::kWaiting;
  std::vector<std::string> lines;  // the request lines ordered, in order
  std::size_t answers_used = 0;
};

// `list_ends`: false when the passes are all there is so far and the list
// goes on later (or never): running out of them then waits rather than ends.
Prediction Predict(const std::vector<ListPass>& passes, const std::vector<std::uint8_t>& answers,
                   bool list_ends = true);

// Req.MSG's bytes: the header for recipient and server, then `lines`.
std::string MessageBytes(std::string_view recipient, std::string_view server,
                         const std::vector<std::string>& lines);

}  // namespace velmarot::sessionfuzz
