// SPDX-License-Identifier: MIT
// The fuzzer's model: a wrong prediction here would be reported as a fault
// of the program, so its list reading, key cutting and answering are pinned
// down by the rules they follow.
#include "session_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "size_reference.h"

namespace velmarot::sessionfuzz {
namespace {

// The member of the value set that `x` rounds to, as the model holds it.
ModelSize Rounded(const mpq_class& x) { return {Exact(RoundExact(x).value)}; }

std::string Lines(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\r\n";
  return all;
}

// Each pass as "request=size", the size as whole bytes (0 when refused).
std::string Shown(const std::vector<ListPass>& passes) {
  std::string out;
  for (const ListPass& p : passes) {
    if (!out.empty()) out += " | ";
    out += p.request + "=" + ReferenceText(RoundExact(p.size.exact).value, 0, 0);
  }
  return out;
}

TEST(ScanPassesTest, ReadsEntriesByTheLineFileRules) {
  const std::string kLong = "Reque       " + std::string(300, 'x');
  struct Case {
    const char* name;
    std::string list;
    std::string passes;
  } const cases[] = {
      {"empty list", "", "=0"},
      {"two entries, the last without separator",
       Lines({"Request:    A", "Laenge:     1000", "-----", "Request:    B", "Laenge:     2000"}),
       "A=1000 | B=2000"},
      {"a last separator gives one more, empty pass",
       Lines({"Request:    A", "Laenge:     1000", "-----"}), "A=1000 | =0"},
      {"the last key line decides", Lines({"Laenge:     5", "Laenge:     x", "Request:    A"}),
       "A=0"},
      {"keys are five exact characters",
       Lines({"request:    a", " Reque      b", "Reque", "Laeng  7", "----", "Request:    C"}),
       "C=0"},
      {"a line keeps 255 characters", kLong + "\r\nLaenge:     9\r\n",
       std::string(243, 'x') + "=9"},
      {"LF alone ends no line", "Request:    A\nLaenge:     9\n", "A\nLaenge:     9\n=0"},
      {"a lone CR ends a line, CR CR LF gives an empty one",
       "Request:    A\rLaenge:     9\r\r\n-----x\r\n", "A=9 | =0"},
      {"the data end at SUB", "Request:    A\r\nLaen\x1agenge:     9\r\n", "A=0"},
      {"blanks before the size count, after it not",
       Lines({"Laenge:        12", "-----", "Laenge:     12 "}), "=12 | =0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(ScanPasses(c.list)), c.passes) << c.name;
  }
}

TEST(ScanPassesTest, AStalledListOffersOnlyTheEntriesItHoldsWhole) {
  const std::string kList =
      Lines({"Reque       A", "Laeng       1000", "-----", "Reque       B", "Laeng       2000"});
  struct Case {
    const char* name;
    std::size_t cut;
    std::string passes;
  } const cases[] = {
      {"inside the first entry", 20, ""},
      {"the separator's CR, its LF not yet", kList.find("-----") + 6, "A=1000"},
      {"after the separator's LF", kList.find("-----") + 7, "A=1000"},
      {"inside the last line", kList.size() - 3, "A=1000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(CompletePasses(std::string_view(kList).substr(0, c.cut))), c.passes) << c.name;
  }
  // An LF is text: "-----" after one inside the line the cut's CR ends is no
  // separator, and the pass before stays whole.
  EXPECT_EQ(Shown(CompletePasses(kList.substr(0, kList.find("Reque       B")) + "x\n-----\r")),
            "A=1000");
}

// The sizes the model reads, against the size rules' own table of texts.
TEST(ExactSizeTest, ReadsSizeTextsByTheSizeRules) {
  struct Case {
    const char* text;
    const char* value;  // a decimal rational, or nullptr for a refused text
  } const cases[] = {
      {"123456", "123456"},
      {"   123456", "123456"},
      {"123456 ", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {"\t5", nullptr},
      {"+7", "7"},
      {"-5", "-5"},
      {"1.5E3", "1500"},
      {"1500.000", "1500"},
      {"5.", "5"},
      {".5", "1/2"},
      {".", "0"},
      {"-.", "0"},
      {"-0", "0"},
      {"1e$A", "10000000000"},
      {"1E+$A", "10000000000"},
      {"1E$FFFFFFFF", "1/10"},
      {"1E$100000000", nullptr},
      {"12abc", nullptr},
      {"1,5", nullptr},
      {"- 5", nullptr},
      {"1E", nullptr},
      {"1E+", nullptr},
      {"1E$", nullptr},
      {"2E38", nullptr},
      {"1E39", nullptr},
      {"1E-39", "0"},
      {"1E-63", "0"},
      {"1E-64", nullptr},
      {"1E64", nullptr},
      {"0E38", "0"},
      {"0E39", nullptr},
      {"1E0003", "1000"},
      {"1099511627776", "1099511627776"},
  };
  for (const Case& c : cases) {
    const std::optional<ModelSize> got = ExactSize(c.text);
    if (c.value == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, Rounded(Rational(c.value))) << c.text;
  }
  const std::optional<ModelSize> huge = ExactSize("1" + std::string(38, '0'));
  ASSERT_TRUE(huge.has_value());
  EXPECT_EQ(*huge, Rounded(Power(10, 38)));
  EXPECT_FALSE(ExactSize("1" + std::string(39, '0')).has_value());
  EXPECT_EQ(*ExactSize("1E-$3"), Rounded(Rational("1/1000")));
}

TEST(ExactSizeTest, SumsOverflowOnlyPastTheLargestMagnitude) {
  const ModelSize big = *ExactSize("1E38");
  EXPECT_FALSE(ExactSum(big, big).has_value());
  EXPECT_EQ(ExactSum(big, *ExactSize("-1E38")), ModelSize{});
  EXPECT_EQ(*ExactSum(*ExactSize("1099511627775"), *ExactSize("1")),
            Rounded(Rational("1099511627776")));
  const ModelSize largest{Exact(kLargest)};
  EXPECT_EQ(*ExactSum(largest, *ExactSize("1")), largest);
}

std::vector<std::uint8_t> Codes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(PredictTest, AnswersThePromptsInTurn) {
  const auto passes = ScanPasses(
      Lines({"Reque       A", "Laeng       1000", "-----", "Laeng       0", "-----",
             "Reque       B", "Laeng       2000", "-----", "Reque       C", "Laeng       3000"}));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> answers;
    Prediction::End end;
    std::vector<std::string> lines;
    std::size_t used;
  } const cases[] = {
      {"no key: waits at the first offer", {}, Prediction::End::kWaiting, {}, 0},
      {"j and J order, anything else declines",
       Codes("jxJ"),
       Prediction::End::kNormal,
       {"A", "C"},
       3},
      {"q ends at once", Codes("nq"), Prediction::End::kNormal, {}, 2},
      {"the last entry ends the run whatever the answer",
       Codes("nnnj"),
       Prediction::End::kNormal,
       {},
       3},
      {"a scan code is the next answer: 0 declines, 81 is Q",
       {0, 81},
       Prediction::End::kNormal,
       {},
       2},
      {"waits after the answers run out", Codes("j"), Prediction::End::kWaiting, {"A"}, 1},
  };
  for (const Case& c : cases) {
    const Prediction p = Predict(passes, c.answers);
    EXPECT_EQ(p.end, c.end) << c.name;
    EXPECT_EQ(p.lines, c.lines) << c.name;
    EXPECT_EQ(p.answers_used, c.used) << c.name;
  }
}

TEST(EditedLineTest, EditsAsTheTerminalsLineEditingDoes) {
  struct Case {
    const char* name;
    std::string keys;
    std::uint8_t erase;
    std::string line;
  } const cases[] = {
      {"the erase character takes back one",
       "FILX"
       "E.ZIP",
       0x7F, "FILE.ZIP"},
      {"08 as erase", "ABC", 0x08, "AC"},
      {"DEL is a character where 08 erases", "A", 0x08, "A"},
      {"erase at the start does nothing",
       ""
       "A",
       0x7F, "A"},
      {"kill takes the whole line",
       "junk"
       "GOOD",
       0x7F, "GOOD"},
      {"word erase takes the word, not the blank before", "Reque  x junk", 0x7F, "Reque  x "},
      {"word erase takes signs and blanks after the word too", "A.ZIP  ", 0x7F, "A."},
  };
  for (const Case& c : cases) EXPECT_EQ(EditedLine(c.keys, c.erase), c.line) << c.name;
}

TEST(PredictTest, AStalledListWaitsAfterItsLastWholeEntry) {
  const auto passes =
      CompletePasses(Lines({"Reque       A", "Laeng       1000", "-----", "Reque"}));
  EXPECT_EQ(Predict(passes, Codes("j"), false).end, Prediction::End::kWaiting);
  EXPECT_EQ(Predict(passes, Codes("q"), false).end, Prediction::End::kNormal);
  EXPECT_EQ(Predict(passes, Codes("j"), false).lines, std::vector<std::string>{"A"});
}

TEST(PredictTest, AnOverflowEndsAfterTheOrderedLine) {
  const auto passes =
      ScanPasses(Lines({"Reque       A", "Laeng       1E38", "-----", "Reque       B",
                        "Laeng       1E38", "-----", "Reque       C", "Laeng       1"}));
  const Prediction p = Predict(passes, Codes("jjj"));
  EXPECT_EQ(p.end, Prediction::End::kOverflow);
  EXPECT_EQ(p.lines, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(MessageBytes("Sysop", "SRV", p.lines),
            "Empfaenger: Sysop\r\nBetreff: REQUEST\r\nServer: SRV\r\n\r\nA\r\nB\r\n");
}

TEST(AnswerModelTest, CutsWritesIntoTheCodesThePromptsRead) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::vector<std::uint8_t> answers;
  } const cases[] = {
      {"plain keys", {"j", "N"}, Codes("jN")},
      {"a key without a character code answers twice", {"\x1b[6~"}, {0, 81}},
      {"NUL reads as 0 and then 3", {std::string(1, '\0')}, {0, 3}},
      {"a lone ESC is Escape once the escape time ran out", {"\x1b", "j"}, {27, 'j'}},
      {"an ESC followed at once is Alt", {"\x1bj"}, {0, 36}},
      {"the erase character is Backspace, the other byte Ctrl+H", {"\x7f", "\b"}, {8, 8}},
  };
  for (const Case& c : cases) {
    AnswerModel model(0x7F);
    for (const std::string& w : c.writes) {
      if (model.Type(w)) model.TimeOut();
    }
    EXPECT_EQ(model.answers(), c.answers) << c.name;
  }
  {
    AnswerModel model(0x7F);
    model.Type("\x7f");
    model.SetErase(0x08);
    model.Type("\x7f");
    model.Type("\b");
    EXPECT_EQ(model.answers(), (std::vector<std::uint8_t>{8, 0x7F, 8}))
        << "Backspace follows the erase character in force";
    EXPECT_TRUE(model.modelled());
    model.Type("\x1b[M");
    EXPECT_FALSE(model.modelled()) << "a write the table does not name";
  }
  AnswerModel model(0x7F);
  EXPECT_TRUE(model.Type("\x1b[1;")) << "a begun sequence waits for the escape time";
  model.TimeOut();
  EXPECT_FALSE(model.Type("j"));
  EXPECT_EQ(model.answers(), Codes("j")) << "the begun sequence is dropped whole";
}

}  // namespace
}  // namespace velmarot::sessionfuzz
