// SPDX-License-Identifier: MIT
// The list scanner: reads one entry of the offer list, shows each of its
// lines, and picks out the request text ("Reque") and the size ("Laeng"),
// both taken from column 13. An entry ends after a line starting "-----" or
// at the end of the list.
#pragma once

#include "dialogue/program_state.h"

namespace velmarot {

// Reads and shows the lines of one entry. Sets `RequestLine` and `EntrySize`
// from their key lines (the last one of each decides) but never resets them;
// sets `DialogueDone` at the end of the list (showing one empty line there)
// and never clears it.
void ScanEntry(ProgramState& state, bool& DialogueDone);

}  // namespace velmarot
