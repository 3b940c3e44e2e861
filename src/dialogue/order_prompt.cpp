// SPDX-License-Identifier: MIT
#include "dialogue/order_prompt.h"

#include <cstdint>
#include <optional>

#include "dialogue/list_scanner.h"
#include "dialogue/message_file.h"
#include "services/console/console.h"
#include "services/process/error_places.h"
#include "services/process/program_end.h"
#include "services/process/run_error.h"
#include "services/size/size_arithmetic.h"
#include "services/size/size_format.h"

namespace velmarot {
namespace {

// Runs the dialogue one entry per pass: clear the screen, let the scanner fill the shared state,
// offer the entry and act on one key. An ordered request goes to the message file; the running
// total lives only in the loop.
constexpr std::string_view TitleLine = "                                Velmarot";
// 32 blanks and 8 letters end the title at column 40, the console's least screen width.
static_assert(TitleLine.size() == 40);

// Sizes are held in bytes and shown in kB of 1000 bytes.
void WriteSizeLine(std::string_view label, const SizeValue& bytes) {
  LineText line(label);
  line.Append(FormatSize(DivideSize(bytes, SizeFromWhole(1000)), 4, 1).view());
  line.Append(" kB");
  WriteLine(line.view());
}

std::uint8_t UpperCase(std::uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

}  // namespace

void OrderLoop(ProgramState& state) {
  bool DialogueDone = false;
  SizeValue OrderedTotal = SizeFromWhole(0);
  while (!DialogueDone) {
    ClearScreen();
    WriteLine(TitleLine);
    EndLine();
    // ScanEntry never resets these, so without this an entry lacking a key line would show the
    // previous entry's values.
    state.RequestLine.Clear();
    state.EntrySize = SizeFromWhole(0);
    ScanEntry(state, DialogueDone);
    // No size, no prompt. A last entry with a size is still offered, although DialogueDone is
    // already set by then.
    if (SizeIsZero(state.EntrySize)) continue;
    WriteSizeLine("Size   : ", state.EntrySize);
    WriteSizeLine("Bisher : ", OrderedTotal);
    WriteLine("Bestellen? (J/N) >");
    const std::uint8_t AnswerKey = UpperCase(ReadOneKey());
    if (AnswerKey == 'J') {
      AppendRequest(state.MessageFile, state.RequestLine);
      const std::optional<SizeValue> sum = AddSize(OrderedTotal, state.EntrySize);
      if (!sum) RunErrorExit(run_error::kTotalOverflow, place::kAddTotal);
      OrderedTotal = *sum;
    } else if (AnswerKey == 'Q') {
      DialogueDone = true;
    }
  }
}

}  // namespace velmarot
