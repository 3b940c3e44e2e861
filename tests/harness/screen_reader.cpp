// SPDX-License-Identifier: MIT
#include "screen_reader.h"

#include <unistd.h>
#include <vterm.h>

#include "utf8.h"

namespace velmarot::harness {
namespace {

// The characters of one cell; empty for a cell never written.
std::string CellText(const VTermScreenCell& cell) {
  std::string text;
  // libvterm ends the list with a zero only when the cell has slots to spare, so the loop needs
  // both bounds.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    text += Utf8(cell.chars[i]);
  }
  return text;
}

// Cells as one row's text, blanks at the end dropped; a written blank counts
// as one never written.
template <typename CellAt>
std::string RowText(int columns, const CellAt& cell_at) {
  std::string text;
  // Counted in bytes, not columns, since a cell may hold several bytes. For the cells "a  b  " it
  // stops at 4, so the inner blanks stay and the last two go.
  std::size_t keep = 0;
  for (int column = 0; column < columns; ++column) {
    const std::string cell = CellText(cell_at(column));
    text += cell.empty() ? " " : cell;
    if (!cell.empty() && cell != " ") keep = text.size();
  }
  text.resize(keep);
  return text;
}

int Bell(void* user) {
  ++static_cast<ScreenReader::Events*>(user)->bells;
  return 1;
}

// The cells belong to libvterm and are turned into text during the call; nothing may keep the
// pointer.
int PushLine(int columns, const VTermScreenCell* cells, void* user) {
  static_cast<ScreenReader::Events*>(user)->scrollback.push_back(
      RowText(columns, [&](int column) -> const VTermScreenCell& { return cells[column]; }));
  return 1;
}

// libvterm keeps a pointer to the table rather than a copy, so both tables must outlive every
// reader.
const VTermScreenCallbacks kKeeping = [] {
  VTermScreenCallbacks c = {};
  c.bell = Bell;
  c.sb_pushline = PushLine;
  return c;
}();
const VTermScreenCallbacks kDropping = [] {
  VTermScreenCallbacks c = {};
  c.bell = Bell;
  return c;
}();

// `user` points at the reader's answer_fd_, read afresh on each call, so AnswerTo() works without
// registering again. Short writes are continued; an error, such as a full non-blocking descriptor,
// drops the rest.
void Answer(const char* bytes, std::size_t length, void* user) {
  const int fd = *static_cast<int*>(user);
  while (fd >= 0 && length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

// The defaults are tested first because libvterm marks them with a flag on a colour that still has
// a value of its own.
int ColourIndex(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;
}

}  // namespace

// libvterm is handed the addresses of answer_fd_ and events_, so the object must stay where it was
// built.
ScreenReader::ScreenReader(int rows, int columns, ScrollOff scrollback)
    : rows_(rows), columns_(columns), vterm_(vterm_new(rows, columns)) {
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, Answer, &answer_fd_);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, scrollback == ScrollOff::kKept ? &kKeeping : &kDropping,
                             &events_);
  vterm_screen_reset(screen_, 1);
}

ScreenReader::~ScreenReader() { vterm_free(vterm_); }

// Answer() runs inside this call, so AnswerTo() has to come before the bytes that hold the
// question.
void ScreenReader::Feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vterm_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void ScreenReader::AnswerTo(int fd) { answer_fd_ = fd; }

// Row() and Screen() loop over these two members, so they must change along with libvterm's size.
void ScreenReader::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
}

Cell ScreenReader::At(int row, int column) const {
  VTermScreenCell cell = {};
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
  Cell out;
  out.text = CellText(cell);
  if (out.text.empty()) out.text.push_back(' ');
  out.foreground = ColourIndex(cell.fg, true);
  out.background = ColourIndex(cell.bg, false);
  out.blink = cell.attrs.blink != 0;
  return out;
}

std::string ScreenReader::Row(int row) const {
  return RowText(columns_, [&](int column) {
    VTermScreenCell cell = {};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    return cell;
  });
}

std::string ScreenReader::Screen() const {
  std::string all;
  for (int row = 0; row < rows_; ++row) {
    all += Row(row);
    all += '\n';
  }
  return all;
}

std::string ScreenReader::TrimmedScreen() const {
  std::string screen = Screen();
  while (!screen.empty() && screen.back() == '\n') screen.pop_back();
  return screen;
}

// Rows are searched one by one after trimming: a text wrapped onto the next row is not found, nor
// one that ends in blanks at the row's end.
bool ScreenReader::ShowsText(std::string_view text) const {
  for (int row = 0; row < rows_; ++row) {
    if (Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

int ScreenReader::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.row;
}

// After a row is filled the cursor stays on its last column until the next character wraps: 79
// after 80 characters on 80 columns.
int ScreenReader::CursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col;
}

}  // namespace velmarot::harness
