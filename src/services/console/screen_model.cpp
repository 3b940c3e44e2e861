// SPDX-License-Identifier: MIT
#include "services/console/screen_model.h"

#include <cstring>

#include "services/console/byte_scan.h"

namespace velmarot {
namespace {

// Keeps a text screen in memory as a ring of row slots. Show moves the cursor and passes
// characters to Store, which writes them in the current attribute; LineFeed scrolls by turning the
// ring, so no row is copied. A slot's cells count only below blank_from_, and the rest are blanks
// sharing one attribute. Change flags gather until TakeChanges resets them.
constexpr int Clamp(int value, int most) { return value < 1 ? 1 : value > most ? most : value; }

}  // namespace

ScreenModel::ScreenModel(int columns, int rows)
    : columns_(Clamp(columns, kMaxColumns)), rows_(Clamp(rows, kMaxRows)) {
  std::memset(blank_attribute_, attribute_, sizeof blank_attribute_);
}

ScreenModel::Cell ScreenModel::CellAt(int slot, int column) const {
  if (column >= blank_from_[slot]) return {' ', blank_attribute_[slot]};
  return {bytes_[slot][column], mixed_[slot] ? attributes_[slot][column] : row_attribute_[slot]};
}

ScreenModel::Row ScreenModel::RowAt(int row) const {
  const int slot = Ring(row);
  return {bytes_[slot], mixed_[slot] ? attributes_[slot] : nullptr, row_attribute_[slot],
          blank_from_[slot], blank_attribute_[slot]};
}

void ScreenModel::Store(int slot, int column, const char* bytes, std::size_t count) {
  changed_[slot] = true;
  const int from = blank_from_[slot];
  const int end = column + static_cast<int>(count);
  std::uint8_t* const cells = bytes_[slot];
  // Cells past the old end may hold stale bytes: with from 3 and column 6, cells 3 to 5 become
  // spaces.
  if (column > from) std::memset(cells + from, ' ', static_cast<std::size_t>(column - from));
  std::memcpy(cells + column, bytes, count);
  if (end > from) blank_from_[slot] = static_cast<std::uint16_t>(end);
  if (!mixed_[slot]) {
    // One attribute can serve the whole row only if the earlier cells and the gap just filled
    // already have it; an empty row has no earlier cells to disagree.
    const bool same_before = from == 0 || row_attribute_[slot] == attribute_;
    const bool same_gap = column <= from || blank_attribute_[slot] == attribute_;
    if (same_before && same_gap) {
      row_attribute_[slot] = attribute_;
      return;
    }
    // The per-cell array was not kept up while the row shared one attribute, so the earlier cells
    // are filled in before mixed_ makes readers use it.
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
  // From 16 up, bit 7 is set beside the low four bits: colour 20 over background 0x10 gives 0x94.
  if (colour >= 16) {
    attribute_ = static_cast<std::uint8_t>(background | 0x80 | (colour & 0x0F));
  } else {
    attribute_ = static_cast<std::uint8_t>(background | colour);
  }
}

void ScreenModel::SetBackground(std::uint8_t colour) {
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((colour & 0x07) << 4));
}

void ScreenModel::Clear(int columns, int rows) {
  const int c = Clamp(columns, kMaxColumns);
  const int r = Clamp(rows, kMaxRows);
  if (c != columns_ || r != rows_) all_changed_ = true;
  columns_ = c;
  rows_ = r;
  row_ = 0;
  column_ = 0;
  scrolled_ = 0;
  ++clears_;
  for (int row = 0; row < rows_; ++row) {
    const int slot = Ring(row);
    // A row blank in this attribute already stays as it is.
    if (blank_from_[slot] == 0 && blank_attribute_[slot] == attribute_) continue;
    changed_[slot] = true;
    // The old bytes may stay, since nothing at or past blank_from_ is read.
    blank_from_[slot] = 0;
    blank_attribute_[slot] = attribute_;
    mixed_[slot] = false;
  }
  cleared_ = true;
}

void ScreenModel::LineFeed() {
  if (row_ < rows_ - 1) {
    ++row_;
    return;
  }
  // The mask wraps the last slot to 0, which needs kRingRows to be a power of two. The slot that
  // becomes the bottom row may hold old text, so it is blanked below.
  top_ = (top_ + 1) & (kRingRows - 1);
  ++scrolled_;
  ++scrolls_;
  const int bottom = Ring(rows_ - 1);
  blank_from_[bottom] = 0;
  blank_attribute_[bottom] = attribute_;
  mixed_[bottom] = false;
  changed_[bottom] = true;
}

void ScreenModel::Show(std::string_view piece) {
  const char* const text = piece.data();
  const std::size_t n = piece.size();
  std::size_t i = 0;
  while (i < n) {
    switch (text[i]) {
      case '\a':
        ++bells_;
        ++i;
        continue;
      case '\b':
        if (column_ > 0) --column_;
        ++i;
        continue;
      case '\n':
        LineFeed();
        ++i;
        continue;
      case '\r':
        column_ = 0;
        ++i;
        continue;
      default:
        break;
    }
    // Printable ASCII goes into the row a run at a time; any other byte is
    // a cell of its own.
    const auto room = static_cast<std::size_t>(columns_ - column_);
    std::size_t run = TextSpan(text + i, room < n - i ? room : n - i);
    if (run == 0) run = 1;
    Store(Ring(row_), column_, text + i, run);
    column_ += static_cast<int>(run);
    i += run;
    if (column_ == columns_) {
      column_ = 0;
      LineFeed();
    }
  }
}

// Hands over the bell count and zeroes it, while scrolls_ and clears_ run on.
int ScreenModel::TakeChanges() {
  std::memset(changed_, 0, sizeof changed_);
  all_changed_ = false;
  const int bells = bells_;
  bells_ = 0;
  return bells;
}

}  // namespace velmarot
