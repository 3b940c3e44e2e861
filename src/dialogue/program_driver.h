// The program driver: the state the whole dialogue shares, the start-up that
// opens the list and creates the message file, and the orderly end.
#pragma once

#include "dialogue/program_arguments.h"
#include "services/line_file.h"
#include "services/line_text.h"
#include "services/size_value.h"

namespace velmarot {

struct ProgramState {
  LineFile ListFile;     // the offer list, argument 1
  LineFile MessageFile;  // Req.MSG in the directory of argument 2
  LineText RequestLine;  // request text of the current entry
  SizeValue EntrySize;   // size in bytes of the current entry
};

// Colours 11 on 0, the list opened (before Req.MSG is touched, so a list that
// cannot be opened leaves an old Req.MSG alone), Req.MSG created or emptied
// and its header written. Any failure ends the program.
void StartUp(ProgramState& state, const CommandLine& command_line);

// Both files closed (the list first), colours 7 on 0; the screen stays.
void ShutDown(ProgramState& state);

// The whole run: services, StartUp, the dialogue, ShutDown, exit code 0.
[[noreturn]] void RunProgram(const CommandLine& command_line);

}  // namespace velmarot
