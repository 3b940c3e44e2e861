// SPDX-License-Identifier: MIT
// LineText: the one text type of the program (the lines of the files, the
// sizes shown, the dialogue's names and paths), at most 255 single-byte
// characters held in place. Joining or storing more keeps the first 255;
// nothing here allocates, and a new text costs no more than its length.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace velmarot {

class LineText {
 public:
  static constexpr std::size_t kCapacity = 255;

  LineText() = default;
  // Keeps the first 255 characters of `text`.
  LineText(std::string_view text) { Append(text); }  // NOLINT(google-explicit-constructor)
  LineText(const LineText& other) { Append(other.view()); }
  LineText& operator=(const LineText& other) {
    if (this != &other) {
      length_ = 0;
      Append(other.view());
    }
    return *this;
  }

  std::size_t size() const { return length_; }
  const char* data() const { return chars_; }
  std::string_view view() const { return {chars_, length_}; }

  void Clear() { length_ = 0; }
  // Appends one character; returns false (and keeps the text) when full.
  bool Append(char c) {
    if (length_ == kCapacity) return false;
    chars_[length_++] = c;
    return true;
  }
  // Appends as much of `text` as fits.
  void Append(std::string_view text) {
    const std::size_t room = kCapacity - length_;
    const std::size_t count = text.size() < room ? text.size() : room;
    if (count > 0) std::memcpy(chars_ + length_, text.data(), count);
    length_ += count;
  }

 private:
  std::size_t length_ = 0;
  // Only the first length_ characters are ever read.
  char chars_[kCapacity];
};

}  // namespace velmarot
