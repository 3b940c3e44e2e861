// SPDX-License-Identifier: MIT
// Instructions, counted by valgrind's callgrind, which gives the same count
// whatever else the machine runs: per entry of a walk of entries without
// sizes on a pseudo-terminal drained by a reader that keeps up (under
// valgrind the command is far slower than the reader, so no screen meets a
// full terminal), and per prompt of offered entries answered by keys typed
// ahead; each as the difference of two lengths of the same list over the
// difference of their entries, so that start and end cancel. Against
// row_floor (a minimal C program that reads the list in 64 KiB blocks and
// sends the rows of each screen that changed, gathered in one block); the
// full-redraw floors and the program of before beside it, for information,
// and the share of the walk's instructions in ScreenWriter::Send and what it
// calls.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "offer_list.h"
#include "pty_run.h"

namespace {

using velmarot::bench::PtyOptions;
using velmarot::bench::RunOnPty;

constexpr int kWalkShort = 2000;
constexpr int kWalkLong = 20000;
constexpr int kOffersShort = 200;
constexpr int kOffersLong = 2000;

std::string g_dir;

using Command = std::vector<std::string>;
Command Run(const char* program, const std::string& list) {
  return {program, list, g_dir, "Sysop", "SERVER"};
}
// The program as it was before it sent only what changed, built by
// tools/run-benchmarks; empty when there is none.
std::string Reference() {
  const char* const path = std::getenv("VELMAROT_REFERENCE");
  return path == nullptr || access(path, X_OK) != 0 ? std::string() : std::string(path);
}

bool ValgrindWorks() {
  return std::system(
             "valgrind --tool=callgrind --callgrind-out-file=/dev/null "
             "--log-file=/dev/null true >/dev/null 2>&1") == 0;
}

// The instructions `command` runs on the terminal, and the profile kept at
// `profile` when one is asked for.
double Instructions(const Command& command, const PtyOptions& options = {},
                    const std::string& profile = "") {
  const std::string out = profile.empty() ? g_dir + "/callgrind.out" : profile;
  Command traced = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                    "--log-file=" + g_dir + "/valgrind.log"};
  traced.insert(traced.end(), command.begin(), command.end());
  RunOnPty(traced, options);
  std::ifstream in(out);
  double total = -1;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("totals: ")) total = std::atof(line.c_str() + 8);
  }
  if (profile.empty()) std::remove(out.c_str());
  if (total < 0) {
    std::fprintf(stderr, "no instruction count for %s\n", command[0].c_str());
    std::exit(1);
  }
  return total;
}

// Instructions per entry: the longer list's count less the shorter one's.
double PerEntry(const Command& shorter, const Command& longer, int entries,
                const PtyOptions& shorter_options = {}, const PtyOptions& longer_options = {},
                const std::string& profile = "") {
  const double a = Instructions(shorter, shorter_options);
  const double b = Instructions(longer, longer_options, profile);
  return (b - a) / entries;
}

// The share of the profile's instructions in `function` and what it calls,
// or -1 when the function is not in it.
double InclusiveShare(const std::string& profile, const std::string& function) {
  const std::string command =
      "callgrind_annotate --inclusive=yes --threshold=100 '" + profile + "' 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  double total = -1, in_function = -1;
  char text[4096];
  auto number = [](const char* at) {
    std::string digits;
    for (; *at == ' ' || *at == ',' || (*at >= '0' && *at <= '9'); ++at) {
      if (*at != ',' && *at != ' ') digits += *at;
    }
    return std::atof(digits.c_str());
  };
  while (std::fgets(text, sizeof text, pipe) != nullptr) {
    const std::string line = text;
    if (line.find("PROGRAM TOTALS") != std::string::npos) total = number(text);
    if (in_function < 0 && line.find(function) != std::string::npos) in_function = number(text);
  }
  pclose(pipe);
  return total > 0 && in_function >= 0 ? in_function / total : -1;
}

PtyOptions TypedAhead(int offers) {
  PtyOptions options;
  for (int i = 0; i < offers; ++i) options.keys += i % 2 == 0 ? 'j' : 'n';
  return options;
}

void Figure(const char* name, double value, double floor, const char* target,
            const std::string& detail) {
  std::printf("%s: %.2f (target %s); velmarot %.0f, row floor %.0f%s\n", name, value / floor,
              target, value, floor, detail.c_str());
}

std::string Beside(const char* name, double value) {
  char text[128];
  std::snprintf(text, sizeof text, ", %s %.0f", name, value);
  return text;
}

void Walk() {
  const std::string shorter = g_dir + "/walk_short.lst";
  const std::string longer = g_dir + "/walk_long.lst";
  velmarot::bench::WriteOfferList(shorter, kWalkShort, false);
  velmarot::bench::WriteOfferList(longer, kWalkLong, false);
  const int entries = kWalkLong - kWalkShort;
  const std::string profile = g_dir + "/walk.callgrind";
  const double program = PerEntry(Run(VELMAROT_PROGRAM, shorter), Run(VELMAROT_PROGRAM, longer),
                                  entries, {}, {}, profile);
  const double rows = PerEntry(Run(ROW_FLOOR, shorter), Run(ROW_FLOOR, longer), entries);
  const double full = PerEntry(Run(WALK_FLOOR, shorter), Run(WALK_FLOOR, longer), entries);
  std::string detail = Beside("full-redraw floor", full);
  const std::string before = Reference();
  if (!before.empty()) {
    detail += Beside("the full-redraw program of before",
                     PerEntry(Run(before.c_str(), shorter), Run(before.c_str(), longer), entries));
  }
  Figure("instructions per entry, 20000-entry walk drained / row floor", program, rows, "<= 1.5",
         detail);
  const double share = InclusiveShare(profile, "ScreenWriter::Send(");
  if (share < 0) {
    std::printf("share of the walk in ScreenWriter::Send and below: not in the profile\n");
  } else {
    std::printf(
        "share of the 20000-entry walk's instructions in ScreenWriter::Send and below, for "
        "information: %.1f %%\n",
        share * 100);
  }
  for (const std::string& path : {shorter, longer, profile}) std::remove(path.c_str());
}

void Prompts() {
  const std::string shorter = g_dir + "/offers_short.lst";
  const std::string longer = g_dir + "/offers_long.lst";
  velmarot::bench::WriteOfferList(shorter, kOffersShort, true);
  velmarot::bench::WriteOfferList(longer, kOffersLong, true);
  const int prompts = kOffersLong - kOffersShort;
  const PtyOptions a = TypedAhead(kOffersShort), b = TypedAhead(kOffersLong);
  const double program =
      PerEntry(Run(VELMAROT_PROGRAM, shorter), Run(VELMAROT_PROGRAM, longer), prompts, a, b);
  const double rows = PerEntry(Run(ROW_FLOOR, shorter), Run(ROW_FLOOR, longer), prompts, a, b);
  const double full =
      PerEntry(Run(PROMPT_FLOOR, shorter), Run(PROMPT_FLOOR, longer), prompts, a, b);
  std::string detail = Beside("full-redraw floor", full);
  const std::string before = Reference();
  if (!before.empty()) {
    detail +=
        Beside("the full-redraw program of before",
               PerEntry(Run(before.c_str(), shorter), Run(before.c_str(), longer), prompts, a, b));
  }
  Figure("instructions per prompt, 2000 offered entries, keys typed ahead / row floor", program,
         rows, "<= 1.5", detail);
  for (const std::string& path : {shorter, longer}) std::remove(path.c_str());
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!ValgrindWorks()) {
    std::printf("instructions: valgrind missing (Debian: apt-get install -y valgrind)\n");
    return 1;
  }
  char dir_template[] = "/tmp/instruction_bench.XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 2;
  g_dir = dir;
  Walk();
  Prompts();
  std::remove((g_dir + "/Req.MSG").c_str());
  std::remove((g_dir + "/valgrind.log").c_str());
  rmdir(dir);
  return 0;
}
