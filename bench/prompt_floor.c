// SPDX-License-Identifier: MIT
/* The least an order prompt can cost: the program's command line
 * (LIST DIR RECIPIENT SERVER), its screens for offered entries with sizes,
 * totals and the question, written at once, and one key read before the next
 * screen; entries without a size are walked by. Built twice: drawing every
 * screen whole (prompt_floor) and, with FLOOR_CHANGED_ROWS, sending only the
 * rows that changed against the screen before (row_floor), which is then
 * also the walk's floor of a program that sends only what changed. J orders (the request line goes
 * to Req.MSG through a 128-byte buffer, as the program's message file must), Q ends, any other key
 * declines. Sizes are whole numbers of bytes. */
#include "floor.h"

enum { kMessageBuffer = 128 };

static int g_message = -1;
static char g_message_buffer[kMessageBuffer];
static size_t g_message_size = 0;

static void PutMessageLine(const char* text, size_t length) {
  for (size_t i = 0; i < length + 2; ++i) {
    g_message_buffer[g_message_size++] = i < length ? text[i] : i == length ? kCr : kLf;
    if (g_message_size == kMessageBuffer) {
      WriteAll(g_message, g_message_buffer, g_message_size);
      g_message_size = 0;
    }
  }
}

/* Bytes as kB of 1000 with one decimal, at least four characters wide; a
 * tenth exactly halfway rounds up. */
static size_t KiloText(long long bytes, char* out) {
  const long long tenths = (bytes + 50) / 100;
  char digits[24];
  size_t n = 0;
  digits[n++] = (char)('0' + tenths % 10);
  digits[n++] = '.';
  long long whole = tenths / 10;
  do {
    digits[n++] = (char)('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  size_t size = 0;
  while (size + n < 4) out[size++] = ' ';
  while (n > 0) out[size++] = digits[--n];
  return size;
}

static void ShowSizeLine(const char* label, long long bytes) {
  char text[64];
  const size_t label_length = strlen(label);
  memcpy(text, label, label_length);
  size_t size = label_length + KiloText(bytes, text + label_length);
  memcpy(text + size, " kB", 3);
  ShowLine(text, size + 3);
}

static long long WholeSize(const char* value, size_t length) {
  size_t i = 0;
  while (i < length && value[i] == ' ') ++i;
  if (i == length || length - i > 15) Refuse("a size that is not a plain whole number");
  long long bytes = 0;
  for (; i < length; ++i) {
    if (value[i] < '0' || value[i] > '9') Refuse("a size that is not a plain whole number");
    bytes = bytes * 10 + (value[i] - '0');
  }
  return bytes;
}

int main(int argc, char** argv) {
  if (argc < 5) Refuse("usage: prompt_floor LIST DIR RECIPIENT SERVER");
  TakeTerminal();
  OpenList(argv[1]);
  g_message = CreateMessage(argv[2]);
  char header[600];
  const size_t header_length = MessageHeader(header, sizeof header, argv[3], argv[4]);
  for (size_t start = 0, end; start < header_length; start = end + 2) {
    end = start;
    while (header[end] != kCr) ++end;
    PutMessageLine(header + start, end - start);
  }
  char line[kLineCapacity];
  const char* text = line;
  char request[kLineCapacity];
  long long total = 0;
  int done = 0;
  while (!done) {
    BeginScreen();
    size_t request_length = 0;
    long long size = 0;
    for (;;) {
      const size_t length = ShowNextLine(line, &text, &done);
      const size_t value_length = length > 12 ? length - 12 : 0;
      if (HasKey(text, length, "Reque")) {
        memcpy(request, text + 12, value_length);
        request_length = value_length;
      }
      if (HasKey(text, length, "Laeng")) size = WholeSize(text + 12, value_length);
      if (HasKey(text, length, "-----") || done) break;
    }
    if (size == 0) {
      EndScreen();
      continue;
    }
    ShowSizeLine("Size   : ", size);
    ShowSizeLine("Bisher : ", total);
    ShowLine("Bestellen? (J/N) >", 18);
    EndScreen();
    FlushOut();
    unsigned char key;
    ssize_t n;
    do {
      n = read(g_tty, &key, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) exit(1);
    if (key == 'j' || key == 'J') {
      PutMessageLine(request, request_length);
      total += size;
    } else if (key == 'q' || key == 'Q') {
      done = 1;
    }
  }
  close(g_list);
  WriteAll(g_message, g_message_buffer, g_message_size);
  close(g_message);
  EndScreens();
  FlushOut();
  GiveTerminalBack();
  return 0;
}
