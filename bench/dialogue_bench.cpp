// SPDX-License-Identifier: MIT
// The whole dialogue through a pseudo-terminal: a generated list of 200,000
// offered entries answered by keys typed ahead (j and n in turn), against
// the walk of the same entries without sizes. Prints entries per second for
// both and their ratio.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "offer_list.h"
#include "pty_run.h"

namespace {

constexpr int kEntries = 200000;
constexpr int kRounds = 3;

}  // namespace

int main() {
  using velmarot::bench::Median;
  using velmarot::bench::RunOnPty;
  char dir_template[] = "/tmp/dialogue_bench.XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 2;
  const std::string offered = std::string(dir) + "/offered.lst";
  const std::string plain = std::string(dir) + "/plain.lst";
  velmarot::bench::WriteOfferList(offered, kEntries, true);
  velmarot::bench::WriteOfferList(plain, kEntries, false);
  velmarot::bench::PtyOptions typed_ahead;
  for (int i = 0; i < kEntries; ++i) typed_ahead.keys += i % 2 == 0 ? 'j' : 'n';

  std::vector<double> offered_times;
  std::vector<double> plain_times;
  for (int round = 0; round < kRounds; ++round) {
    plain_times.push_back(RunOnPty({VELMAROT_PROGRAM, plain, dir, "Sysop", "SERVER"}).seconds);
    offered_times.push_back(
        RunOnPty({VELMAROT_PROGRAM, offered, dir, "Sysop", "SERVER"}, typed_ahead).seconds);
    std::printf("round %d: without sizes %.3f s, offered %.3f s\n", round + 1, plain_times.back(),
                offered_times.back());
  }
  const double plain_rate = kEntries / Median(plain_times);
  const double offered_rate = kEntries / Median(offered_times);
  std::printf("%d entries: offered and answered %.0f entries/s, without sizes %.0f entries/s\n",
              kEntries, offered_rate, plain_rate);
  std::printf("ratio offered / without sizes (time): %.2f\n",
              Median(offered_times) / Median(plain_times));
  std::remove(offered.c_str());
  std::remove(plain.c_str());
  std::remove((std::string(dir) + "/Req.MSG").c_str());
  rmdir(dir);
  return 0;
}
