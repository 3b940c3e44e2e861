// The PC text screen as the console keeps it: size, attribute and cursor,
// and what the terminal was last told. Applying a clear or a piece of text
// updates the model and yields the ECMA-48 bytes (code page 437 glyphs as
// UTF-8) that make a terminal show the same. Pure: no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/byte_sink.h"

namespace velmarot {

class ScreenModel {
 public:
  // Bytes a piece of `length` characters can need at most.
  static constexpr std::size_t MaxBytesFor(std::size_t length) { return 64 + 5 * length; }

  // A screen of `columns` x `rows` (at least 1 each), cursor at the top left,
  // attribute 0x07. The terminal's cursor and rendition count as unknown.
  ScreenModel(int columns, int rows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int row() const { return row_; }
  int column() const { return column_; }
  std::uint8_t attribute() const { return attribute_; }

  // Colour 16 or more: foreground = its low four bits and blink on; else the
  // foreground is the colour and blink off. Sends nothing.
  void SetForeground(std::uint8_t colour);
  // Background = colour mod 8. Sends nothing.
  void SetBackground(std::uint8_t colour);

  // Blanks the screen in the current attribute, cursor to the top left.
  // Writes at most MaxBytesFor(0) bytes to `out`; returns how many.
  std::size_t Clear(char* out);
  void Clear(ByteSink& out) { out.Commit(Clear(out.Reserve(MaxBytesFor(0)))); }

  // Applies `piece` character by character (BEL sounds, BS, LF and CR move,
  // every other byte takes a cell with its glyph, wrapping and scrolling at
  // once) and leaves the terminal's cursor where the model's is. Writes at
  // most MaxBytesFor(piece.size()) bytes to `out`; returns how many.
  std::size_t Show(std::string_view piece, char* out);
  void Show(std::string_view piece, ByteSink& out) {
    out.Commit(Show(piece, out.Reserve(MaxBytesFor(piece.size()))));
  }
  void SetTerminalSize(int columns, int rows) {
    columns_ = columns < 1 ? 1 : columns;
    rows_ = rows < 1 ? 1 : rows;
  }
  void Redraw(ByteSink& out) { PlaceCursor(out); }

  // Forgets what the terminal shows (after someone else wrote to it): the
  // next output first places the cursor and sets the rendition again.
  void ForgetTerminal();
  // Bytes that place the terminal's cursor at the model's now (at most
  // MaxBytesFor(0)), and count it as known.
  std::size_t PlaceCursor(char* out);
  void PlaceCursor(ByteSink& out) { out.Commit(PlaceCursor(out.Reserve(MaxBytesFor(0)))); }

 private:
  char* Rendition(char* out);
  char* Locate(char* out);

  int columns_;
  int rows_;
  int row_ = 0;
  int column_ = 0;
  std::uint8_t attribute_ = 0x07;
  int terminal_attribute_ = -1;        // rendition the terminal has; -1 unknown
  bool terminal_cursor_known_ = true;  // before the first clear: wherever it is
  bool cleared_ = false;
};

}  // namespace velmarot
