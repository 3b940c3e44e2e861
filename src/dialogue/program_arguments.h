// SPDX-License-Identifier: MIT
// The program's four positional arguments. Linux hands the command line over
// already split; the pieces are taken as if joined by single blanks and split
// again at every character of code 32 or below, with no quoting, so blanks,
// tabs and quotation marks behave the same whoever split the line first.
#pragma once

#include "services/text/line_text.h"

namespace velmarot {

// The command line as the process got it: argv[1..argc-1] are the pieces.
struct CommandLine {
  int argc = 0;
  const char* const* argv = nullptr;
};

// Argument `n` (counted from 1): the n-th maximal run of characters with
// codes 33 to 255, at most 255 of them kept; empty text when there are fewer
// runs.
LineText ProgramArgument(const CommandLine& command_line, int n);

// What the command line asks for. "--help" or "--version" as the one and
// only argument (after the split above) asks for that text; anything else is
// a list and its companions, so a list of that name is reached as ./--help.
enum class ProgramRequest : unsigned char { kRun, kHelp, kVersion };
ProgramRequest RequestOf(const CommandLine& command_line);

}  // namespace velmarot
