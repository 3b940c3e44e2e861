// SPDX-License-Identifier: MIT
// The order prompt: one cleared screen per entry under the title; an entry
// with a size is offered with its size and the running total in kB, and one
// key answers it: J orders, Q ends the dialogue, anything else declines.
#pragma once

#include "dialogue/program_state.h"

namespace velmarot {

// Runs the dialogue until the list ends or the user answers Q.
void OrderLoop(ProgramState& state);

}  // namespace velmarot
