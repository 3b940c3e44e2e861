// SPDX-License-Identifier: MIT
#include "minimal_redraw.h"

#include <cstdio>
#include <string_view>

namespace velmarot::bench {
namespace {

constexpr std::size_t kColumns = 80;
constexpr int kRows = 25;
constexpr std::string_view kTitleLine = "                                Velmarot";

long Digits(long n) {
  long digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

// -1 for a line outside what is counted.
long LineBytes(std::string_view line) {
  // The longest line counted has 79 columns, one short of the screen's width.
  if (line.size() >= kColumns) return -1;
  long bytes = 2;  // CR LF
  std::size_t i = 0;
  while (i < line.size()) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c > 0x7E) return -1;
    if (c != ' ') {
      ++bytes;
      ++i;
      continue;
    }
    long run = 0;
    for (; i < line.size() && line[i] == ' '; ++i) ++run;
    // A cursor move is ESC [ n C, three bytes and the digits of n, so a run of 4 blanks costs 4
    // bytes either way and a run of 12 costs 5. A run that reaches the line's end adds nothing.
    if (i < line.size()) bytes += std::min(run, 3 + Digits(run));
  }
  return bytes;
}

}  // namespace

long MinimalRedrawBytes(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return -1;
  std::string data;
  char chunk[1 << 16];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
  std::fclose(f);
  if (const std::size_t sub = data.find('\x1a'); sub != std::string::npos) data.resize(sub);

  const long title = LineBytes(kTitleLine) + LineBytes("");
  long total = 10 + 4;  // the colours before the first screen, the default rendition at the end
  std::size_t at = 0;
  bool done = false;
  while (!done) {
    total += 6 + title;  // home, erase below
    // The title and the empty line fill rows 0 and 1. Each CR LF then moves down one, so 22 lines
    // fit and a 23rd would scroll.
    int row = 2;
    for (;;) {
      std::string_view line;
      // The end of the data counts as one more empty line, so an empty list still makes one
      // screen, and a list ending in a separator gets a last screen without entry text.
      if (at == data.size()) {
        done = true;
      } else {
        std::size_t end = at;
        while (end < data.size() && data[end] != '\r') ++end;
        line = std::string_view(data).substr(at, std::min<std::size_t>(end - at, 255));
        at = end == data.size() ? end : end + 1;
        // The LF is optional, as a lone CR ends a line too.
        if (at < data.size() && data[at] == '\n') ++at;
      }
      const long bytes = LineBytes(line);
      if (bytes < 0 || ++row >= kRows || line.starts_with("Laeng")) return -1;
      total += bytes;
      if (line.starts_with("-----") || done) break;
    }
  }
  return total;
}

}  // namespace velmarot::bench
