// SPDX-License-Identifier: MIT
#include "dialogue/list_scanner.h"

#include <string_view>

#include "services/console/console.h"
#include "services/process/error_places.h"
#include "services/size/size_parse.h"

namespace velmarot {
namespace {
constexpr std::size_t kKeyLength = 5;
constexpr std::size_t kValueColumn = 13;
}  // namespace

void ScanEntry(ProgramState& state, bool& DialogueDone) {
  for (;;) {
    const bool at_end = AtEnd(state.ListFile, place::kListAtEnd);
    if (at_end) DialogueDone = true;
    // The line is looked at where the list file holds it (valid until the
    // next read) and a value copied only for a key that keeps it.
    const std::string_view CurrentLine =
        at_end ? std::string_view() : ReadLine(state.ListFile, place::kListRead);
    WriteLine(CurrentLine);
    // A line shorter than the key matches none of the keys.
    const std::string_view LineKey = CurrentLine.substr(0, kKeyLength);
    const std::string_view LineValue = CurrentLine.size() < kValueColumn
                                           ? std::string_view()
                                           : CurrentLine.substr(kValueColumn - 1);
    if (LineKey == "Reque") state.RequestLine = LineText(LineValue);
    if (LineKey == "Laeng") state.EntrySize = ParseSize(LineValue).value;
    if (LineKey == "-----" || DialogueDone) return;
  }
}

}  // namespace velmarot
