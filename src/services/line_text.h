// LineText: the one text type of the program, at most 255 single-byte
// characters held in place. Joining or storing more keeps the first 255;
// nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmarot {

class LineText {
 public:
  static constexpr std::size_t kCapacity = 255;

  constexpr LineText() = default;
  // Keeps the first 255 characters of `text`.
  constexpr LineText(std::string_view text) {
    Append(text);
  }  // NOLINT(google-explicit-constructor)

  constexpr std::size_t size() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  constexpr const char* data() const { return chars_; }
  constexpr std::string_view view() const { return {chars_, length_}; }
  constexpr unsigned char operator[](std::size_t i) const {
    return static_cast<unsigned char>(chars_[i]);
  }

  constexpr void Clear() { length_ = 0; }
  // Appends one character; returns false (and keeps the text) when full.
  constexpr bool Append(char c) {
    if (length_ == kCapacity) return false;
    chars_[length_++] = c;
    return true;
  }
  // Appends as much of `text` as fits.
  constexpr void Append(std::string_view text) {
    for (char c : text) {
      if (!Append(c)) return;
    }
  }
  // The characters from position `from` (counted from 0) to the end, or
  // empty text when the text is shorter.
  constexpr LineText From(std::size_t from) const {
    LineText rest;
    if (from < length_) rest.Append(view().substr(from));
    return rest;
  }
  // The first `count` characters (the whole text when it is shorter).
  constexpr LineText First(std::size_t count) const { return LineText(view().substr(0, count)); }

  friend constexpr bool operator==(const LineText& a, const LineText& b) {
    return a.view() == b.view();
  }
  friend constexpr bool operator==(const LineText& a, std::string_view b) { return a.view() == b; }

 private:
  std::size_t length_ = 0;
  char chars_[kCapacity] = {};
};

}  // namespace velmarot
