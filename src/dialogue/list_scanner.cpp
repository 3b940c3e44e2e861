#include "dialogue/list_scanner.h"

#include <string_view>

#include "dialogue/error_places.h"
#include "services/console.h"
#include "services/size_parse.h"

namespace velmarot {
namespace {
constexpr std::size_t kKeyLength = 5;
constexpr std::size_t kValueColumn = 13;
}  // namespace

void ScanEntry(ProgramState& state, bool& DialogueDone) {
  for (;;) {
    const bool at_end = AtEnd(state.ListFile, place::kListAtEnd);
    if (at_end) DialogueDone = true;
    const LineText CurrentLine = at_end ? LineText() : ReadLine(state.ListFile, place::kListRead);
    WriteText(CurrentLine);
    EndLine();
    // A line shorter than the key matches none of the keys; the value is
    // looked at in place and copied only for a key that keeps it.
    const std::string_view line = CurrentLine.view();
    const std::string_view LineKey = line.substr(0, kKeyLength);
    const std::string_view LineValue =
        line.size() < kValueColumn ? std::string_view() : line.substr(kValueColumn - 1);
    if (LineKey == "Reque") state.RequestLine = LineText(LineValue);
    if (LineKey == "Laeng") state.EntrySize = ParseSize(LineValue).value;
    if (LineKey == "-----" || DialogueDone) return;
  }
}

}  // namespace velmarot
