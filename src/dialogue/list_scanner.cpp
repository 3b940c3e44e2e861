#include "dialogue/list_scanner.h"

#include <string_view>

#include "services/console.h"
#include "services/size_parse.h"

namespace velmarot {
namespace {
constexpr std::size_t kKeyLength = 5;
constexpr std::size_t kValueColumn = 13;
}  // namespace

void ScanEntry(ProgramState& state, bool& DialogueDone) {
  for (;;) {
    LineText CurrentLine;
    if (AtEnd(state.ListFile, place::kListAtEnd)) {
      DialogueDone = true;
    } else {
      CurrentLine = ReadLine(state.ListFile, place::kListRead);
    }
    WriteText(CurrentLine);
    EndLine();
    // A line shorter than the key matches none of the keys.
    const std::string_view LineKey = CurrentLine.view().substr(0, kKeyLength);
    const LineText LineValue = CurrentLine.From(kValueColumn - 1);
    if (LineKey == "Reque") state.RequestLine = LineValue;
    if (LineKey == "Laeng") state.EntrySize = ParseSize(LineValue.view()).value;
    if (LineKey == "-----" || DialogueDone) return;
  }
}

}  // namespace velmarot
