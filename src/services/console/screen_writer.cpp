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
  columns_ = Clamp(columns, ScreenModel::kMaxColumns);
  rows_ = Clamp(rows, ScreenModel::kMaxRows);
  erases_ = erases_in_background;
}

void ScreenWriter::Forget() {
  known_ = false;
  cursor_row_ = -1;
  rendition_ = -1;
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

void ScreenWriter::TargetRow(const ScreenModel& model, int row) {
  const std::uint8_t outside = Shown(' ', current_);
  const int screen_row = row + view_top_;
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
    sent_width_[r] = 0;
    sent_tail_[r] = background;
  }
}

bool ScreenWriter::Same(int row, int column) const {
  return sent_bytes_[row][column] == want_bytes_[column] &&
         sent_attributes_[row][column] == want_attributes_[column];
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
    sent_bytes_[row][c] = want_bytes_[c];
    sent_attributes_[row][c] = a;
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
  int width = want_width_ > sent_width_[row] ? want_width_ : sent_width_[row];
  // Without an erase that takes our background, a blank end that differs
  // is written out to the right edge.
  if (!erases_ && want_tail_ != sent_tail_[row]) width = columns_;
  const int sent = sent_width_[row];
  std::memset(sent_bytes_[row] + sent, ' ', static_cast<std::size_t>(width - sent));
  std::memset(sent_attributes_[row] + sent, sent_tail_[row],
              static_cast<std::size_t>(width - sent));
  std::memset(want_bytes_ + want_width_, ' ', static_cast<std::size_t>(width - want_width_));
  std::memset(want_attributes_ + want_width_, want_tail_,
              static_cast<std::size_t>(width - want_width_));
  const bool tail_differs = width < columns_ && want_tail_ != sent_tail_[row];
  int first = 0;
  while (first < width && Same(row, first)) ++first;
  sent_width_[row] = static_cast<std::uint16_t>(width);
  if (first == width && !tail_differs) return;
  out.Need(kRowHead + kPerCell * static_cast<std::size_t>(width - first));
  const int erase_at = EraseColumn(row, first, width, tail_differs);
  WriteCells(out, row, first, erase_at >= 0 ? erase_at : width);
  if (erase_at >= 0) {
    MoveTo(out, row, erase_at);
    Background(out, want_tail_);
    out.p = Put(out.p, "\x1b[K");
    sent_width_[row] = static_cast<std::uint16_t>(erase_at);
  }
  sent_tail_[row] = want_tail_;
}

void ScreenWriter::Send(ScreenModel& model, ByteSink& sink) {
  if (!model.cleared()) return;
  // Cells outside the screen follow the current background, so a new one
  // looks at every row.
  const bool outside_same = Shown(' ', current_) == Shown(' ', model.attribute());
  current_ = model.attribute();
  const int view_top = model.row() >= rows_ ? model.row() - rows_ + 1 : 0;
  const bool all = !known_ || view_top != view_top_ ||
                   (!outside_same && (model.columns() < columns_ || model.rows() < rows_));
  view_top_ = view_top;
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
  if (erases_) {
    // Two or more rows to blank at the bottom go in one erase.
    std::uint8_t background = 0;
    const int from = BlankBottom(model, &background);
    int differing = 0;
    for (int r = from; r < rows_; ++r) {
      if (sent_width_[r] > 0 || sent_tail_[r] != background) ++differing;
    }
    if (differing >= 2) EraseBottom(out, from, background);
  }
  for (int r = 0; r < rows_; ++r) {
    const int screen_row = r + view_top_;
    if (!all && (screen_row >= model.rows() || !model.Changed(screen_row))) continue;
    TargetRow(model, r);
    SendRow(r, out);
  }
  out.Need(kRowHead + kMostBells);
  const int row = model.row() - view_top_;
  MoveTo(out, row, model.column() < columns_ ? model.column() : columns_ - 1);
  Rendition(out, current_);
  const int bells = model.TakeChanges();
  for (int k = 0; k < bells && k < kMostBells; ++k) *out.p++ = '\a';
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
