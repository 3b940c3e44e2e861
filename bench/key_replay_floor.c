// SPDX-License-Identifier: MIT
/* The least a prompt can cost that sends what the program sends: the given
 * stream (the program's own output of a dialogue, captured on the same
 * window size with its keys typed one at a time) cut where each prompt had
 * come; the piece up to the first cut is written at once, each later piece
 * once a key has been read, the rest after the last key. Nothing is read of
 * a list and nothing drawn: what is left of the program's time from a key to
 * its next prompt beside it is its own work. */
#include <sys/mman.h>

/* Of the shared floor code this one needs the terminal alone. */
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-variable"
#include "floor.h"

enum { kMaxCuts = 1 << 16 };

static size_t g_cuts[kMaxCuts];

int main(int argc, char** argv) {
  if (argc < 3) Refuse("usage: key_replay_floor STREAM CUTS");
  const int stream_fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat stream_info;
  if (stream_fd < 0 || fstat(stream_fd, &stream_info) != 0) Refuse("stream not readable");
  const size_t stream_size = (size_t)stream_info.st_size;
  const char* stream = "";
  if (stream_size > 0) {
    stream = mmap(NULL, stream_size, PROT_READ, MAP_PRIVATE, stream_fd, 0);
    if (stream == MAP_FAILED) Refuse("stream not mapped");
  }
  close(stream_fd);
  FILE* cuts_file = fopen(argv[2], "r");
  if (cuts_file == NULL) Refuse("cuts not readable");
  size_t cuts = 0;
  unsigned long cut = 0;
  while (cuts < kMaxCuts && fscanf(cuts_file, "%lu", &cut) == 1) {
    if (cut > stream_size || (cuts > 0 && cut < g_cuts[cuts - 1])) Refuse("cuts out of order");
    g_cuts[cuts++] = cut;
  }
  fclose(cuts_file);

  TakeTerminal();
  size_t sent = 0;
  for (size_t i = 0; i < cuts; ++i) {
    WriteAll(g_tty, stream + sent, g_cuts[i] - sent);
    sent = g_cuts[i];
    unsigned char key;
    ssize_t n;
    do {
      n = read(g_tty, &key, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) exit(1);
  }
  WriteAll(g_tty, stream + sent, stream_size - sent);
  GiveTerminalBack();
  return 0;
}
