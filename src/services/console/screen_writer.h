// SPDX-License-Identifier: MIT
// What the terminal was last sent, and the one step that brings it to the
// screen the model holds: only the cells that differ, in few bytes, and the
// rows that scrolled off the model's top as line feeds on the terminal's
// bottom row, so that they reach its scrollback. No I/O of its own: the
// bytes go to a sink (the terminal's gathered output, which hands output on
// without waiting when it needs room, or a test's); a Send takes the
// model's changes.
//
// The terminal shows the model's screen through a view of the terminal's
// size: its top left the screen's, moved down only as far as it takes to
// show the row of the cursor. Cells of the view outside the screen are
// blanks in the current attribute.
//
// What a Send sends: glyphs (code page 437 as UTF-8) in the full rendition
// `CSI 0;[5;]fg;bg m`, cursor moves (`CSI n C`, `CR`, `CR LF` above the
// bottom row, `CSI r;c H`), a row's blank end as `CSI K` and blank rows at
// the bottom as `CSI J`, an LF on the bottom row for each row that
// scrolled, then the cursor and the rendition of the model, and a BEL for
// each of its bells (8 at most). No other LF of a Send's scrolls; output before the
// model's first clear (SendUnplaced) goes as it comes, its LF included.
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
  // The most one Send writes, the largest screen drawn whole included.
  static constexpr std::size_t kMostBytes = std::size_t{4} * 1024 * 1024 - std::size_t{64} * 1024;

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
  // beginning with an erase of the terminal. What scrolled by before
  // reached the terminal's scrollback and is not sent again.
  void Forget();
  // What was sent may never have reached the terminal (its queue was
  // dropped): as Forget, and the rows kept of the screen that scrolled off
  // since its clear go by the terminal's top again.
  void Dropped();

  // The terminal shows the model's screen afterwards, the cursor placed
  // and the model's rendition set; the model's bells ring. The model's
  // changes (its changed rows, its scrolls, its bells) are taken: the next
  // Send sends only what changed after this one.
  void Send(ScreenModel& model, ByteSink& out);
  // Output before the model's first Clear: the piece at the terminal's
  // cursor as it comes, glyphs in `attribute` and BEL, BS, CR and LF as
  // they are (an LF on the terminal's bottom row scrolls it).
  void SendUnplaced(std::string_view piece, std::uint8_t attribute, ByteSink& out);

 private:
  struct Output;
  // A row's cells, blanks with their attribute reduced to the background
  // (a blank shows nothing of its foreground); kUnknown matches nothing.
  static constexpr std::uint8_t kUnknown = 0xFF;

  void SendRow(int row, Output& out);
  int ScrollFrom(const ScreenModel& model, int top, int view_top, bool* stale) const;
  void Scroll(const ScreenModel& model, int from, int moved, bool stale, Output& out);
  void EraseBlankBottom(const ScreenModel& model, Output& out);
  void ScrollUp(Output& out);
  // The slot of the terminal's row `row` in the sent rows, a ring that a
  // line feed on the bottom row turns by one.
  int Slot(int row) const {
    const int slot = sent_ring_ + row;
    return slot >= rows_ ? slot - rows_ : slot;
  }
  void EraseBottom(Output& out, int from, std::uint8_t background);
  // want_ from the model's row `screen_row` (below 0 one that scrolled off,
  // at rows() or beyond blanks outside the screen).
  void TargetRow(const ScreenModel& model, int screen_row);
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
  bool known_ = false;  // the sent cells are what the terminal shows
  int view_top_ = -1;   // the model's row at the terminal's top at the last Send
  // The terminal's top at the last Send, counted from the first row of the
  // screen then cleared (clear sent_clears_, sent_scrolls_ scrolls of the
  // model by then).
  int sent_top_ = 0;
  unsigned sent_clears_ = 0;
  unsigned sent_scrolls_ = 0;
  bool skip_scrolls_ = false;
  bool bottom_known_ = true;
  bool resend_scrolled_ = false;
  int sent_ring_ = 0;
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
