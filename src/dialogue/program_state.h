// SPDX-License-Identifier: MIT
// The state the whole dialogue shares for the run: the two files, and the
// request text and size of the entry on offer. The driver owns it; the scanner
// and the prompt are handed it.
#pragma once

#include "services/files/line_file.h"
#include "services/size/size_value.h"
#include "services/text/line_text.h"

namespace velmarot {

struct ProgramState {
  LineFile ListFile;     // the offer list, argument 1
  LineFile MessageFile;  // Req.MSG in the directory of argument 2
  LineText RequestLine;  // request text of the current entry
  SizeValue EntrySize;   // size in bytes of the current entry
};

}  // namespace velmarot
