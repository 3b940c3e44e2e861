// SPDX-License-Identifier: MIT
#include "dialogue/message_file.h"

#include "services/process/error_places.h"

namespace velmarot {

// Builds the path and the lines of the request message; the caller opens the file on that path,
// then writes the header once before any request line.
LineText MessagePath(const LineText& MessageDir) {
  LineText path = MessageDir;
  path.Append("/Req.MSG");
  return path;
}

void WriteMessageHeader(LineFile& MessageFile, const LineText& RecipientName,
                        const LineText& ServerName) {
  LineText recipient("Empfaenger: ");
  recipient.Append(RecipientName.view());
  WriteLine(MessageFile, recipient, place::kHeaderRecipient);
  WriteLine(MessageFile, LineText("Betreff: REQUEST"), place::kHeaderSubject);
  LineText server("Server: ");
  server.Append(ServerName.view());
  WriteLine(MessageFile, server, place::kHeaderServer);
  // An empty text still makes a line, which parts the header from the request lines AppendRequest
  // adds later.
  WriteLine(MessageFile, LineText(), place::kHeaderEmptyLine);
}

void AppendRequest(LineFile& MessageFile, const LineText& RequestLine) {
  WriteLine(MessageFile, RequestLine, place::kAppendRequest);
}

}  // namespace velmarot
