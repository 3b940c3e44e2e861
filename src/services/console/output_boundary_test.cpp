// SPDX-License-Identifier: MIT
#include "services/console/output_boundary.h"

#include <gtest/gtest.h>

#include <string_view>

namespace velmarot {
namespace {

// Each row: the output, and where it is cut ('|' marks the cut and is not
// part of the output); the bytes after the cut that finish what it began.
TEST(OutputBoundary, FinishesWhatTheCutBegan) {
  const struct {
    const char* name;
    std::string_view output;
    std::string_view rest;
  } kCases[] = {
      {"between glyphs", "ab|cd", ""},
      {"after a sequence", "\x1b[0m|ab", ""},
      {"before a sequence", "ab|\x1b[2;3H", ""},
      {"after ESC", "a\x1b|[12;40Hx", "[12;40H"},
      {"after ESC [", "\x1b[|0;96;40mV", "0;96;40m"},
      {"inside the parameters", "\x1b[0;9|6;40mV", "6;40m"},
      {"before the final byte", "\x1b[12;40|Hx", "H"},
      {"after the final byte", "\x1b[12;40H|x", ""},
      {"in a two-byte character", "a\xc3|\xa4z", "\xa4"},
      {"in a three-byte character", "\xe2\x95|\x94x", "\x94"},
      {"after a three-byte lead", "\xe2|\x95\x94x", "\x95\x94"},
      {"digits as text", "Size 12|34", ""},
      {"bracket as text", "a[12|34", ""},
      {"sequence unfinished at the end", "\x1b[0;9|6", "6"},
  };
  for (const auto& c : kCases) {
    const std::size_t cut = c.output.find('|');
    std::string bytes(c.output.substr(0, cut));
    bytes += c.output.substr(cut + 1);
    const std::size_t rest = UnfinishedAt(bytes.data(), 0, cut, bytes.size());
    EXPECT_EQ(bytes.substr(cut, rest), c.rest) << c.name;
  }
}

// The look back stops at a known boundary: what lies before it is whole.
TEST(OutputBoundary, LooksNoFurtherBackThanABoundary) {
  const std::string_view bytes = "\x1b[12;34";
  EXPECT_EQ(UnfinishedAt(bytes.data(), 0, 5, bytes.size()), 2u);
  EXPECT_EQ(UnfinishedAt(bytes.data(), 3, 5, bytes.size()), 0u);
  EXPECT_EQ(UnfinishedAt(bytes.data(), 0, 0, bytes.size()), 0u);
}

}  // namespace
}  // namespace velmarot
