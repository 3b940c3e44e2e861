// SPDX-License-Identifier: MIT
#include "services/console/screen_model.h"

#include <bit>
#include <cstring>

#include "services/console/code_page_437.h"

namespace velmarot {
namespace {

// PC colour numbers have red and blue swapped against ANSI ones.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bytes a piece of `length` characters can need at most when the terminal
// fits the screen: a cursor placement (10) and a rendition (12) once, then at
// most a three-byte glyph and the CR LF of a wrap per character.
constexpr std::size_t kPieceHead = 64;
constexpr std::size_t kPerCharacter = 5;
// Asked for before a step over `k` characters, as kItemSlack + k *
// kPerCharacter: with the head this never exceeds what the piece's bound
// left, so a piece within kMaxReserve reserves once.
constexpr std::size_t kItemSlack = 24;
// The most one cell can cost when drawn on its own: cursor placement (10),
// rendition (12), glyph (3).
constexpr std::size_t kCellMost = 32;

constexpr int Clamp(int value, int most) { return value < 1 ? 1 : value > most ? most : value; }

constexpr std::size_t Digits(std::size_t value) {
  return value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : 4;
}

// Blanks over cells that already show blanks on the current background go
// out as CSI n C only where that is shorter than the blanks themselves.
constexpr bool CursorForwardIsShorter(std::size_t blanks) { return 3 + Digits(blanks) < blanks; }

constexpr bool IsText(char byte) { return byte >= ' ' && byte < '\x7f'; }

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHigh = 0x8080808080808080;

// The high bit of the lowest byte of `word` that is not printable ASCII
// (0x20-0x7E), and maybe of bytes above it: a borrow or carry only flags
// bytes above a flagged one, so the lowest flag is exact.
constexpr std::uint64_t NotTextBytes(std::uint64_t word) {
  return (((word - kOnes * ' ') & ~word) | ((word + kOnes) | word)) & kHigh;
}

// The high bit of every byte of `word` that is a blank, exactly.
constexpr std::uint64_t BlankBytes(std::uint64_t word) {
  const std::uint64_t x = word ^ (kOnes * ' ');
  return ~(((x & ~kHigh) + ~kHigh) | x) & kHigh;
}

// The length of the leading printable ASCII (0x20-0x7E), at most `limit`,
// eight bytes at a time. With `pairs` it also ends where two blanks begin,
// since such blanks may not need writing.
template <bool pairs>
std::size_t TextSpan(const char* text, std::size_t limit) {
  std::size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (n + 9 <= limit) {
      std::uint64_t word;
      std::memcpy(&word, text + n, 8);
      std::uint64_t stops = NotTextBytes(word);
      if constexpr (pairs) {
        std::uint64_t next;
        std::memcpy(&next, text + n + 1, 8);
        stops |= BlankBytes(word) & BlankBytes(next);
      }
      if (stops != 0) return n + static_cast<std::size_t>(std::countr_zero(stops) / 8);
      n += 8;
    }
  }
  while (n < limit && IsText(text[n])) {
    if (pairs && text[n] == ' ' && n + 1 < limit && text[n + 1] == ' ') break;
    ++n;
  }
  return n;
}

// The length of the leading blanks, at most `limit`.
std::size_t BlankSpan(const char* text, std::size_t limit) {
  std::size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (n + 8 <= limit) {
      std::uint64_t word;
      std::memcpy(&word, text + n, 8);
      const std::uint64_t other = word ^ 0x2020202020202020;
      if (other != 0) return n + static_cast<std::size_t>(std::countr_zero(other) / 8);
      n += 8;
    }
  }
  while (n < limit && text[n] == ' ') ++n;
  return n;
}

char* PutCursorForward(char* out, std::size_t count);

char* PutBlanks(char* out, std::size_t blanks) {
  if (CursorForwardIsShorter(blanks)) return PutCursorForward(out, blanks);
  std::memset(out, ' ', blanks);
  return out + blanks;
}

// The first stop from byte `from` on in the eight bytes `word`, whose next
// byte along is `next`'s first: a byte that is not printable ASCII, or a
// blank that a blank follows. 8 when there is none.
std::size_t FirstStop(std::uint64_t word, std::uint64_t next, std::size_t from) {
  std::uint64_t stops = NotTextBytes(word) | (BlankBytes(word) & BlankBytes(next));
  stops &= ~std::uint64_t{0} << (8 * from);
  return stops == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(stops) / 8);
}

// Sixteen bytes as the compiler's vectors hold them, one lane each.
using Lanes = std::uint8_t __attribute__((vector_size(16)));

// The first stop in the sixteen bytes at `text` (the byte after them is read
// too): a byte that is not printable ASCII, or a blank that a blank follows;
// 16 when there is none.
std::size_t FirstStop16(const char* text) {
  Lanes lanes;
  Lanes next;
  std::memcpy(&lanes, text, 16);
  std::memcpy(&next, text + 1, 16);
  const Lanes stops =
      (static_cast<Lanes>(lanes - ' ') > '~' - ' ') | ((lanes == ' ') & (next == ' '));
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t halves[2];
    std::memcpy(halves, &stops, 16);
    if (halves[0] != 0) return static_cast<std::size_t>(std::countr_zero(halves[0]) / 8);
    if (halves[1] != 0) return 8 + static_cast<std::size_t>(std::countr_zero(halves[1]) / 8);
    return 16;
  }
  std::size_t k = 0;
  while (k < 16 && stops[k] == 0) ++k;
  return k;
}

// Puts `text` (printable ASCII; `length` characters, the last no blank) at
// `out`: single blanks with the text, a run of two or more as CSI n C where
// that is shorter. Sixteen bytes at a time, then eight, while no run and no
// other byte stops them, the last eight of a line over its end of the ones
// before; `out` has room for sixteen bytes past a stop. Returns the end of
// what was put, or null at a byte that is not printable.
char* PutLineText(const char* text, std::size_t length, char* out) {
  constexpr bool kWords = std::endian::native == std::endian::little;
  std::size_t i = 0;
  while (i < length) {
    if (i + 17 <= length) {
      const std::size_t stop = FirstStop16(text + i);
      std::memcpy(out, text + i, 16);
      out += stop;
      i += stop;
      if (stop == 16) continue;
    } else if (kWords && length >= 9) {
      // The word from i, or at the end the line's last eight bytes, of
      // which the first `skip` went out already.
      const std::size_t at = i + 9 <= length ? i : length - 8;
      const std::size_t skip = i - at;
      std::uint64_t word;
      std::uint64_t next;
      std::memcpy(&word, text + at, 8);
      if (at == i) {
        std::memcpy(&next, text + i + 1, 8);
      } else {
        next = word >> 8;  // the line's last byte is no blank: no run goes past it
      }
      const std::size_t stop = FirstStop(word, next, skip);
      const std::uint64_t bytes = word >> (8 * skip);
      std::memcpy(out, &bytes, 8);
      out += stop - skip;
      i += stop - skip;
      if (stop == 8) continue;
    }
    const char c = text[i];
    if (c == ' ' && i + 1 < length && text[i + 1] == ' ') {
      const std::size_t blanks = BlankSpan(text + i, length - i);
      out = PutBlanks(out, blanks);
      i += blanks;
    } else if (!IsText(c)) {
      return nullptr;
    } else {
      *out++ = c;
      ++i;
    }
  }
  return out;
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

char* PutCursorForward(char* out, std::size_t count) {
  out = Put(out, "\x1b[");
  out = PutNumber(out, static_cast<int>(count));
  *out++ = 'C';
  return out;
}

std::size_t AtMostReserve(std::size_t count) {
  return count < ByteSink::kMaxReserve ? count : ByteSink::kMaxReserve;
}

}  // namespace

// The room reserved in the sink and the write position in it; asks the sink
// for more only when a step could overrun it, and commits on leaving.
struct ScreenModel::Output {
  Output(ByteSink& to, std::size_t first)
      : sink(to),
        base(to.Reserve(AtMostReserve(first))),
        p(base),
        end(base + AtMostReserve(first)) {}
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

ScreenModel::ScreenModel(int columns, int rows)
    : columns_(Clamp(columns, kMaxColumns)),
      rows_(Clamp(rows, kMaxRows)),
      terminal_columns_(columns_),
      terminal_rows_(rows_),
      terminal_taller_(rows > kMaxRows) {
  std::memset(blank_attribute_, attribute_, sizeof blank_attribute_);
}

ScreenModel::Cell ScreenModel::CellAt(int slot, int column) const {
  if (column >= blank_from_[slot]) return {' ', blank_attribute_[slot]};
  return {bytes_[slot][column], mixed_[slot] ? attributes_[slot][column] : row_attribute_[slot]};
}

bool ScreenModel::Erased(int slot, int column) const {
  const Cell cell = CellAt(slot, column);
  return cell.byte == ' ' && ((cell.attribute ^ attribute_) & 0x70) == 0;
}

int ScreenModel::ErasedRun(int slot, int column, int limit) const {
  const int from = blank_from_[slot];
  int m = 0;
  while (m < limit && column + m < from && Erased(slot, column + m)) ++m;
  if (m < limit && column + m >= from && ((blank_attribute_[slot] ^ attribute_) & 0x70) == 0) {
    m = limit;
  }
  return m;
}

void ScreenModel::Store(int slot, int column, const char* bytes, std::size_t count) {
  const int from = blank_from_[slot];
  const int end = column + static_cast<int>(count);
  std::uint8_t* const cells = bytes_[slot];
  if (column > from) std::memset(cells + from, ' ', static_cast<std::size_t>(column - from));
  if (bytes != nullptr) {
    std::memcpy(cells + column, bytes, count);
  } else {
    std::memset(cells + column, ' ', count);
  }
  if (end > from) blank_from_[slot] = static_cast<std::uint16_t>(end);
  if (!mixed_[slot]) {
    const bool same_before = from == 0 || row_attribute_[slot] == attribute_;
    const bool same_gap = column <= from || blank_attribute_[slot] == attribute_;
    if (same_before && same_gap) {
      row_attribute_[slot] = attribute_;
      return;
    }
    std::memset(attributes_[slot], row_attribute_[slot], static_cast<std::size_t>(from));
    mixed_[slot] = true;
  }
  if (column > from) {
    std::memset(attributes_[slot] + from, blank_attribute_[slot],
                static_cast<std::size_t>(column - from));
  }
  std::memset(attributes_[slot] + column, attribute_, count);
}

void ScreenModel::SetForeground(std::uint8_t colour) {
  const auto background = static_cast<std::uint8_t>(attribute_ & 0x70);
  if (colour >= 16) {
    attribute_ = static_cast<std::uint8_t>(background | 0x80 | (colour & 0x0F));
  } else {
    attribute_ = static_cast<std::uint8_t>(background | colour);
  }
}

void ScreenModel::SetBackground(std::uint8_t colour) {
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((colour & 0x07) << 4));
}

void ScreenModel::SetTerminalSize(int columns, int rows) {
  const int c = Clamp(columns, kMaxColumns);
  const int r = Clamp(rows, kMaxRows);
  const bool taller = rows > kMaxRows;
  if (c == terminal_columns_ && r == terminal_rows_ && taller == terminal_taller_) return;
  terminal_columns_ = c;
  terminal_rows_ = r;
  terminal_taller_ = taller;
  if (!cleared_) {
    columns_ = c;
    rows_ = r;
    return;
  }
  // Terminals move, reflow or drop what they showed when resized.
  terminal_row_ = -1;
  cells_shown_ = false;
}

void ScreenModel::ForgetTerminal() {
  terminal_attribute_ = -1;
  if (!cleared_) return;
  terminal_row_ = -1;
  cells_shown_ = false;
}

void ScreenModel::Scroll() {
  top_ = top_ + 1 == rows_ ? 0 : top_ + 1;
  const int bottom = Ring(rows_ - 1);
  blank_from_[bottom] = 0;
  blank_attribute_[bottom] = attribute_;
  mixed_[bottom] = false;
}

// Full rendition each time, starting from 0, so that nothing the terminal
// had set before (bold, underline, reverse) survives into our cells.
void ScreenModel::SetRendition(Output& out, std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  char* p = Put(out.p, "\x1b[0;");
  if (attribute & 0x80) p = Put(p, "5;");
  p = PutNumber(p, (foreground >= 8 ? 90 : 30) + kAnsiOf[foreground & 7]);
  *p++ = ';';
  p = PutNumber(p, 40 + kAnsiOf[background]);
  *p++ = 'm';
  out.p = p;
  terminal_attribute_ = attribute;
}

void ScreenModel::MoveCursor(Output& out, int row, int column) {
  if (terminal_row_ == row && terminal_column_ == column) return;
  char* p = out.p;
  if (terminal_row_ == row && terminal_column_ < column) {
    p = PutCursorForward(p, static_cast<std::size_t>(column - terminal_column_));
  } else {
    p = Put(p, "\x1b[");
    p = PutNumber(p, row + 1);
    *p++ = ';';
    p = PutNumber(p, column + 1);
    *p++ = 'H';
  }
  out.p = p;
  terminal_row_ = row;
  terminal_column_ = column;
}

void ScreenModel::PlaceClampedCursor(Output& out) {
  MoveCursor(out, row_ < terminal_rows_ ? row_ : terminal_rows_ - 1,
             column_ < terminal_columns_ ? column_ : terminal_columns_ - 1);
}

void ScreenModel::PlaceCursor(ByteSink& sink) {
  if (!cleared_) return;
  Output out(sink, kCellMost);
  terminal_row_ = -1;
  PlaceClampedCursor(out);
}

void ScreenModel::Clear(ByteSink& sink) {
  columns_ = terminal_columns_;
  rows_ = terminal_rows_;
  top_ = 0;
  row_ = 0;
  column_ = 0;
  std::memset(blank_from_, 0, sizeof blank_from_[0] * static_cast<std::size_t>(rows_));
  std::memset(blank_attribute_, attribute_, static_cast<std::size_t>(rows_));
  std::memset(mixed_, 0, sizeof mixed_[0] * static_cast<std::size_t>(rows_));
  Output out(sink, kCellMost);
  Rendition(out, attribute_);
  out.p = Put(out.p, "\x1b[H\x1b[J");
  terminal_row_ = 0;
  terminal_column_ = 0;
  cells_shown_ = true;
  cleared_ = true;
}

void ScreenModel::Redraw(ByteSink& sink) {
  if (!cleared_) return;
  Output out(sink, ByteSink::kMaxReserve);
  Draw(out);
}

void ScreenModel::Draw(Output& out) {
  out.Need(kCellMost);
  Rendition(out, attribute_);
  out.p = Put(out.p, "\x1b[H\x1b[J");
  terminal_row_ = 0;
  terminal_column_ = 0;
  const int rows = rows_ < terminal_rows_ ? rows_ : terminal_rows_;
  const int columns = columns_ < terminal_columns_ ? columns_ : terminal_columns_;
  for (int r = 0; r < rows; ++r) {
    const int slot = Ring(r);
    int last = columns;
    while (last > 0 && Erased(slot, last - 1)) --last;
    int c = 0;
    while (c < last) {
      if (Erased(slot, c)) {
        // Erased cells before a drawn one are stepped over, or written as
        // blanks where that is shorter and the rendition has our background.
        int m = 1;
        while (Erased(slot, c + m)) ++m;
        const auto blanks = static_cast<std::size_t>(m);
        out.Need(kCellMost + blanks);
        const bool same_background =
            terminal_attribute_ >= 0 && ((terminal_attribute_ ^ attribute_) & 0x70) == 0;
        if (same_background && terminal_row_ == r && terminal_column_ == c &&
            !CursorForwardIsShorter(blanks)) {
          std::memset(out.p, ' ', blanks);
          out.p += blanks;
          terminal_column_ += m;
        } else {
          MoveCursor(out, r, c + m);
        }
        c += m;
        continue;
      }
      const Cell cell = CellAt(slot, c);
      out.Need(kCellMost);
      MoveCursor(out, r, c);
      Rendition(out, cell.attribute);
      out.p = Put(out.p, Cp437Glyph(cell.byte));
      ++c;
      // In the terminal's right column the cursor waits for the wrap.
      if (++terminal_column_ == terminal_columns_) terminal_row_ = -1;
    }
  }
  out.Need(kCellMost);
  PlaceClampedCursor(out);
  cells_shown_ = true;
}

// BEL, BS, LF and CR act on the cursor; false for any other byte.
[[gnu::always_inline]] inline bool ScreenModel::ShowControl(std::uint8_t c, Cursor& at,
                                                            Output& out) {
  switch (c) {
    case 0x07:
      out.Need(kItemSlack);
      *out.p++ = '\a';
      return true;
    case 0x08:
      out.Need(kItemSlack);
      if (at.column > 0) {
        --at.column;
        *out.p++ = '\b';
      }
      return true;
    case 0x0A:
      out.Need(kItemSlack);
      if (at.row == rows_ - 1) {
        Scroll();
        // The new bottom row takes the background of the current rendition.
        Rendition(out, attribute_);
      } else {
        ++at.row;
      }
      *out.p++ = '\n';
      return true;
    case 0x0D:
      out.Need(kItemSlack);
      at.column = 0;
      *out.p++ = '\r';
      return true;
    default:
      return false;
  }
}

// How much of `text` (at most `room` characters, up to the right column)
// goes out as a run of printable ASCII, and how many blanks after it need
// not be written because their cells show blanks already: two or more on
// such cells where a cursor move is shorter, or any before a CR or the right
// column. Blanks on cells that differ are written and belong to the run.
[[gnu::always_inline]] inline ScreenModel::Span ScreenModel::MeasureText(std::string_view text,
                                                                         std::size_t i, int slot,
                                                                         std::size_t at,
                                                                         std::size_t room) const {
  const std::size_t n = text.size();
  const auto columns = static_cast<std::size_t>(columns_);
  Span span;
  for (;;) {
    span.run += TextSpan<true>(text.data() + i + span.run, room - span.run);
    if (span.run < room && text[i + span.run] == ' ') {
      const std::size_t blanks = BlankSpan(text.data() + i + span.run, room - span.run);
      std::size_t j = 0;
      while (j < blanks) {
        const auto m = static_cast<std::size_t>(
            ErasedRun(slot, static_cast<int>(at + span.run + j), static_cast<int>(blanks - j)));
        if (m == 0) {
          ++j;
          continue;
        }
        const std::size_t after = i + span.run + j + m;
        const bool reaches_right = at + span.run + j + m == columns;
        const bool before_cr = after < n && text[after] == '\r';
        if (reaches_right || before_cr || CursorForwardIsShorter(m)) {
          span.unwritten = m;
          break;
        }
        j += m;
      }
      span.run += j;
      if (span.unwritten > 0) return span;
      continue;
    }
    // One blank last, on a cell that shows a blank already, is left out
    // before a CR or in the right column.
    const bool reaches_right = at + span.run == columns;
    const bool before_cr = i + span.run < n && text[i + span.run] == '\r';
    if (span.run > 0 && text[i + span.run - 1] == ' ' && (reaches_right || before_cr) &&
        Erased(slot, static_cast<int>(at + span.run - 1))) {
      --span.run;
      span.unwritten = 1;
    }
    return span;
  }
}

// Blanks that need not be written: stored, and stepped over with a cursor
// move unless the wrap or a CR that follows moves the cursor anyway.
[[gnu::always_inline]] inline void ScreenModel::SkipBlanks(std::string_view text, std::size_t& i,
                                                           std::size_t count, int slot, Cursor& at,
                                                           Output& out) {
  out.Need(kItemSlack + kPerCharacter * count);
  // Already so where the cells are the unstored blanks of this attribute.
  if (at.column < blank_from_[slot] || blank_attribute_[slot] != attribute_) {
    Store(slot, at.column, nullptr, count);
  }
  at.column += static_cast<int>(count);
  i += count;
  if (at.column < columns_ && !(i < text.size() && text[i] == '\r')) {
    out.p = PutCursorForward(out.p, count);
  }
}

// Terminals hold the cursor in the right column until the next character;
// the PC moves on at once, so move on explicitly.
[[gnu::always_inline]] inline void ScreenModel::WrapAtRightColumn(Cursor& at, Output& out) {
  if (at.column != columns_) return;
  at.column = 0;
  if (at.row < rows_ - 1) {
    ++at.row;
  } else {
    Scroll();
    // The new bottom row takes the background of the current rendition.
    Rendition(out, attribute_);
  }
  out.p = Put(out.p, "\r\n");
}

// The walk's common piece: printable text and CR LF, within the row, on a
// row whose cells from the cursor on are erased in the current attribute and
// with the terminal's cursor at the model's. It goes out as the general path
// would send it (blank runs as cursor moves where shorter, trailing blanks
// not at all) without looking at the cells one by one. False when the piece
// is of another kind.
bool ScreenModel::PutLine(std::string_view text, Output& out) {
  const std::size_t length = text.size();
  const int slot = Ring(row_);
  if (!Fits() || !cells_shown_ || terminal_row_ != row_ || terminal_column_ != column_ ||
      row_ == rows_ - 1 || static_cast<std::size_t>(columns_ - column_) <= length ||
      blank_from_[slot] > column_ || blank_attribute_[slot] != attribute_) {
    return false;
  }
  const char* const chars = text.data();
  std::size_t end = length;
  while (end > 0 && chars[end - 1] == ' ') --end;
  out.Need(kPieceHead + kPerCharacter * (length + 2));
  char* const start = out.p;
  const int rendition = terminal_attribute_;
  if (end > 0) Rendition(out, attribute_);
  char* const put = PutLineText(chars, end, out.p);
  if (put == nullptr) {
    // Not printable ASCII: the general path draws it.
    out.p = start;
    terminal_attribute_ = rendition;
    return false;
  }
  out.p = Put(put, "\r\n");
  if (end > 0 && column_ == 0 && blank_from_[slot] == 0 && !mixed_[slot]) {
    // A row with nothing stored yet takes the text in one attribute.
    std::memcpy(bytes_[slot], chars, end);
    blank_from_[slot] = static_cast<std::uint16_t>(end);
    row_attribute_[slot] = attribute_;
  } else if (end > 0) {
    Store(slot, column_, chars, end);
  }
  ++row_;
  column_ = 0;
  terminal_row_ = row_;
  terminal_column_ = 0;
  return true;
}

bool ScreenModel::ShowLine(std::string_view text, ByteSink& sink) {
  Output out(sink, kPieceHead + kPerCharacter * (text.size() + 2));
  return PutLine(text, out);
}

void ScreenModel::Show(std::string_view piece, ByteSink& sink) {
  Output out(sink, kPieceHead + kPerCharacter * piece.size());
  const std::size_t n = piece.size();
  if (n >= 2 && piece[n - 2] == '\r' && piece[n - 1] == '\n' &&
      PutLine(piece.substr(0, n - 2), out)) {
    return;
  }
  if (!Fits()) {
    ShowClipped(piece, out);
    return;
  }
  MoveCursor(out, row_, column_);
  // The cursor is kept here and stored once at the end.
  Cursor at{row_, column_};
  const char* const text = piece.data();
  const auto columns = static_cast<std::size_t>(columns_);
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (ShowControl(c, at, out)) {
      ++i;
      continue;
    }
    const int slot = Ring(at.row);
    const auto column = static_cast<std::size_t>(at.column);
    const std::size_t room = columns - column < n - i ? columns - column : n - i;
    // Printable ASCII is its own glyph: the run up to the right column goes
    // out and into the cells at once.
    const Span span = cells_shown_ ? MeasureText(piece, i, slot, column, room)
                                   : Span{TextSpan<false>(text + i, room), 0};
    if (span.run > 0) {
      out.Need(kItemSlack + kPerCharacter * span.run);
      Rendition(out, attribute_);
      std::memcpy(out.p, text + i, span.run);
      out.p += span.run;
      Store(slot, at.column, text + i, span.run);
      at.column += static_cast<int>(span.run);
      i += span.run;
    }
    if (span.unwritten > 0) {
      SkipBlanks(piece, i, span.unwritten, slot, at, out);
    } else if (span.run == 0) {
      out.Need(kItemSlack + kPerCharacter);
      Rendition(out, attribute_);
      out.p = Put(out.p, Cp437Glyph(c));
      Store(slot, at.column, text + i, 1);
      ++at.column;
      ++i;
    }
    WrapAtRightColumn(at, out);
  }
  row_ = at.row;
  column_ = at.column;
  terminal_row_ = at.row;
  terminal_column_ = at.column;
}

// The terminal's size differs from the screen's: cells go out only where the
// terminal shows them, in their place; once the screen scrolled, the
// terminal's rows no longer match and the whole screen is drawn again.
void ScreenModel::ShowClipped(std::string_view piece, Output& out) {
  bool scrolled = false;
  auto line_feed = [&] {
    if (row_ < rows_ - 1) {
      ++row_;
    } else {
      Scroll();
      scrolled = true;
    }
  };
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(piece[i]);
    switch (c) {
      case 0x07:
        out.Need(1);
        *out.p++ = '\a';
        continue;
      case 0x08:
        if (column_ > 0) --column_;
        continue;
      case 0x0A:
        line_feed();
        continue;
      case 0x0D:
        column_ = 0;
        continue;
      default:
        break;
    }
    const int slot = Ring(row_);
    const bool shown = !scrolled && row_ < terminal_rows_ && column_ < terminal_columns_;
    if (shown && !(c == ' ' && cells_shown_ && Erased(slot, column_))) {
      out.Need(kCellMost);
      MoveCursor(out, row_, column_);
      Rendition(out, attribute_);
      out.p = Put(out.p, Cp437Glyph(c));
      if (++terminal_column_ == terminal_columns_) terminal_row_ = -1;
    }
    Store(slot, column_, piece.data() + i, 1);
    if (++column_ == columns_) {
      column_ = 0;
      line_feed();
    }
  }
  if (scrolled) {
    Draw(out);
  } else {
    out.Need(kCellMost);
    PlaceClampedCursor(out);
  }
}

}  // namespace velmarot
