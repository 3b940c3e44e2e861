// Output speed on a terminal: the real program walking a generated list of
// 200,000 entries without sizes through a pseudo-terminal, against `cat`
// writing the same file to the same kind of pseudo-terminal, side by side in
// one run. A reader drains the terminal as fast as it can, as an emulator
// would that keeps up. Prints each run's time and the ratio of the medians.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "offer_list.h"
#include "pty_run.h"

namespace {

constexpr int kEntries = 200000;
constexpr int kRounds = 7;

}  // namespace

int main() {
  using velmarot::bench::Median;
  using velmarot::bench::PtyRun;
  using velmarot::bench::RunOnPty;
  char dir_template[] = "/tmp/console_bench.XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 2;
  const std::string list = std::string(dir) + "/offers.lst";
  velmarot::bench::WriteOfferList(list, kEntries, false);
  const std::vector<std::string> program = {VELMAROT_PROGRAM, list, dir, "Sysop", "SERVER"};
  const std::vector<std::string> cat = {"cat", list};

  std::vector<double> program_times;
  std::vector<double> cat_times;
  long program_bytes = 0;
  long cat_bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    const PtyRun cat_run = RunOnPty(cat);
    const PtyRun program_run = RunOnPty(program);
    cat_times.push_back(cat_run.seconds);
    program_times.push_back(program_run.seconds);
    cat_bytes = cat_run.bytes;
    program_bytes = program_run.bytes;
    std::printf("round %d: cat %.3f s, velmarot %.3f s\n", round + 1, cat_times.back(),
                program_times.back());
  }
  const double ratio = Median(program_times) / Median(cat_times);
  std::printf("list of %d entries without sizes: cat %ld bytes, velmarot %ld bytes to the pty\n",
              kEntries, cat_bytes, program_bytes);
  std::printf("median: cat %.3f s, velmarot %.3f s, ratio %.2f (target <= 1.5)\n",
              Median(cat_times), Median(program_times), ratio);
  std::remove(list.c_str());
  const std::string message = std::string(dir) + "/Req.MSG";
  std::remove(message.c_str());
  rmdir(dir);
  return 0;
}
