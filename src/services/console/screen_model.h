// SPDX-License-Identifier: MIT
// The PC text screen as the program has drawn it: size, attribute, cursor
// and every cell, with the rows changed since the screen writer last looked,
// and the rows that scrolled off its top since the last clear (as many as
// its fixed ring keeps), so that they can still reach the terminal's
// scrollback. Clearing and showing text change only the model; what reaches
// the terminal is the screen writer's business. Pure: no I/O, fixed storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmarot {

class ScreenModel {
 public:
  // A larger screen is kept at this size.
  static constexpr int kMaxColumns = 512;
  static constexpr int kMaxRows = 256;
  // The screen's rows and those that scrolled off its top share one ring;
  // a power of two.
  static constexpr int kRingRows = 1024;

  struct Cell {
    std::uint8_t byte;
    std::uint8_t attribute;
  };
  // One row as it is stored: `bytes` up to `stored`, in `attributes` where
  // that is not null and else all in `attribute`; every cell from `stored`
  // on a blank in `blank_attribute`.
  struct Row {
    const std::uint8_t* bytes;
    const std::uint8_t* attributes;
    std::uint8_t attribute;
    int stored;
    std::uint8_t blank_attribute;
  };

  // A screen of `columns` x `rows` (each clamped to 1..kMax), cursor at the
  // top left, attribute 0x07, every cell a blank in 0x07, not yet cleared.
  ScreenModel(int columns, int rows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int row() const { return row_; }
  int column() const { return column_; }
  std::uint8_t attribute() const { return attribute_; }
  // A Clear came: the screen is the program's. Before it, output goes to
  // wherever the terminal's cursor is and the model holds none of it.
  bool cleared() const { return cleared_; }
  // What the cell holds; `row` within -Kept()..rows()-1 (below 0 the rows
  // that scrolled off, -1 the last of them), `column` within the screen's.
  Cell At(int row, int column) const { return CellAt(Ring(row), column); }
  Row RowAt(int row) const;

  // Rows that scrolled off the top since the last Clear, and how many of the
  // last of them are still kept.
  int scrolled() const { return scrolled_; }
  int Kept() const {
    const int room = kRingRows - rows_;
    return scrolled_ < room ? scrolled_ : room;
  }
  // Count the clears and every scroll since the model was made: a screen
  // writer tells by them a new screen and one whose rows moved.
  unsigned clears() const { return clears_; }
  unsigned scrolls() const { return scrolls_; }

  // Colour 16 or more: foreground = its low four bits and blink on; else the
  // foreground is the colour and blink off.
  void SetForeground(std::uint8_t colour);
  // Background = colour mod 8.
  void SetBackground(std::uint8_t colour);

  // The screen becomes `columns` x `rows` (clamped), every cell a blank in
  // the current attribute, the cursor at the top left.
  void Clear(int columns, int rows);

  // Applies `piece` character by character: BEL is counted for the writer,
  // BS, LF and CR move, every other byte takes a cell, wrapping and
  // scrolling at once.
  void Show(std::string_view piece);

  // Row `row` (as for At) may differ from what it held at the last
  // TakeChanges; a scroll changes only the new bottom row.
  bool Changed(int row) const { return all_changed_ || changed_[Ring(row)]; }
  // The bells since the last TakeChanges, and from here on no row changed.
  int TakeChanges();

 private:
  int Ring(int row) const { return (top_ + row) & (kRingRows - 1); }
  Cell CellAt(int slot, int column) const;
  // Stores `count` bytes from `column` on in the current attribute.
  void Store(int slot, int column, const char* bytes, std::size_t count);
  void LineFeed();

  int columns_;
  int rows_;
  int row_ = 0;
  int column_ = 0;
  std::uint8_t attribute_ = 0x07;
  int top_ = 0;  // the slot of row 0
  int scrolled_ = 0;
  unsigned clears_ = 0;
  unsigned scrolls_ = 0;
  bool cleared_ = false;
  bool all_changed_ = true;
  int bells_ = 0;
  // Each slot's cells from blank_from_ on are blanks in blank_attribute_ and
  // not stored, so that a clear or a scroll touches a few bytes per row. The
  // stored cells before have one attribute, row_attribute_, until a row is
  // mixed; only then are their attributes_ kept.
  std::uint16_t blank_from_[kRingRows] = {};
  std::uint8_t blank_attribute_[kRingRows] = {};
  std::uint8_t row_attribute_[kRingRows] = {};
  bool mixed_[kRingRows] = {};
  bool changed_[kRingRows] = {};
  // Not cleared when made: a cell is read only after it was stored (before
  // blank_from_, and its attribute only in a mixed row), so a new model
  // touches none of these pages.
  std::uint8_t bytes_[kRingRows][kMaxColumns];
  std::uint8_t attributes_[kRingRows][kMaxColumns];
};

}  // namespace velmarot
