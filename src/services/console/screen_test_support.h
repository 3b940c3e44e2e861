// SPDX-License-Identifier: MIT
// What the screen model's and the screen writer's tests hold their results
// against: a sink held to its contract, a terminal read back by libvterm, a
// PC text screen kept cell by cell the plain way, and the model with the
// writer and the terminal it writes to.
#pragma once

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/console/byte_sink.h"
#include "services/console/screen_model.h"
#include "services/console/screen_writer.h"

namespace velmarot::screen_test {

// Gathers the model's output and holds it to the sink's contract: room of at
// most kMaxReserve asked for at a time. Each room is allocated to its size,
// so that a writer that overruns it is caught (the tests run under ASan).
class Bytes final : public ByteSink {
 public:
  std::string Take() {
    Keep();
    std::string taken;
    taken.swap(text_);
    return taken;
  }
  int rooms() const { return rooms_; }

 private:
  void MakeRoom(std::size_t count) override {
    EXPECT_LE(count, kMaxReserve);
    Keep();
    room_ = std::make_unique<char[]>(count);
    next_ = room_.get();
    limit_ = next_ + count;
    ++rooms_;
  }
  // What was committed in the current room goes to the text.
  void Keep() {
    if (room_ == nullptr) return;
    text_.append(room_.get(), static_cast<std::size_t>(next_ - room_.get()));
    next_ = room_.get();
  }

  int rooms_ = 0;
  std::unique_ptr<char[]> room_;
  std::string text_;
};

inline constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class Emulator {
 public:
  Emulator(int columns, int rows) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks kCallbacks = [] {
      VTermScreenCallbacks c = {};
      c.sb_pushline = PushLine;
      return c;
    }();
    vterm_screen_set_callbacks(screen_, &kCallbacks, &scrollback_);
    vterm_screen_reset(screen_, 1);
  }
  // The rows that scrolled off the top, oldest first, their glyphs without
  // the blank end.
  const std::vector<std::u32string>& scrollback() const { return scrollback_; }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void Resize(int columns, int rows) { vterm_set_size(vt_, rows, columns); }
  int columns() const {
    int rows = 0, columns = 0;
    vterm_get_size(vt_, &rows, &columns);
    return columns;
  }
  int rows() const {
    int rows = 0, columns = 0;
    vterm_get_size(vt_, &rows, &columns);
    return rows;
  }
  VTermScreenCell Cell(int row, int column) const {
    VTermScreenCell cell = {};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    return cell;
  }
  VTermPos Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

 private:
  static int PushLine(int columns, const VTermScreenCell* cells, void* user) {
    std::u32string row;
    for (int c = 0; c < columns; ++c) row += cells[c].chars[0] == 0 ? U' ' : cells[c].chars[0];
    while (!row.empty() && row.back() == U' ') row.pop_back();
    static_cast<std::vector<std::u32string>*>(user)->push_back(row);
    return 1;
  }

  VTerm* vt_;
  VTermScreen* screen_;
  std::vector<std::u32string> scrollback_;
};

// " at ROW,COLUMN", for a failure's message.
std::string Where(int row, int column);

// The terminal shows the model's screen clipped at the terminal's edges,
// moved up just so far that the cursor's row shows: every glyph and
// background, the foreground and blink wherever the glyph is not a blank,
// blanks in the current background outside the screen, and the cursor.
testing::AssertionResult Shows(const Emulator& vt, const ScreenModel& model);

// A PC text screen kept cell by cell, the plain way, to hold the model's
// cells against.
struct PcScreen {
  int columns, rows, row = 0, column = 0;
  std::vector<ScreenModel::Cell> cells;
  PcScreen(int c, int r)
      : columns(c), rows(r), cells(static_cast<std::size_t>(c * r), {' ', 0x07}) {}
  ScreenModel::Cell& At(int r, int c) {
    return cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
                 static_cast<std::size_t>(c)];
  }
  void Clear(std::uint8_t attribute) {
    for (ScreenModel::Cell& cell : cells) cell = {' ', attribute};
    row = column = 0;
  }
  void LineFeed(std::uint8_t attribute) {
    if (row < rows - 1) {
      ++row;
      return;
    }
    cells.erase(cells.begin(), cells.begin() + columns);
    cells.resize(cells.size() + static_cast<std::size_t>(columns), {' ', attribute});
  }
  void Put(std::uint8_t c, std::uint8_t attribute) {
    if (c == 7) return;
    if (c == 8) {
      if (column > 0) --column;
    } else if (c == 10) {
      LineFeed(attribute);
    } else if (c == 13) {
      column = 0;
    } else {
      At(row, column) = {c, attribute};
      if (++column == columns) {
        column = 0;
        LineFeed(attribute);
      }
    }
  }
};

// The model holds the PC screen: its size, cursor and every cell.
testing::AssertionResult Holds(const ScreenModel& model, PcScreen& pc);

// Up to 131 bytes: control bytes, blanks, letters and any byte at all.
// A list line as the dialogue writes it: letters and runs of blanks, at most
// a row's width, then CR LF.
template <typename Random>
std::string RandomListLine(Random& random, int columns) {
  std::string line(random() % static_cast<unsigned>(columns + 1), ' ');
  for (char& c : line) c = random() % 3 == 0 ? ' ' : static_cast<char>('a' + random() % 26);
  return line + "\r\n";
}

template <typename Random>
std::string RandomPiece(Random& random, int columns) {
  if (random() % 4 == 0) return RandomListLine(random, columns);
  std::string piece(random() % 130, ' ');
  for (char& c : piece) {
    const unsigned kind = random() % 10;
    const char controls[] = {7, 8, 10, 13};
    c = kind == 0  ? controls[random() % 4]
        : kind < 4 ? ' '
        : kind < 8 ? static_cast<char>('a' + random() % 26)
                   : static_cast<char>(random() % 256);
  }
  // Often a line as the dialogue writes it: text, then CR LF.
  if (random() % 3 == 0) piece += "\r\n";
  return piece;
}

// A model, the writer and the terminal it writes to; the model's screen
// stays at its size whatever the terminal's.
struct Drawn {
  Drawn(int columns, int rows, bool erases = true)
      : model(std::make_unique<ScreenModel>(columns, rows)),
        writer(std::make_unique<ScreenWriter>()),
        vt(columns, rows) {
    writer->SetTerminal(columns, rows, erases);
  }
  void Resize(int columns, int rows) {
    writer->SetTerminal(columns, rows, true);
    vt.Resize(columns, rows);
  }
  std::string Send() {
    writer->Send(*model, out);
    std::string bytes = out.Take();
    vt.Feed(bytes);
    return bytes;
  }
  std::unique_ptr<ScreenModel> model;
  std::unique_ptr<ScreenWriter> writer;
  Emulator vt;
  Bytes out;
};

inline std::string Blanks(std::size_t n) { return std::string(n, ' '); }

}  // namespace velmarot::screen_test
