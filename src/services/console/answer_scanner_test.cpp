// SPDX-License-Identifier: MIT
#include "services/console/answer_scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace velmarot {
namespace {

// Each row: what the terminal sent, and how many answers it holds; every
// split of it into two reads finds the same.
TEST(AnswerScanner, CountsTheAnswersWhereverTheReadsSplitThem) {
  const struct {
    const char* name;
    std::string bytes;
    int answers;
  } kCases[] = {
      {"an xterm answer", "\x1b[?64;1;2;6;9;15;18;21;22c", 1},
      {"a short answer", "\x1b[?1;2c", 1},
      {"keys around it", "j\x1b[A\x1b[?62;22cq", 1},
      {"two answers", "\x1b[?1;2c\x1b[?1;2c", 2},
      {"keys only", "jn\x1b[A\x1bOP\x1b[1;5c", 0},
      {"a key cut into by ESC", "\x1b[?1\x1b[?6c", 1},
      {"no question mark", "\x1b[1;2c", 0},
      {"another final", "\x1b[?1;2x", 0},
  };
  for (const auto& c : kCases) {
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      AnswerScanner scanner;
      const auto* const b = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
      const int found = scanner.Scan(b, cut) + scanner.Scan(b + cut, c.bytes.size() - cut);
      EXPECT_EQ(found, c.answers) << c.name << ", cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace velmarot
