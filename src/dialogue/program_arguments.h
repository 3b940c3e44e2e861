// The program's four positional arguments. Linux hands the command line over
// already split; the pieces are taken as if joined by single blanks and split
// again at every character of code 32 or below, with no quoting, so blanks,
// tabs and quotation marks behave the same whoever split the line first.
#pragma once

#include "services/line_text.h"

namespace velmarot {

// Argument `n` (counted from 1) of the command line argv[1..argc-1]: the n-th
// maximal run of characters with codes 33 to 255, at most 255 of them kept;
// empty text when there are fewer runs.
LineText ArgumentOf(int argc, const char* const* argv, int n);

// Keeps the command line for ProgramArgument; called once by the entry.
void SetCommandLine(int argc, const char* const* argv);
// Argument `n` (1 to 4) of the kept command line.
LineText ProgramArgument(int n);

}  // namespace velmarot
