// SPDX-License-Identifier: MIT
// The request message "Req.MSG": its path, its four header lines and one line
// per ordered entry, each through the line file layer (CR LF, unchanged bytes).
#pragma once

#include "services/files/line_file.h"
#include "services/text/line_text.h"

namespace velmarot {

// `MessageDir` followed by "/Req.MSG", nothing added or removed ("/Req.MSG"
// for an empty directory). Kept to 255 characters; the line file layer then
// refuses any name over 79 rather than cut it.
LineText MessagePath(const LineText& MessageDir);

// "Empfaenger: " + recipient, "Betreff: REQUEST", "Server: " + server and an
// empty line, each tested at once at its own error place.
void WriteMessageHeader(LineFile& MessageFile, const LineText& RecipientName,
                        const LineText& ServerName);

// One line holding `RequestLine` exactly, the empty text included.
void AppendRequest(LineFile& MessageFile, const LineText& RequestLine);

}  // namespace velmarot
