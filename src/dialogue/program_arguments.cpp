// SPDX-License-Identifier: MIT
#include "dialogue/program_arguments.h"

namespace velmarot {
namespace {

// The cast matters where char is signed: bytes from 128 up would be negative and count as
// separators.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

LineText ProgramArgument(const CommandLine& command_line, int n) {
  LineText argument;
  int run = 0;
  for (int i = 1; i < command_line.argc; ++i) {
    // The boundary between two handed-over pieces is a blank.
    bool in_run = false;
    for (const char* p = command_line.argv[i]; *p != '\0'; ++p) {
      if (IsSeparator(*p)) {
        in_run = false;
        continue;
      }
      if (!in_run) {
        in_run = true;
        // Run n + 1 has begun, so argument n is complete and the rest need not be read.
        if (++run > n) return argument;
      }
      if (run == n) argument.Append(*p);
    }
  }
  return argument;
}

ProgramRequest RequestOf(const CommandLine& command_line) {
  // A second argument settles it first: "--help ." is a run with a list named --help.
  if (!ProgramArgument(command_line, 2).view().empty()) return ProgramRequest::kRun;
  const LineText first = ProgramArgument(command_line, 1);
  if (first.view() == "--help") return ProgramRequest::kHelp;
  if (first.view() == "--version") return ProgramRequest::kVersion;
  return ProgramRequest::kRun;
}

}  // namespace velmarot
