// SPDX-License-Identifier: MIT
/* The least a walk of an offer list can cost: the program's command line
 * (LIST DIR RECIPIENT SERVER), its reads of the list and exactly the bytes it
 * sends to the terminal, gathered in one block and written when the next piece
 * would not fit; nothing else. Entries without sizes only: the walk asks
 * nothing. */
#include "floor.h"

int main(int argc, char** argv) {
  if (argc < 5) Refuse("usage: walk_floor LIST DIR RECIPIENT SERVER");
  TakeTerminal();
  OpenList(argv[1]);
  const int message = CreateMessage(argv[2]);
  char line[kLineCapacity];
  const char* text = line;
  int done = 0;
  while (!done) {
    BeginScreen();
    for (;;) {
      const size_t length = ShowNextLine(line, &text, &done);
      if (HasKey(text, length, "Laeng")) Refuse("an entry with a size");
      if (HasKey(text, length, "-----") || done) break;
    }
    EndScreen();
  }
  close(g_list);
  char header[600];
  WriteAll(message, header, MessageHeader(header, sizeof header, argv[3], argv[4]));
  close(message);
  EndScreens();
  FlushOut();
  GiveTerminalBack();
  return 0;
}
