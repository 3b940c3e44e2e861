// SPDX-License-Identifier: MIT
#include "dialogue/program_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmarot {
namespace {

struct SplitCase {
  // Printed with a failure to tell which row broke.
  const char* name;
  std::vector<std::string> argv;      // without the program's own name
  std::vector<std::string> expected;  // arguments 1 to 5
};

TEST(ProgramArgument, SplitsLikeOneCommandLine) {
  // Longer than the 255 characters kept; the "y" after it must still be argument 2, so the surplus
  // is dropped and does not spill into the next argument.
  const std::string long_run(300, 'x');
  // In the control character row the letters are written as hex escapes too, because an escape
  // takes in every hex digit that follows: "\x01b" would be the single character 0x1b. The empty
  // piece in the separator row must not count as an argument.
  const SplitCase cases[] = {
      {"none", {}, {"", "", "", "", ""}},
      {"four plain", {"a.lst", "dir", "Sysop", "SRV"}, {"a.lst", "dir", "Sysop", "SRV", ""}},
      {"blanks inside one piece", {"a.lst  dir\tSysop"}, {"a.lst", "dir", "Sysop", "", ""}},
      {"leading and trailing separators", {"  a ", "", " b\t"}, {"a", "b", "", "", ""}},
      {"quoted path is split at its blank",
       {"\"My Files\\list\"", "d"},
       {"\"My", "Files\\list\"", "d", "", ""}},
      {"control characters separate", {"a\x01\x62\x1f\x63"}, {"a", "b", "c", "", ""}},
      {"high bytes are characters", {"\x84\x62\xff"}, {"\x84\x62\xff", "", "", "", ""}},
      {"fifth and later ignored", {"1", "2", "3", "4", "5", "6"}, {"1", "2", "3", "4", "5"}},
      {"a run keeps 255 characters", {long_run, "y"}, {long_run.substr(0, 255), "y", "", "", ""}},
  };
  for (const auto& c : cases) {
    // ProgramArgument starts at index 1, so a program name has to fill index 0. The pointers refer
    // to strings owned by the case, which outlive this vector, and argc alone bounds the pieces,
    // as no null pointer ends them.
    std::vector<const char*> argv{"velmarot"};
    for (const auto& a : c.argv) argv.push_back(a.c_str());
    // Asking for a fifth argument shows that the count is not tied to the four the program uses,
    // and that missing ones come back empty.
    for (int n = 1; n <= 5; ++n) {
      EXPECT_EQ(ProgramArgument({static_cast<int>(argv.size()), argv.data()}, n).view(),
                c.expected[static_cast<std::size_t>(n - 1)])
          << c.name << ", argument " << n;
    }
  }
}

TEST(RequestOf, HelpAndVersionOnlyAlone) {
  // The comparison is exact and comes after the split: "\t--help " followed by a lone blank is
  // still one argument, while "--versions" and "--HELP" name lists.
  const struct {
    const char* name;
    std::vector<std::string> argv;
    ProgramRequest expected;
  } cases[] = {
      {"none", {}, ProgramRequest::kRun},
      {"--help", {"--help"}, ProgramRequest::kHelp},
      {"--version", {"--version"}, ProgramRequest::kVersion},
      {"--help among separators", {"\t--help ", " "}, ProgramRequest::kHelp},
      {"--help and a directory", {"--help", "."}, ProgramRequest::kRun},
      {"--help second", {"list", "--help"}, ProgramRequest::kRun},
      {"a path to --help", {"./--help"}, ProgramRequest::kRun},
      {"-h", {"-h"}, ProgramRequest::kRun},
      {"upper case", {"--HELP"}, ProgramRequest::kRun},
      {"--version with more", {"--versions"}, ProgramRequest::kRun},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"velmarot"};
    for (const auto& a : c.argv) argv.push_back(a.c_str());
    EXPECT_EQ(RequestOf({static_cast<int>(argv.size()), argv.data()}), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace velmarot
