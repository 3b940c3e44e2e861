// SPDX-License-Identifier: MIT
// The program driver: the start-up that opens the list and creates the
// message file, the walk, and the orderly end.
#pragma once

#include "dialogue/program_arguments.h"
#include "dialogue/program_state.h"

namespace velmarot {

// Colours 11 on 0, the list opened (before Req.MSG is touched, so a list that
// cannot be opened leaves an old Req.MSG alone), Req.MSG created or emptied
// and its header written. Any failure ends the program.
void StartUp(ProgramState& state, const CommandLine& command_line);

// Both files closed (the list first), colours 7 on 0; the screen stays.
void ShutDown(ProgramState& state);

// The whole run: services, StartUp, the dialogue, ShutDown, exit code 0.
// "--help" or "--version" alone prints that text on the standard output and
// ends with 0 (1 when it cannot be written) before anything else happens.
[[noreturn]] void RunProgram(const CommandLine& command_line);

}  // namespace velmarot
