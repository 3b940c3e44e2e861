#include "services/screen_model.h"

#include <cstring>

#include "services/code_page_437.h"

namespace velmarot {
namespace {

// PC colour numbers have red and blue swapped against ANSI ones.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

char* Put(char* out, std::string_view bytes) {
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

char* PutNumber(char* out, int value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

}  // namespace

ScreenModel::ScreenModel(int columns, int rows)
    : columns_(columns < 1 ? 1 : columns), rows_(rows < 1 ? 1 : rows) {}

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

void ScreenModel::ForgetTerminal() {
  terminal_attribute_ = -1;
  terminal_cursor_known_ = !cleared_;
}

// Full rendition each time, starting from 0, so that nothing the terminal
// had set before (bold, underline, reverse) survives into our cells.
char* ScreenModel::Rendition(char* out) {
  if (terminal_attribute_ == attribute_) return out;
  const int foreground = attribute_ & 0x0F;
  const int background = (attribute_ >> 4) & 0x07;
  out = Put(out, "\x1b[0;");
  if (attribute_ & 0x80) out = Put(out, "5;");
  out = PutNumber(out, (foreground >= 8 ? 90 : 30) + kAnsiOf[foreground & 7]);
  *out++ = ';';
  out = PutNumber(out, 40 + kAnsiOf[background]);
  *out++ = 'm';
  terminal_attribute_ = attribute_;
  return out;
}

char* ScreenModel::Locate(char* out) {
  if (terminal_cursor_known_) return out;
  out = Put(out, "\x1b[");
  out = PutNumber(out, row_ + 1);
  *out++ = ';';
  out = PutNumber(out, column_ + 1);
  *out++ = 'H';
  terminal_cursor_known_ = true;
  return out;
}

std::size_t ScreenModel::PlaceCursor(char* out) {
  terminal_cursor_known_ = !cleared_;
  return static_cast<std::size_t>(Locate(out) - out);
}

std::size_t ScreenModel::Clear(char* out) {
  char* p = Rendition(out);
  p = Put(p, "\x1b[H\x1b[2J");
  row_ = 0;
  column_ = 0;
  terminal_cursor_known_ = true;
  cleared_ = true;
  return static_cast<std::size_t>(p - out);
}

std::size_t ScreenModel::Show(std::string_view piece, char* out) {
  char* p = Locate(out);
  const std::size_t n = piece.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<std::uint8_t>(piece[i]);
    switch (c) {
      case 0x07:
        *p++ = '\a';
        continue;
      case 0x08:
        if (column_ > 0) {
          --column_;
          *p++ = '\b';
        }
        continue;
      case 0x0A:
        // The new bottom row takes the background of the current rendition.
        if (row_ == rows_ - 1)
          p = Rendition(p);
        else
          ++row_;
        *p++ = '\n';
        continue;
      case 0x0D:
        column_ = 0;
        *p++ = '\r';
        continue;
      default:
        break;
    }
    p = Rendition(p);
    // Printable ASCII is its own glyph: copy the whole run at once, up to the
    // right column.
    std::size_t run = 0;
    const std::size_t room = static_cast<std::size_t>(columns_ - column_);
    while (run < room && i + run < n) {
      const auto d = static_cast<std::uint8_t>(piece[i + run]);
      if (d < 0x20 || d > 0x7E) break;
      ++run;
    }
    if (run > 0) {
      p = Put(p, piece.substr(i, run));
      i += run - 1;
      column_ += static_cast<int>(run);
    } else {
      p = Put(p, Cp437Glyph(c));
      ++column_;
    }
    if (column_ == columns_) {
      // Terminals hold the cursor in the right column until the next
      // character; the PC moves on at once, so move on explicitly.
      column_ = 0;
      if (row_ < rows_ - 1) ++row_;
      p = Put(p, "\r\n");
    }
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace velmarot
