// SPDX-License-Identifier: MIT
// Velmarot: walks an offer list entry by entry and writes what the user
// orders into Req.MSG.
#include "dialogue/program_driver.h"

int main(int argc, char** argv) { velmarot::RunProgram({argc, argv}); }
