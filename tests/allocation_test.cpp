// SPDX-License-Identifier: MIT
// The program allocates nothing while it runs: the heap allocations that
// valgrind counts for a walk of 10 entries and of 10,000 are the same.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "program_run.h"

namespace velmarot::testing {
namespace {

// Entries with a size, answered alternately j and n; Req.MSG grows by
// thousands of lines for the long list.
long AllocationsForWalk(int entries) {
  ScratchDir dir;
  std::string list;
  std::string ordered(kHeader);
  for (int i = 0; i < entries; ++i) {
    if (i % 2 == 0) ordered += "FILE" + std::to_string(i) + ".ZIP\r\n";
    list += "Info:       Datei Nummer " + std::to_string(i) + "\r\n";
    list += "Request:    FILE" + std::to_string(i) + ".ZIP\r\nLaenge:     1234\r\n-----\r\n";
  }
  dir.Write("offers.lst", list);
  SessionOptions options;
  options.argv = {VALGRIND_PROGRAM,
                  "--tool=memcheck",
                  "--log-file=" + dir.Path("valgrind.log"),
                  UNSANITIZED_PROGRAM,
                  dir.Path("offers.lst"),
                  dir.path(),
                  "Sysop",
                  "SRV"};
  TerminalSession s(options);
  // The first prompt shows that the program has the terminal in raw mode.
  EXPECT_TRUE(s.WaitForText("Bestellen? (J/N) >", 120)) << s.Screen();
  std::string keys;
  for (int i = 0; i < entries; ++i) keys += i % 2 == 0 ? 'j' : 'n';
  s.Type(keys);
  EXPECT_TRUE(s.WaitForExit(600));
  EXPECT_EQ(s.ExitCode(), 0);
  EXPECT_EQ(dir.Read("Req.MSG"), ordered);
  std::ifstream in(dir.Path("valgrind.log"));
  std::stringstream log;
  log << in.rdbuf();
  std::smatch m;
  const std::string text = log.str();
  if (!std::regex_search(text, m, std::regex(R"(total heap usage: ([0-9,]+) allocs)"))) {
    ADD_FAILURE() << "no heap summary in\n" << text;
    return -1;
  }
  std::string count = m[1];
  std::erase(count, ',');
  return std::stol(count);
}

TEST(Allocation, DoesNotGrowWithTheList) {
  if (std::string(VALGRIND_PROGRAM).empty())
    GTEST_SKIP() << "valgrind was not found at configure time";
  const long short_walk = AllocationsForWalk(10);
  const long long_walk = AllocationsForWalk(10000);
  EXPECT_GE(short_walk, 0);
  EXPECT_EQ(long_walk, short_walk);
}

}  // namespace
}  // namespace velmarot::testing
