// SPDX-License-Identifier: MIT
#include "services/console/screen_writer.h"

#include <cstring>

#include "services/console/code_page_437.h"

namespace velmarot {
namespace {

// PC colour numbers have red and blue swapped against ANSI ones.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The most a row can cost: per cell a cursor move, a rendition and a glyph.
constexpr std::size_t kRowHead = 64;
constexpr std::size_t kPerCell = 26;
// Equal cells between changed ones are written over, not stepped over, up
// to this many: a cursor move costs three bytes or more.
constexpr int kGapWritten = 3;
// A row's changed blank end is erased when it is longer than this.
constexpr int kEraseFrom = 3;
// Bells beyond these, rung while one screen was drawn, would only repeat.
constexpr int kMostBells = 8;

// A whole drawing of the largest screen: every row with its head and every
// cell at its most, the cursor and the bells, and the last reservation.
static_assert(ScreenWriter::kMostBytes >=
                  kRowHead +
                      ScreenModel::kMaxRows * (kRowHead + kPerCell * ScreenModel::kMaxColumns) +
                      kRowHead + kMostBells + ByteSink::kMaxReserve,
              "kMostBytes holds a whole drawing");

constexpr int Clamp(int value, int most) { return value < 1 ? 1 : value > most ? most : value; }

constexpr std::uint8_t Shown(std::uint8_t byte, std::uint8_t attribute) {
  return byte == ' ' ? static_cast<std::uint8_t>(attribute & 0x70) : attribute;
}

char* Put(char* out, std::string_view bytes) {
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

char* PutNumber(char* out, int value) {
  int digits = 1;
  for (int rest = value / 10; rest > 0; rest /= 10) ++digits;
  char* const end = out + digits;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  return end;
}

}  // namespace

// The room reserved in the sink and the write position in it; asks the sink
// for more only when a step could overrun it, and commits on leaving.
struct ScreenWriter::Output {
  Output(ByteSink& to, std::size_t first)
      : sink(to), base(to.Reserve(first)), p(base), end(base + first) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { sink.Commit(static_cast<std::size_t>(p - base)); }

  void Need(std::size_t count) {
    if (static_cast<std::size_t>(end - p) >= count) return;
    sink.Commit(static_cast<std::size_t>(p - base));
    base = p = sink.Reserve(ByteSink::kMaxReserve);
    end = base + ByteSink::kMaxReserve;
  }

  ByteSink& sink;
  char* base;
  char* p;
  char* end;
};

void ScreenWriter::SetTerminal(int columns, int rows, bool erases_in_background) {
  Forget();
  // A terminal whose window changed keeps, moves or drops the rows that
  // scrolled by its own rules; ours go on from the new size.
  skip_scrolls_ = true;
  sent_ring_ = 0;
  // A line feed scrolls only on the terminal's own bottom row.
  bottom_known_ = rows <= ScreenModel::kMaxRows;
  columns_ = Clamp(columns, ScreenModel::kMaxColumns);
  rows_ = Clamp(rows, ScreenModel::kMaxRows);
  erases_ = erases_in_background;
}

void ScreenWriter::Forget() {
  known_ = false;
  cursor_row_ = -1;
  rendition_ = -1;
}

void ScreenWriter::Dropped() {
  Forget();
  resend_scrolled_ = true;
}

// Full rendition each time, starting from 0, so that nothing the terminal
// had set before (bold, underline, reverse) survives into our cells.
void ScreenWriter::Rendition(Output& out, std::uint8_t attribute) {
  if (rendition_ == attribute) return;
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  char* p = Put(out.p, "\x1b[0;");
  if (attribute & 0x80) p = Put(p, "5;");
  p = PutNumber(p, (foreground >= 8 ? 90 : 30) + kAnsiOf[foreground & 7]);
  *p++ = ';';
  p = PutNumber(p, 40 + kAnsiOf[background]);
  *p++ = 'm';
  out.p = p;
  rendition_ = attribute;
}

void ScreenWriter::MoveTo(Output& out, int row, int column) {
  if (cursor_row_ == row && cursor_column_ == column) return;
  char* p = out.p;
  if (cursor_row_ == row && column > cursor_column_) {
    p = Put(p, "\x1b[");
    if (column - cursor_column_ > 1) p = PutNumber(p, column - cursor_column_);
    *p++ = 'C';
  } else if (cursor_row_ == row && column == 0) {
    *p++ = '\r';
  } else if (cursor_row_ >= 0 && row == cursor_row_ + 1 && column == 0) {
    // Not on the bottom row, so the line feed cannot scroll.
    p = Put(p, "\r\n");
  } else {
    p = Put(p, "\x1b[");
    if (row > 0 || column > 0) p = PutNumber(p, row + 1);
    if (column > 0) {
      *p++ = ';';
      p = PutNumber(p, column + 1);
    }
    *p++ = 'H';
  }
  out.p = p;
  cursor_row_ = row;
  cursor_column_ = column;
}

void ScreenWriter::Glyph(Output& out, std::uint8_t byte) {
  if (byte >= ' ' && byte < 0x7F) {
    *out.p++ = static_cast<char>(byte);
  } else {
    out.p = Put(out.p, Cp437Glyph(byte));
  }
  // In the terminal's right column the cursor waits for the wrap.
  if (++cursor_column_ == columns_) cursor_row_ = -1;
}

void ScreenWriter::TargetRow(const ScreenModel& model, int screen_row) {
  const std::uint8_t outside = Shown(' ', current_);
  if (screen_row >= model.rows()) {
    want_width_ = 0;
    want_tail_ = outside;
    return;
  }
  const ScreenModel::Row cells = model.RowAt(screen_row);
  const int width = model.columns() < columns_ ? model.columns() : columns_;
  const int stored = cells.stored < width ? cells.stored : width;
  std::memcpy(want_bytes_, cells.bytes, static_cast<std::size_t>(stored));
  for (int c = 0; c < stored; ++c) {
    want_attributes_[c] =
        Shown(cells.bytes[c], cells.attributes != nullptr ? cells.attributes[c] : cells.attribute);
  }
  want_width_ = stored;
  want_tail_ = Shown(' ', cells.blank_attribute);
  if (width < columns_ && want_tail_ != outside) {
    // The view is wider than the screen: the screen's blank end, then the
    // blanks outside it.
    std::memset(want_bytes_ + stored, ' ', static_cast<std::size_t>(width - stored));
    std::memset(want_attributes_ + stored, want_tail_, static_cast<std::size_t>(width - stored));
    want_width_ = width;
    want_tail_ = outside;
  }
}

bool ScreenWriter::RowBlank(const ScreenModel& model, int row, std::uint8_t background) const {
  const int screen_row = row + view_top_;
  const std::uint8_t outside = Shown(' ', current_);
  if (screen_row >= model.rows()) return outside == background;
  const ScreenModel::Row cells = model.RowAt(screen_row);
  return cells.stored == 0 && Shown(' ', cells.blank_attribute) == background &&
         (model.columns() >= columns_ || outside == background);
}

// The first of the rows at the bottom that are blanks of one background,
// which goes to `background`.
int ScreenWriter::BlankBottom(const ScreenModel& model, std::uint8_t* background) const {
  const int last = rows_ - 1 + view_top_;
  *background =
      last >= model.rows() ? Shown(' ', current_) : Shown(' ', model.RowAt(last).blank_attribute);
  int from = rows_;
  while (from > 0 && RowBlank(model, from - 1, *background)) --from;
  return from;
}

// A rendition that shows blanks in `background`, the foreground kept.
void ScreenWriter::Background(Output& out, std::uint8_t background) {
  if (rendition_ >= 0 && (rendition_ & 0x70) == background) return;
  const int fore = rendition_ >= 0 ? rendition_ & 0x8F : current_ & 0x8F;
  Rendition(out, static_cast<std::uint8_t>(fore | background));
}

void ScreenWriter::EraseBottom(Output& out, int from, std::uint8_t background) {
  out.Need(kRowHead);
  MoveTo(out, from, 0);
  Background(out, background);
  out.p = Put(out.p, "\x1b[J");
  for (int r = from; r < rows_; ++r) {
    sent_width_[Slot(r)] = 0;
    sent_tail_[Slot(r)] = background;
  }
}

void ScreenWriter::ScrollUp(Output& out) {
  out.Need(kRowHead);
  MoveTo(out, rows_ - 1, 0);
  // The row that comes in at the bottom is erased in the rendition's
  // background, where the terminal erases so.
  Background(out, Shown(' ', current_));
  *out.p++ = '\n';
  sent_ring_ = Slot(1);
  const int bottom = Slot(rows_ - 1);
  sent_width_[bottom] = 0;
  sent_tail_[bottom] = erases_ ? static_cast<std::uint8_t>(rendition_ & 0x70) : kUnknown;
}

bool ScreenWriter::Same(int row, int column) const {
  const int slot = Slot(row);
  return sent_bytes_[slot][column] == want_bytes_[column] &&
         sent_attributes_[slot][column] == want_attributes_[column];
}

// Writing the `count` cells from `column` on costs a byte each: all are
// printable ASCII that the rendition in force shows as wanted.
bool ScreenWriter::Writable(int column, int count) const {
  if (rendition_ < 0) return false;
  for (int k = column; k < column + count; ++k) {
    const std::uint8_t b = want_bytes_[k];
    const std::uint8_t a = want_attributes_[k];
    if (b < ' ' || b >= 0x7F || (b == ' ' ? (rendition_ & 0x70) != a : rendition_ != a)) {
      return false;
    }
  }
  return true;
}

// The changed cells of [from, limit) on `row`; short runs of equal cells
// between them are written over when the rendition in force shows them.
void ScreenWriter::WriteCells(Output& out, int row, int from, int limit) {
  int c = from;
  while (c < limit) {
    if (Same(row, c)) {
      int gap = 1;
      while (c + gap < limit && Same(row, c + gap)) ++gap;
      if (gap <= kGapWritten && c + gap < limit && cursor_row_ == row && cursor_column_ == c &&
          Writable(c, gap)) {
        out.p = Put(out.p, std::string_view(reinterpret_cast<const char*>(want_bytes_ + c),
                                            static_cast<std::size_t>(gap)));
        cursor_column_ += gap;
      }
      c += gap;
      continue;
    }
    MoveTo(out, row, c);
    const std::uint8_t a = want_attributes_[c];
    if (want_bytes_[c] != ' ') {
      Rendition(out, a);
    } else {
      Background(out, a);
    }
    Glyph(out, want_bytes_[c]);
    sent_bytes_[Slot(row)][c] = want_bytes_[c];
    sent_attributes_[Slot(row)][c] = a;
    ++c;
  }
}

// Where the row's erase begins, or -1 for none: at the wanted row's blank
// end (or the first change after it), when that clears more than a few
// changed cells or blanks beyond the compared width.
int ScreenWriter::EraseColumn(int row, int first, int width, bool tail_differs) const {
  if (!erases_) return -1;
  int blank_end = width;
  while (blank_end > 0 && want_bytes_[blank_end - 1] == ' ' &&
         want_attributes_[blank_end - 1] == want_tail_) {
    --blank_end;
  }
  const int at = blank_end > first ? blank_end : first;
  int last = width;
  while (last > at && Same(row, last - 1)) --last;
  return tail_differs || last - at > kEraseFrom ? at : -1;
}

void ScreenWriter::SendRow(int row, Output& out) {
  const int slot = Slot(row);
  int width = want_width_ > sent_width_[slot] ? want_width_ : sent_width_[slot];
  // Without an erase that takes our background, a blank end that differs
  // is written out to the right edge.
  if (!erases_ && want_tail_ != sent_tail_[slot]) width = columns_;
  const int sent = sent_width_[slot];
  std::memset(sent_bytes_[slot] + sent, ' ', static_cast<std::size_t>(width - sent));
  std::memset(sent_attributes_[slot] + sent, sent_tail_[slot],
              static_cast<std::size_t>(width - sent));
  std::memset(want_bytes_ + want_width_, ' ', static_cast<std::size_t>(width - want_width_));
  std::memset(want_attributes_ + want_width_, want_tail_,
              static_cast<std::size_t>(width - want_width_));
  const bool tail_differs = width < columns_ && want_tail_ != sent_tail_[slot];
  int first = 0;
  while (first < width && Same(row, first)) ++first;
  sent_width_[slot] = static_cast<std::uint16_t>(width);
  if (first == width && !tail_differs) return;
  out.Need(kRowHead + kPerCell * static_cast<std::size_t>(width - first));
  const int erase_at = EraseColumn(row, first, width, tail_differs);
  WriteCells(out, row, first, erase_at >= 0 ? erase_at : width);
  if (erase_at >= 0) {
    MoveTo(out, row, erase_at);
    Background(out, want_tail_);
    out.p = Put(out.p, "\x1b[K");
    sent_width_[slot] = static_cast<std::uint16_t>(erase_at);
  }
  sent_tail_[slot] = want_tail_;
}

void ScreenWriter::Send(ScreenModel& model, ByteSink& sink) {
  if (!model.cleared()) return;
  // Cells outside the screen follow the current background, so a new one
  // looks at every row.
  const bool outside_same = Shown(' ', current_) == Shown(' ', model.attribute());
  current_ = model.attribute();
  const int view_top = model.row() >= rows_ ? model.row() - rows_ + 1 : 0;
  // Rows are counted from the screen's first since its clear, those that
  // scrolled off included: `top` is the row at the terminal's top now,
  // `from` the one it shows from the last Send, and the rows between go by
  // its top as a line-writing program's would, into its scrollback.
  const int top = model.scrolled() + view_top;
  bool stale = !known_;
  const int from = ScrollFrom(model, top, view_top, &stale);
  view_top_ = view_top;
  const bool all = stale || (!outside_same && (model.columns() < columns_ || model.rows() < rows_));
  Output out(sink, kRowHead);
  if (!known_) {
    Rendition(out, current_);
    out.p = Put(out.p, "\x1b[H\x1b[J");
    cursor_row_ = 0;
    cursor_column_ = 0;
    const std::uint8_t erased = erases_ ? Shown(' ', current_) : kUnknown;
    std::memset(sent_width_, 0, sizeof sent_width_);
    std::memset(sent_tail_, erased, sizeof sent_tail_);
    known_ = true;
  }
  const int moved = top - from;
  if (moved > 0) Scroll(model, from, moved, stale, out);
  if (erases_) EraseBlankBottom(model, out);
  for (int r = 0; r < rows_; ++r) {
    const int screen_row = r + view_top_;
    if (!all && (screen_row >= model.rows() || !model.Changed(screen_row))) continue;
    TargetRow(model, screen_row);
    SendRow(r, out);
  }
  out.Need(kRowHead + kMostBells);
  const int row = model.row() - view_top_;
  MoveTo(out, row, model.column() < columns_ ? model.column() : columns_ - 1);
  Rendition(out, current_);
  sent_top_ = top;
  sent_clears_ = model.clears();
  sent_scrolls_ = model.scrolls();
  skip_scrolls_ = false;
  resend_scrolled_ = false;
  const int bells = model.TakeChanges();
  for (int k = 0; k < bells && k < kMostBells; ++k) *out.p++ = '\a';
}

// Where the terminal's top stands in the rows Send counts, from the last
// Send; `stale` is set where its rows no longer line up with the model's
// (a new screen after the model scrolled or moved its view, a dropped queue,
// rows the ring no longer keeps).
int ScreenWriter::ScrollFrom(const ScreenModel& model, int top, int view_top, bool* stale) const {
  int from = sent_top_;
  if (!bottom_known_) {
    *stale = *stale || model.scrolls() != sent_scrolls_ || view_top != view_top_;
    return top;
  }
  if (resend_scrolled_ || model.clears() != sent_clears_) {
    from = 0;
    *stale = *stale || resend_scrolled_ || model.scrolls() != sent_scrolls_ || view_top_ != 0;
  } else if (skip_scrolls_) {
    from = top;
  }
  if (from > top) {
    from = top;
    *stale = true;
  }
  // No older than the ring keeps, and no more rows than the room a Send may
  // fill holds beside a whole drawing.
  const std::size_t row_most = kRowHead + kPerCell * static_cast<std::size_t>(columns_);
  const std::size_t whole = kRowHead * 2 + kMostBells + static_cast<std::size_t>(rows_) * row_most;
  const int room = static_cast<int>((kMostBytes - ByteSink::kMaxReserve - whole) / row_most);
  int oldest = model.scrolled() - model.Kept();
  if (oldest < top - room) oldest = top - room;
  if (from < oldest) {
    from = oldest;
    *stale = true;
  }
  return from;
}

// Two or more rows to blank at the bottom go in one erase.
void ScreenWriter::EraseBlankBottom(const ScreenModel& model, Output& out) {
  std::uint8_t background = 0;
  const int blank_from = BlankBottom(model, &background);
  int differing = 0;
  for (int r = blank_from; r < rows_; ++r) {
    if (sent_width_[Slot(r)] > 0 || sent_tail_[Slot(r)] != background) ++differing;
  }
  if (differing >= 2) EraseBottom(out, blank_from, background);
}

// The terminal's top goes from row `from` (as Send counts them) on by
// `moved` rows, one line feed on its bottom row each, as a program that
// writes lines would. Every row is right before it moves: those on the
// terminal are put right where they stand (all of them when `stale`, else
// the changed ones), and each that comes in at the bottom is written as it
// comes in.
void ScreenWriter::Scroll(const ScreenModel& model, int from, int moved, bool stale, Output& out) {
  const int first = from - model.scrolled();  // the model's row at the terminal's top
  for (int r = 0; r < rows_; ++r) {
    if (!stale && !model.Changed(first + r)) continue;
    TargetRow(model, first + r);
    SendRow(r, out);
  }
  for (int k = 0; k < moved; ++k) {
    ScrollUp(out);
    TargetRow(model, first + k + rows_);
    SendRow(rows_ - 1, out);
  }
}

void ScreenWriter::SendUnplaced(std::string_view piece, std::uint8_t attribute, ByteSink& sink) {
  Output out(sink, kRowHead);
  Rendition(out, attribute);
  for (const char c : piece) {
    out.Need(8);
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte == 7 || byte == 8 || byte == 10 || byte == 13) {
      *out.p++ = c;
    } else {
      out.p = Put(out.p, Cp437Glyph(byte));
    }
  }
  cursor_row_ = -1;
}

}  // namespace velmarot
