// SPDX-License-Identifier: MIT
// The session's text form: a saved session must run again exactly as it
// was generated, its roads and surroundings included.
#include "session_case.h"

#include <gtest/gtest.h>

#include <string>

#include "case_generator.h"
#include "case_text.h"

namespace velmarot::sessionfuzz {
namespace {

TEST(SessionCaseTest, TheTextFormReadsBackWithItsRoads) {
  unsigned all = 0;
  ASSERT_TRUE(ParseRoads("all", &all));
  unsigned taken = 0;
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    const SessionCase session = GenerateCase(seed, all);
    taken |= session.around.roads;
    const std::string text = FormatCase(session, "a comment");
    std::string error;
    const std::optional<SessionCase> back = ParseCase(text, &error);
    ASSERT_TRUE(back.has_value()) << "seed " << seed << ": " << error;
    EXPECT_EQ(FormatCase(*back, "a comment"), text) << "seed " << seed;
  }
  EXPECT_EQ(taken, all) << "every road is taken by some session: " << RoadList(taken);
}

// A stream that ends gives its list whole, also a list the Req.MSG road
// made big after the stream's writes were planned.
TEST(SessionCaseTest, AStreamThatEndsWritesItsWholeList) {
  unsigned all = 0;
  ASSERT_TRUE(ParseRoads("all", &all));
  int streams = 0;
  for (std::uint64_t seed = 1; seed <= 1500; ++seed) {
    const SessionCase session = GenerateCase(seed, all);
    const Surroundings& around = session.around;
    if (around.chunks.empty() || around.list_stalls) continue;
    ++streams;
    std::size_t given = 0;
    for (const Chunk& c : around.chunks) {
      EXPECT_GT(c.bytes, 0U) << "seed " << seed;
      given += c.bytes;
    }
    EXPECT_EQ(given, session.list.size()) << "seed " << seed;
  }
  EXPECT_GT(streams, 0);
}

TEST(SessionCaseTest, RoadsAreNamedOnTheCommandLine) {
  struct Case {
    const char* names;
    bool known;
    std::string list;
  } const cases[] = {
      {"none", true, "none"}, {"stream,typed-list", true, "stream,typed-list"},
      {"stty", true, "stty"}, {"stream,nosuch", false, ""},
      {"", true, "none"},
  };
  for (const Case& c : cases) {
    unsigned roads = 0;
    EXPECT_EQ(ParseRoads(c.names, &roads), c.known) << c.names;
    if (c.known) {
      EXPECT_EQ(RoadList(roads), c.list) << c.names;
    }
  }
  unsigned none = 0;
  ASSERT_TRUE(ParseRoads("none", &none));
  EXPECT_EQ(FormatCase(GenerateCase(7, none)), FormatCase(GenerateCase(7)))
      << "a session without roads is the one the seed always gave";
}

}  // namespace
}  // namespace velmarot::sessionfuzz
