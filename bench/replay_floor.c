// SPDX-License-Identifier: MIT
/* The least a walk can cost that sends what the program sends: the program's
 * command line (LIST DIR RECIPIENT SERVER), its reads of the list in the same
 * blocks, Req.MSG with its header, and the given stream (the program's own
 * output of a walk of that list, captured on the same window size) written to
 * the terminal in writes of the given size as the list is read. The list's
 * lines are taken by the program's line rules, as the walk floor takes them;
 * nothing is drawn and nothing compared: what is left of the program's time
 * beside it is its drawing and its difference step. */
#include <sys/mman.h>

/* Of the shared floor code this one needs the terminal, the list and
 * Req.MSG, not the screens. */
#pragma GCC diagnostic ignored "-Wunused-function"
#include "floor.h"

int main(int argc, char** argv) {
  if (argc < 7) Refuse("usage: replay_floor LIST DIR RECIPIENT SERVER STREAM WRITE_SIZE");
  const long write_size = strtol(argv[6], NULL, 10);
  if (write_size <= 0) Refuse("write size");
  const int stream_fd = open(argv[5], O_RDONLY | O_CLOEXEC);
  struct stat stream_info;
  if (stream_fd < 0 || fstat(stream_fd, &stream_info) != 0) Refuse("stream not readable");
  const size_t stream_size = (size_t)stream_info.st_size;
  const char* stream = "";
  if (stream_size > 0) {
    stream = mmap(NULL, stream_size, PROT_READ, MAP_PRIVATE, stream_fd, 0);
    if (stream == MAP_FAILED) Refuse("stream not mapped");
  }
  close(stream_fd);

  TakeTerminal();
  OpenList(argv[1]);
  struct stat list_info;
  if (fstat(g_list, &list_info) != 0) Refuse("list not readable");
  const size_t list_size = list_info.st_size > 0 ? (size_t)list_info.st_size : 1;
  const int message = CreateMessage(argv[2]);
  size_t sent = 0;
  char line[kLineCapacity];
  const char* text = line;
  int at_end = ListAtEnd();
  while (!at_end) {
    ReadListLine(line, &text);
    at_end = ListAtEnd();
    /* The stream's share of the list read so far, in whole writes; all of
     * it at the end. */
    const size_t read_so_far = g_list_taken - (g_in_end - g_in_pos);
    const size_t due =
        at_end ? stream_size
               : (size_t)((double)stream_size * (double)read_so_far / (double)list_size);
    while (sent < due) {
      const size_t count = due - sent < (size_t)write_size ? due - sent : (size_t)write_size;
      if (count < (size_t)write_size && !at_end) break;
      WriteAll(g_tty, stream + sent, count);
      sent += count;
    }
  }
  WriteAll(g_tty, stream + sent, stream_size - sent);
  close(g_list);
  char header[600];
  WriteAll(message, header, MessageHeader(header, sizeof header, argv[3], argv[4]));
  close(message);
  GiveTerminalBack();
  return 0;
}
