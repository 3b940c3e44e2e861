// SPDX-License-Identifier: MIT
#include "services/console/screen_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "services/console/screen_test_support.h"

namespace velmarot {
namespace {

using screen_test::Blanks;
using screen_test::Drawn;
using screen_test::Holds;
using screen_test::PcScreen;
using screen_test::Shows;

// A list line is stored many bytes at a time while it is printable ASCII; a
// byte that is not, anywhere in it, must still show as its glyph. Every
// such kind of byte at every place of lines of several lengths, each row on
// a fresh screen.
TEST(ScreenModel, ListLinesWithABytePastPrintable) {
  const unsigned char kBytes[] = {0x00, 0x09, 0x1B, 0x1F, 0x7F, 0x80, 0xB3, 0xFF};
  for (const std::size_t length : {9, 16, 17, 33, 41}) {
    for (const unsigned char byte : kBytes) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string line;
        for (std::size_t k = 0; k < length; ++k) line += static_cast<char>('a' + k % 26);
        line[at] = static_cast<char>(byte);
        const std::string piece = line + "\r\n";
        Drawn d(80, 25);
        PcScreen pc(80, 25);
        d.model->Clear(80, 25);
        pc.Clear(d.model->attribute());
        d.model->Show(piece);
        for (char c : piece) pc.Put(static_cast<std::uint8_t>(c), d.model->attribute());
        d.Send();
        const std::string where = "byte " + std::to_string(int{byte}) + " at " +
                                  std::to_string(at) + " of " + std::to_string(length);
        ASSERT_TRUE(Holds(*d.model, pc)) << where;
        ASSERT_TRUE(Shows(d.vt, *d.model)) << where;
      }
    }
  }
}

TEST(ScreenModel, ColourSettings) {
  const struct {
    std::uint8_t foreground, background, attribute;
  } kCases[] = {
      {11, 0, 0x0B}, {7, 0, 0x07}, {15, 8, 0x0F}, {4, 1, 0x14}, {16 + 3, 2, 0xA3}, {0x8B, 0, 0x8B},
  };
  for (const auto& c : kCases) {
    ScreenModel model(80, 25);
    model.SetForeground(c.foreground);
    model.SetBackground(c.background);
    EXPECT_EQ(model.attribute(), c.attribute) << int{c.foreground} << " on " << int{c.background};
  }
}

// The rows are a ring: many scrolls later they are still in order, and each
// scrolled-in row has the background of its own time.
TEST(ScreenModel, ScrollingKeepsTheRowsInOrder) {
  Drawn d(12, 4);
  ScreenModel& model = *d.model;
  model.Clear(12, 4);
  for (int line = 0; line < 23; ++line) {
    model.SetBackground(static_cast<std::uint8_t>(line % 8));
    model.Show("Zeile " + std::to_string(line) + "\r\n");
    d.Send();
    ASSERT_TRUE(Shows(d.vt, model)) << "line " << line;
  }
  const char* const kRows[] = {"Zeile 20", "Zeile 21", "Zeile 22", ""};
  for (int r = 0; r < 4; ++r) {
    std::string row;
    for (int c = 0; c < 12; ++c) row += static_cast<char>(model.At(r, c).byte);
    EXPECT_EQ(row, kRows[r] + Blanks(12 - std::string(kRows[r]).size())) << "row " << r;
  }
  EXPECT_EQ(model.At(3, 0).attribute >> 4, 22 % 8) << "scrolled in by the last line feed";
}

}  // namespace
}  // namespace velmarot
