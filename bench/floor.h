// SPDX-License-Identifier: MIT
/* What the floor programs share: the terminal taken raw as the program takes
 * it, the list read by the program's line rules, and the bytes the program
 * sends for a screen, gathered in one 32 KiB block. A floor does only what the
 * benchmark lists need and refuses (exit 3) whatever else would change the
 * bytes: long lines, control bytes, a screen that would scroll. */
#ifndef VELMAROT_BENCH_FLOOR_H
#define VELMAROT_BENCH_FLOOR_H

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

enum {
  kColumns = 80,
  kRows = 25,
  kLineCapacity = 255,
  kOutCapacity = 32 * 1024,
  kFileReadSize = 64 * 1024,
  kDeviceReadSize = 128,
  kCr = 13,
  kLf = 10,
  kSub = 26,
};

static const char kTitleLine[] = "                                Velmarot";

static void Refuse(const char* why) {
  fprintf(stderr, "floor: %s\r\n", why);
  exit(3);
}

/* --- the terminal --- */

static int g_tty = -1;
static struct termios g_saved;

static void TakeTerminal(void) {
  g_tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (g_tty < 0 || tcgetattr(g_tty, &g_saved) != 0) Refuse("no terminal");
  struct termios raw = g_saved;
  raw.c_iflag &= ~(tcflag_t)(ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP);
  raw.c_oflag &= ~(tcflag_t)OPOST;
  raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(g_tty, TCSANOW, &raw) != 0) Refuse("terminal settings refused");
}

static void GiveTerminalBack(void) { tcsetattr(g_tty, TCSANOW, &g_saved); }

static void WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= (size_t)n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      exit(1);
    }
  }
}

/* --- gathered screen output --- */

static char g_out[kOutCapacity];
static size_t g_out_size = 0;

static void FlushOut(void) {
  WriteAll(g_tty, g_out, g_out_size);
  g_out_size = 0;
}

static void PutOut(const char* bytes, size_t count) {
  if (g_out_size + count > sizeof g_out) FlushOut();
  memcpy(g_out + g_out_size, bytes, count);
  g_out_size += count;
}

/* --- the list, by the program's line rules --- */

static int g_list = -1;
static size_t g_read_size = kDeviceReadSize;
static unsigned char g_in[kFileReadSize];
static size_t g_in_pos = 0;
static size_t g_in_end = 0;
static int g_in_done = 0;
static size_t g_list_taken = 0;     /* bytes the list's reads returned */
static unsigned char g_in_last = 0; /* the last byte of the read before */

/* The data read shows as it is: printable ASCII, and CR and LF only as line
 * ends (an LF right after a CR), checked in one pass over each read. */
static void CheckListBytes(size_t end) {
  if (end == 0) return;
  unsigned char outside = g_in[0] == kLf && g_in_last != kCr;
  for (size_t i = 1; i < end; ++i) {
    const unsigned char c = g_in[i];
    outside |= (unsigned char)((((unsigned char)(c - 0x20) > 0x5E) & (c != kCr) & (c != kLf)) |
                               ((c == kLf) & (g_in[i - 1] != kCr)));
  }
  outside |= (unsigned char)(g_in[0] - 0x20) > 0x5E && g_in[0] != kCr && g_in[0] != kLf;
  if (outside) Refuse("a byte that is not printable ASCII");
  g_in_last = g_in[end - 1];
}

static void OpenList(const char* path) {
  g_list = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  struct stat info;
  if (g_list < 0 || fstat(g_list, &info) != 0) Refuse("list not readable");
  if (S_ISREG(info.st_mode)) g_read_size = kFileReadSize;
}

/* The next byte without taking it; SUB at the end of the data. The data end
 * at the first SUB, so a buffer is cut there once, when it is filled. */
static int PeekList(void) {
  if (g_in_pos < g_in_end) return g_in[g_in_pos];
  if (g_in_done) return kSub;
  ssize_t n;
  do {
    n = read(g_list, g_in, g_read_size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) exit(1);
  g_list_taken += (size_t)n;
  g_in_pos = 0;
  g_in_end = (size_t)n;
  const unsigned char* sub = memchr(g_in, kSub, g_in_end);
  if (sub != NULL) g_in_end = (size_t)(sub - g_in);
  if (n == 0 || sub != NULL) g_in_done = 1;
  CheckListBytes(g_in_end);
  return g_in_end == 0 ? kSub : g_in[0];
}

static int ListAtEnd(void) { return PeekList() == kSub; }

/* A line ends at CR, CR LF or the end of the data; past 255 characters the
 * rest of the line is skipped. Returns its length and sets *text to it, in
 * the buffer where the whole line and its line end are there, else copied
 * to `line`. */
static size_t ReadListLine(char* line, const char** text) {
  const size_t ahead = g_in_end - g_in_pos;
  const unsigned char* start = g_in + g_in_pos;
  const unsigned char* cr =
      memchr(start, kCr, ahead < kLineCapacity + 1 ? ahead : kLineCapacity + 1);
  if (cr != NULL && (size_t)(cr - start) + 1 < ahead) {
    const size_t length = (size_t)(cr - start);
    g_in_pos += length + 1 + (cr[1] == kLf);
    *text = (const char*)start;
    return length;
  }
  size_t length = 0;
  int c;
  while (length < kLineCapacity && (c = PeekList()) != kCr && c != kSub) {
    line[length++] = (char)c;
    ++g_in_pos;
  }
  while ((c = PeekList()) != kSub) {
    ++g_in_pos;
    if (c == kCr) {
      if (PeekList() == kLf) ++g_in_pos;
      break;
    }
  }
  *text = line;
  return length;
}

/* --- screens --- */

static int g_screens = 0;
static int g_row = 0; /* the row the next line of the current screen goes to */

/* A line's text as the screen shows it, at the cursor: a run of blanks
 * before the line's end is left out, a run that a cursor move says in fewer
 * bytes (5 blanks and more) becomes one. The room is the caller's. The
 * list's bytes were checked as they were read. */
static void EncodeLine(const char* text, size_t length) {
  char* out = g_out + g_out_size;
  size_t i = 0;
  while (i < length) {
    const char* blank = memchr(text + i, ' ', length - i);
    const size_t end = blank == NULL ? length : (size_t)(blank - text);
    memcpy(out, text + i, end - i);
    out += end - i;
    if (end == length) break;
    size_t run = 1;
    while (end + run < length && text[end + run] == ' ') ++run;
    i = end + run;
    if (i == length) break;
    if (run < 5) {
      memset(out, ' ', run);
      out += run;
      continue;
    }
    *out++ = 0x1b;
    *out++ = '[';
    if (run >= 10) *out++ = (char)('0' + run / 10);
    *out++ = (char)('0' + run % 10);
    *out++ = 'C';
  }
  g_out_size = (size_t)(out - g_out);
}

static void CheckLine(size_t length) {
  if (length >= kColumns) Refuse("a line as wide as the screen");
  if (g_row + 1 >= kRows) Refuse("a screen that scrolls");
}

#ifndef FLOOR_CHANGED_ROWS

/* Every screen whole: the line, then CR LF, on a screen erased at its
 * start. */
static void ShowLine(const char* text, size_t length) {
  CheckLine(length);
  if (g_out_size + length + 2 > sizeof g_out) FlushOut();
  EncodeLine(text, length);
  g_out[g_out_size++] = kCr;
  g_out[g_out_size++] = kLf;
  ++g_row;
}

static void BeginScreen(void) {
  static const char kFirst[] = "\x1b[0;96;40m\x1b[H\x1b[J";
  static const char kLater[] = "\x1b[H\x1b[J";
  if (g_screens++ == 0) {
    PutOut(kFirst, sizeof kFirst - 1);
  } else {
    PutOut(kLater, sizeof kLater - 1);
  }
  g_row = 0;
  ShowLine(kTitleLine, sizeof kTitleLine - 1);
  ShowLine("", 0);
}

/* The screen is complete: it went out as it was drawn. */
static void EndScreen(void) {}

#else

/* Only the rows that changed: each screen's rows are kept, and at its end
 * every row that differs from the screen before is written over (erased
 * first where the row before showed something), the rows below the screen
 * erased where the one before reached further, and the cursor put where a
 * full redraw leaves it, at the start of the row below the last line. The
 * terminal's screen is erased once, before the first. */
static char g_rows[2][kRows][kColumns];
static unsigned char g_lengths[2][kRows]; /* without a blank end */
static int g_counts[2];                   /* rows of each screen */
static int g_current = 0;                 /* the screen being drawn */
static int g_cursor = 0;                  /* the row whose start the cursor is at, or -1 */

static void ShowLine(const char* text, size_t length) {
  CheckLine(length);
  while (length > 0 && text[length - 1] == ' ') --length;
  memcpy(g_rows[g_current][g_row], text, length);
  g_lengths[g_current][g_row] = (unsigned char)length;
  ++g_row;
}

static void BeginScreen(void) {
  if (g_screens++ == 0) {
    static const char kFirst[] = "\x1b[0;96;40m\x1b[H\x1b[J";
    PutOut(kFirst, sizeof kFirst - 1);
  }
  g_row = 0;
  ShowLine(kTitleLine, sizeof kTitleLine - 1);
  ShowLine("", 0);
}

/* The cursor to the start of `row`: `after` is the row whose text it
 * ends, or -1. */
static void MoveToRow(int row, int after) {
  if (after < 0 && g_cursor == row) return;
  g_cursor = -1;
  if (after == row - 1) {
    g_out[g_out_size++] = kCr;
    g_out[g_out_size++] = kLf;
    return;
  }
  char* out = g_out + g_out_size;
  *out++ = 0x1b;
  *out++ = '[';
  if (row > 0) {
    if (row + 1 >= 10) *out++ = (char)('0' + (row + 1) / 10);
    *out++ = (char)('0' + (row + 1) % 10);
  }
  *out++ = 'H';
  g_out_size = (size_t)(out - g_out);
}

static void EndScreen(void) {
  const int now = g_current, before = 1 - g_current;
  const int rows = g_row;
  int after = -1; /* the row whose text the cursor ends */
  for (int row = 0; row < rows; ++row) {
    const size_t length = g_lengths[now][row];
    const size_t was = row < g_counts[before] ? g_lengths[before][row] : 0;
    if (length == was && memcmp(g_rows[now][row], g_rows[before][row], length) == 0) continue;
    /* A move, an erase and the text: at most 8 + 3 + the text's bytes. */
    if (g_out_size + 16 + 2 * kColumns > sizeof g_out) FlushOut();
    MoveToRow(row, after);
    if (was > 0) PutOut("\x1b[K", 3);
    EncodeLine(g_rows[now][row], length);
    after = row;
  }
  int below = 0;
  for (int row = rows; row < g_counts[before]; ++row) below = below || g_lengths[before][row] > 0;
  if (g_out_size + 16 > sizeof g_out) FlushOut();
  MoveToRow(rows, after);
  g_cursor = rows;
  if (below) PutOut("\x1b[J", 3);
  g_counts[now] = rows;
  g_current = before;
}

#endif

static void EndScreens(void) { PutOut("\x1b[0m", 4); }

/* The next list line, shown as the scanner shows it: at the end of the data
 * an empty line, and *done set. Returns its length, *text its characters. */
static size_t ShowNextLine(char* line, const char** text, int* done) {
  size_t length = 0;
  if (ListAtEnd()) {
    *done = 1;
  } else {
    length = ReadListLine(line, text);
  }
  ShowLine(*text, length);
  return length;
}

/* The line begins with the five characters of `key`. */
static int HasKey(const char* text, size_t length, const char* key) {
  return length >= 5 && memcmp(text, key, 5) == 0;
}

/* --- Req.MSG --- */

static int CreateMessage(const char* dir) {
  char path[4096];
  if ((size_t)snprintf(path, sizeof path, "%s/Req.MSG", dir) >= sizeof path) Refuse("long path");
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) Refuse("Req.MSG not writable");
  return fd;
}

/* The four header lines, CR LF each; returns their length. */
static size_t MessageHeader(char* out, size_t room, const char* recipient, const char* server) {
  const int n =
      snprintf(out, room, "Empfaenger: %.243s\r\nBetreff: REQUEST\r\nServer: %.247s\r\n\r\n",
               recipient, server);
  if (n < 0 || (size_t)n >= room) Refuse("header");
  return (size_t)n;
}

#endif
