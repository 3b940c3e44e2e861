// SPDX-License-Identifier: MIT
// The screen a terminal shows for the bytes it was given, as libvterm parses
// them: cells, rows, the cursor, the bell and the rows scrolled off. The one
// emulator of the tests, the session fuzzer and the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace velmarot::harness {

// One cell of the screen.
struct Cell {
  std::string text;  // the character as UTF-8; " " for a cell never written
  int foreground;    // ANSI palette index 0-15, -1 for the terminal's default, -2 a direct colour
  int background;    // the same
  bool blink;
};

// Whether the rows that scroll off the top are kept (Scrollback()); a long
// walk read only for its speed or its end need not keep them.
enum class ScrollOff : std::uint8_t { kKept, kDropped };

class ScreenReader {
 public:
  // A blank screen of `rows` x `columns`, UTF-8 on, the cursor at the top left.
  ScreenReader(int rows, int columns, ScrollOff scrollback = ScrollOff::kKept);
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  // Parses `bytes` as the terminal would and brings the screen up to date.
  void Feed(std::string_view bytes);
  // What the terminal answers (a device-attributes question) is written to
  // `fd` from now on; until then, and with -1, it is dropped.
  void AnswerTo(int fd);
  // A new size: what the terminal keeps of the screen is libvterm's to say.
  void Resize(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  Cell At(int row, int column) const;
  // The row's text as UTF-8 without the blanks at its end.
  std::string Row(int row) const;
  // Every row as Row(), each followed by '\n'.
  std::string Screen() const;
  // Screen() without the empty rows at its end (and without the last '\n').
  std::string TrimmedScreen() const;
  // Some row contains `text` (UTF-8).
  bool ShowsText(std::string_view text) const;
  int CursorRow() const;
  int CursorColumn() const;
  // How often the bell rang.
  int Bells() const { return events_.bells; }
  // The rows that scrolled off the top, oldest first, each as Row(); empty
  // with ScrollOff::kDropped.
  const std::vector<std::string>& Scrollback() const { return events_.scrollback; }

  // What the screen callbacks collect; public for the callbacks alone.
  struct Events {
    int bells = 0;
    std::vector<std::string> scrollback;
  };

 private:
  int rows_;
  int columns_;
  int answer_fd_ = -1;
  Events events_;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

}  // namespace velmarot::harness
