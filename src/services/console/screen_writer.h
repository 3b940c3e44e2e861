// SPDX-License-Identifier: MIT
// What the terminal was last sent, and the one step that brings it to the
// screen the model holds: only the cells that differ, in few bytes. Pure:
// the bytes go to a sink (the terminal's gathered output, or a test's).
//
// The terminal shows the model's screen through a view of the terminal's
// size: its top left the screen's, moved down only as far as it takes to
// show the row of the cursor. Cells of the view outside the screen are
// blanks in the current attribute.
//
// What goes out: glyphs (code page 437 as UTF-8) in the full rendition
// `CSI 0;[5;]fg;bg m`, cursor moves (`CSI n C`, `CR`, `CR LF`, `CSI r;c H`),
// a row's blank end as `CSI K` and blank rows at the bottom as `CSI J`, then
// the cursor and the rendition of the model. Never an LF that could scroll.
// A terminal without background-colour erase (GNU screen's default) is sent
// blanks wherever an erase would go, so that every cell has our colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/console/byte_sink.h"
#include "services/console/screen_model.h"

namespace velmarot {

class ScreenWriter {
 public:
  // What the terminal shows counts as unknown: the first Send draws whole.
  ScreenWriter() = default;
  ScreenWriter(const ScreenWriter&) = delete;
  ScreenWriter& operator=(const ScreenWriter&) = delete;

  // The terminal's size (each clamped to 1..kMax; a larger terminal keeps
  // what lies beyond as the last whole drawing left it) and whether it
  // erases in the current background. Forgets what it shows, also when the
  // size is the one before: the window may have passed through sizes that
  // were never read, and a terminal drops or moves cells at each.
  void SetTerminal(int columns, int rows, bool erases_in_background);
  // Someone else may have written: the next Send draws the screen whole,
  // beginning with an erase of the terminal.
  void Forget();

  // The terminal shows the model's screen afterwards, the cursor placed
  // and the model's rendition set; the model's bells ring. The model's
  // changes are taken.
  void Send(ScreenModel& model, ByteSink& out);
  // Output before the model's first Clear: the piece at the terminal's
  // cursor as it comes, glyphs and BEL, BS, CR and LF.
  void SendUnplaced(std::string_view piece, std::uint8_t attribute, ByteSink& out);

 private:
  struct Output;
  // A row's cells, blanks with their attribute reduced to the background
  // (a blank shows nothing of its foreground); kUnknown matches nothing.
  static constexpr std::uint8_t kUnknown = 0xFF;

  void SendRow(int row, Output& out);
  void EraseBottom(Output& out, int from, std::uint8_t background);
  void TargetRow(const ScreenModel& model, int row);
  bool RowBlank(const ScreenModel& model, int row, std::uint8_t background) const;
  int BlankBottom(const ScreenModel& model, std::uint8_t* background) const;
  void WriteCells(Output& out, int row, int from, int limit);
  int EraseColumn(int row, int first, int width, bool tail_differs) const;
  bool Same(int row, int column) const;
  bool Writable(int column, int count) const;
  void Background(Output& out, std::uint8_t background);
  void MoveTo(Output& out, int row, int column);
  void Rendition(Output& out, std::uint8_t attribute);
  void Glyph(Output& out, std::uint8_t byte);

  int columns_ = 80;
  int rows_ = 25;
  bool erases_ = true;
  bool known_ = false;   // the sent cells are what the terminal shows
  int view_top_ = -1;    // the model's row at the terminal's top at the last Send
  int cursor_row_ = -1;  // the terminal's cursor; -1 unknown
  int cursor_column_ = 0;
  int rendition_ = -1;           // the terminal's rendition; -1 unknown
  std::uint8_t current_ = 0x07;  // the model's attribute during a Send
  // The row being sent: the model's cells up to want_width_, then blanks in
  // want_tail_.
  int want_width_ = 0;
  std::uint8_t want_tail_ = 0;
  std::uint8_t want_bytes_[ScreenModel::kMaxColumns];
  std::uint8_t want_attributes_[ScreenModel::kMaxColumns];
  // What the terminal shows: per row the cells up to sent_width_, then
  // blanks in sent_tail_.
  std::uint16_t sent_width_[ScreenModel::kMaxRows] = {};
  std::uint8_t sent_tail_[ScreenModel::kMaxRows] = {};
  std::uint8_t sent_bytes_[ScreenModel::kMaxRows][ScreenModel::kMaxColumns];
  std::uint8_t sent_attributes_[ScreenModel::kMaxRows][ScreenModel::kMaxColumns];
};

}  // namespace velmarot
