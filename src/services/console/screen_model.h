// SPDX-License-Identifier: MIT
// The PC text screen as the console keeps it: size, attribute, cursor and
// every cell, and what the terminal was last told. Clearing, showing text and
// redrawing update the model and yield the ECMA-48 bytes (code page 437
// glyphs as UTF-8) that make a terminal show the same. Pure: no I/O.
//
// What the bytes assume of the terminal: background-colour erase, so that a
// cell erased by ED or scrolled in by LF looks like a blank written in the
// rendition then current (xterm, VTE, Konsole, rxvt, st, alacritty, mlterm
// and tmux do so; GNU screen only with `defbce on`). That is why a blank may
// be left unwritten where the cell already shows a blank on the current
// background. Terminals hold the cursor in the right column after a
// character went there, so every wrap is sent as CR LF.
//
// The bytes, while the terminal has the screen's size: the full rendition
// `CSI 0;[5;]fg;bg m` before the first glyph, clear or bottom-row LF after
// the attribute changed; a clear as `CSI H CSI J`; glyphs, BEL, BS, CR and
// LF as themselves, and CR LF after a write into the right column. A run of
// blanks over cells that already show blanks on the current background
// sends nothing when it reaches the right column or a CR follows it in the
// piece, else `CSI n C` where that is shorter than the blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/console/byte_sink.h"

namespace velmarot {

class ScreenModel {
 public:
  // A larger terminal is used as if it were this size.
  static constexpr int kMaxColumns = 512;
  static constexpr int kMaxRows = 256;

  struct Cell {
    std::uint8_t byte;
    std::uint8_t attribute;
  };

  // A screen of `columns` x `rows` on a terminal of that size (each clamped
  // to 1..kMax), cursor at the top left, attribute 0x07, every cell a blank
  // in 0x07. What the terminal shows, its cursor and rendition count as
  // unknown, so nothing is left unwritten before the first Clear or Redraw.
  ScreenModel(int columns, int rows);

  // The screen's own size, which changes only with Clear.
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int row() const { return row_; }
  int column() const { return column_; }
  std::uint8_t attribute() const { return attribute_; }
  // The terminal's size as last set (clamped).
  int terminal_columns() const { return terminal_columns_; }
  int terminal_rows() const { return terminal_rows_; }
  // What the cell holds; `row` and `column` within the screen's size.
  Cell At(int row, int column) const { return CellAt(Ring(row), column); }

  // Colour 16 or more: foreground = its low four bits and blink on; else the
  // foreground is the colour and blink off. Sends nothing.
  void SetForeground(std::uint8_t colour);
  // Background = colour mod 8. Sends nothing.
  void SetBackground(std::uint8_t colour);

  // The terminal's size now (each clamped to 1..kMax). The screen keeps its
  // own size until the next Clear; a change of size counts what the terminal
  // shows and its cursor as unknown until the next Redraw or Clear. On a
  // terminal with more rows than kMaxRows an LF on the screen's bottom row
  // does not scroll, so output that scrolls is drawn again from the cells.
  void SetTerminalSize(int columns, int rows);

  // Adopts the terminal's size, blanks every cell in the current attribute
  // and puts the cursor at the top left.
  void Clear(ByteSink& out);

  // Applies `piece` character by character (BEL sounds, BS, LF and CR move,
  // every other byte takes a cell with its glyph, wrapping and scrolling at
  // once) and leaves the terminal's cursor where the model's is. While the
  // terminal's size differs from the screen's, the terminal still shows the
  // screen clipped at its edges and the cursor clamped to them.
  void Show(std::string_view piece, ByteSink& out);
  // Show(text + CR LF) where the row takes it the quick way: the terminal at
  // the screen's size and at the model's cursor, the text printable ASCII
  // that fits before the right column, the row blank from the cursor on in
  // the current attribute, not the bottom row. False, having sent and changed
  // nothing, where it does not.
  bool ShowLine(std::string_view text, ByteSink& out);

  // The whole screen again from the cells: the terminal cleared in the
  // current attribute, the cells that fit drawn (clipped at the terminal's
  // edges), the cursor at its cell (clamped to the terminal).
  void Redraw(ByteSink& out);

  // Someone else wrote to the terminal: the next output places the cursor
  // and sets the rendition again, and writes every blank until the next
  // Clear or Redraw.
  void ForgetTerminal();
  // Places the terminal's cursor at the model's (clamped to the terminal)
  // and counts it as known.
  void PlaceCursor(ByteSink& out);

 private:
  struct Output;

  // The ring's slot that holds row `row`.
  int Ring(int row) const {
    const int at = top_ + row;
    return at >= rows_ ? at - rows_ : at;
  }
  bool Fits() const {
    return columns_ == terminal_columns_ && rows_ == terminal_rows_ && !terminal_taller_;
  }
  Cell CellAt(int slot, int column) const;
  // The cell shows a blank on the current background.
  bool Erased(int slot, int column) const;
  // How many of the `limit` cells from `column` on are Erased, counted from
  // the first.
  int ErasedRun(int slot, int column, int limit) const;
  // Stores `count` cells from `column` on in the current attribute: `bytes`,
  // or blanks where it is null.
  void Store(int slot, int column, const char* bytes, std::size_t count);
  void Scroll();
  void Rendition(Output& out, std::uint8_t attribute) {
    if (terminal_attribute_ != attribute) SetRendition(out, attribute);
  }
  void SetRendition(Output& out, std::uint8_t attribute);
  void MoveCursor(Output& out, int row, int column);
  struct Cursor {
    int row;
    int column;
  };
  struct Span {
    std::size_t run = 0;        // characters written as they are
    std::size_t unwritten = 0;  // blanks after them that need not be
  };
  bool PutLine(std::string_view text, Output& out);
  bool ShowControl(std::uint8_t c, Cursor& at, Output& out);
  Span MeasureText(std::string_view text, std::size_t i, int slot, std::size_t at,
                   std::size_t room) const;
  void SkipBlanks(std::string_view text, std::size_t& i, std::size_t count, int slot, Cursor& at,
                  Output& out);
  void WrapAtRightColumn(Cursor& at, Output& out);
  void ShowClipped(std::string_view piece, Output& out);
  void Draw(Output& out);
  void PlaceClampedCursor(Output& out);

  int columns_;
  int rows_;
  int terminal_columns_;
  int terminal_rows_;
  bool terminal_taller_ = false;  // more rows than kMaxRows: LF on our bottom row does not scroll
  int row_ = 0;
  int column_ = 0;
  std::uint8_t attribute_ = 0x07;
  int top_ = 0;                  // the slot of row 0
  int terminal_attribute_ = -1;  // rendition the terminal has; -1 unknown
  // The terminal's cursor; -1 unknown. Before the first clear it counts as
  // where the model's is, wherever that really is.
  int terminal_row_ = 0;
  int terminal_column_ = 0;
  bool cells_shown_ = false;  // the terminal shows the cells (clipped)
  // Before the first Clear no screen of ours stands and the terminal's
  // cursor is wherever the shell left it: output goes there unpositioned, as
  // any output before a first clear would, and a new size needs no redraw.
  bool cleared_ = false;
  // Each slot's cells from blank_from_ on are blanks in blank_attribute_ and
  // not stored, so that a clear or a scroll touches a few bytes per row. The
  // stored cells before have one attribute, row_attribute_, until a row is
  // mixed; only then are their attributes_ kept.
  std::uint16_t blank_from_[kMaxRows] = {};
  std::uint8_t blank_attribute_[kMaxRows] = {};
  std::uint8_t row_attribute_[kMaxRows] = {};
  bool mixed_[kMaxRows] = {};
  // Not cleared when made: a cell is read only after it was stored (before
  // blank_from_, and its attribute only in a mixed row), so a new model
  // touches none of these pages.
  std::uint8_t bytes_[kMaxRows][kMaxColumns];
  std::uint8_t attributes_[kMaxRows][kMaxColumns];
};

}  // namespace velmarot
