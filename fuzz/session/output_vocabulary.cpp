// SPDX-License-Identifier: MIT
#include "output_vocabulary.h"

#include <cstdio>
#include <vector>

namespace velmarot::sessionfuzz {
namespace {

// Walks captured terminal output token by token and finds the first one outside the small set of
// controls, sequences and characters accepted here. FindForeignOutput drives the walk: Token
// measures and judges what starts at an offset, and OurSequence decides on complete control
// sequences. An empty text from Token means accepted, and its length moves the walk on. No state
// is kept between calls.
constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kCan = 0x18;

std::string Shown(std::string_view token) {
  std::string out;
  for (unsigned char c : token) {
    if (!out.empty()) out += ' ';
    if (c == kEsc) {
      out += "ESC";
    } else if (c >= 0x21 && c <= 0x7E) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X", c);
      out += hex;
    }
  }
  return out;
}

// No parameters give no parts, while ";" gives two empty ones and "12;40" gives two. The parts are
// views into the caller's bytes.
std::vector<std::string_view> Split(std::string_view params) {
  std::vector<std::string_view> parts;
  if (params.empty()) return parts;
  for (;;) {
    const std::size_t semi = params.find(';');
    parts.push_back(params.substr(0, semi));
    if (semi == std::string_view::npos) return parts;
    params.remove_prefix(semi + 1);
  }
}

// Whether a complete CSI with these parameters and final byte is ours.
bool OurSequence(std::string_view params, char final_byte) {
  // Token lets all of 0x30 to 0x3F through as parameters, so private forms such as "?25" are
  // turned down here.
  for (char c : params) {
    if ((c < '0' || c > '9') && c != ';') return false;
  }
  const std::size_t count = Split(params).size();
  switch (final_byte) {
    case 'm':
      return true;
    case 'H':
      return count <= 2;
    case 'C':
      return count <= 1;
    case 'J':
      // Compared as text, not as a number, so "02" is refused.
      return params.empty() || params == "0" || params == "1" || params == "2";
    case 'K':
    case 'c':  // the device-attributes question that paces the walk's frames
      return params.empty();
    default:
      return false;
  }
}

// The token that starts at `at`: its length, and what is wrong with it (an
// empty text when nothing is). A token the capture cuts off is taken as it
// is: the program may have been stopped in the middle of writing it.
std::string Token(std::string_view bytes, std::size_t at, std::size_t* length) {
  // Bytes are compared as unsigned, since a plain char from 0x80 up may be negative and would pass
  // as a control byte.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char b = byte(at);
  *length = 1;
  if (b == kEsc) {
    if (at + 1 == bytes.size()) return {};
    if (bytes[at + 1] != '[') {
      *length = 2;
      return "escape sequence " + Shown(bytes.substr(at, 2));
    }
    std::size_t end = at + 2;
    while (end < bytes.size() && byte(end) >= 0x30 && byte(end) <= 0x3F) ++end;
    // Cut off by the terminal's output queue being dropped: CAN follows.
    if (end == bytes.size() || byte(end) == kCan) {
      *length = end - at;
      // The length stops before the CAN, which the next call takes as a token of its own.
      return {};
    }
    *length = end + 1 - at;
    const unsigned char final_byte = byte(end);
    if (final_byte < 0x40 || final_byte > 0x7E) {
      return "control sequence " + Shown(bytes.substr(at, *length)) + " (not a final byte)";
    }
    // For ESC [ 3 1 m at offset 0, `end` is 4 and the length 5, and the parameters are the 2 bytes
    // from offset 2, "31".
    if (!OurSequence(bytes.substr(at + 2, end - at - 2), static_cast<char>(final_byte))) {
      return "control sequence " + Shown(bytes.substr(at, *length));
    }
    return {};
  }
  if (b == 0x07 || b == 0x08 || b == 0x0A || b == 0x0D || b == kCan || (b >= 0x20 && b <= 0x7E)) {
    return {};
  }
  if (b < 0x80) return "control byte " + Shown(bytes.substr(at, 1));
  // UTF-8: the shortest form of a code point that is no C1 control.
  std::size_t need = 0;
  char32_t cp = 0;
  // Bounds for the second byte alone. They are narrowed after E0 and F0 to refuse overlong forms,
  // after ED to refuse surrogates, and after F4 to stay within U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    cp = b & 0x0F;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    cp = b & 0x07;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return "invalid UTF-8 " + Shown(bytes.substr(at, 1));
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (at + i == bytes.size()) {
      *length = i;
      return {};
    }
    const unsigned char c = byte(at + i);
    if (c == kCan) {
      *length = i;
      return {};
    }
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (c < lo || c > hi) {
      *length = i;
      // The byte that breaks the character is shown but not counted in the length.
      return "invalid UTF-8 " + Shown(bytes.substr(at, i + 1));
    }
    // Each further byte adds six bits: E2 96 91 goes from 2 to 0x96 and then to 0x2591.
    cp = (cp << 6) | (c & 0x3F);
  }
  *length = need + 1;
  // Just the two-byte forms C2 80 to C2 9F come out this low, as overlong forms were refused
  // above.
  if (cp < 0xA0) return "C1 control " + Shown(bytes.substr(at, *length));
  return {};
}

}  // namespace

std::optional<ForeignOutput> FindForeignOutput(std::string_view bytes, std::size_t gap_from) {
  bool gap = gap_from != std::string_view::npos;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t length = 1;
    std::string what = Token(bytes, at, &length);
    if (what.empty()) {
      // Token's length is at least 1, so the walk moves on and ends.
      at += length;
      continue;
    }
    // One bad token that reaches past the gap's start is forgiven, as output lost there can leave
    // half a sequence. With gap_from 10, a token at 8 of length 3 ends at 11 and is forgiven; one
    // at 7 ends at 10 and is reported.
    if (gap && at + length > gap_from) {
      gap = false;
      // Goes on at the next ESC, where a new sequence begins; what lies between is not judged.
      // Searching from at + 1 keeps it from finding the same ESC again.
      at = bytes.find(static_cast<char>(kEsc), at + 1);
      if (at == std::string_view::npos) break;
      continue;
    }
    return ForeignOutput{at, what};
  }
  return std::nullopt;
}

std::string HexAround(std::string_view bytes, std::size_t offset, std::size_t radius) {
  // The test keeps the unsigned subtraction from wrapping near the start. `to` is exclusive:
  // offset 5 with radius 2 shows bytes 3, 4, [5] and 6.
  const std::size_t from = offset > radius ? offset - radius : 0;
  const std::size_t to = offset + radius < bytes.size() ? offset + radius : bytes.size();
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, i == offset ? "[%02X]" : "%02X",
                  static_cast<unsigned char>(bytes[i]));
    if (!out.empty()) out += ' ';
    out += hex;
  }
  return out;
}

}  // namespace velmarot::sessionfuzz
