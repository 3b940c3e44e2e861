// SPDX-License-Identifier: MIT
// What making Req.MSG durable costs a short run: 10 offered entries, all
// ordered by keys typed ahead, Req.MSG in a folder on the disk that holds
// /var/tmp, against the same run of the same program with its fdatasync()
// answered at once without syncing (sync_filter skip; both runs are started
// through sync_filter, so that they differ in the sync alone). Prints the
// medians and their ratio.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "offer_list.h"
#include "pty_run.h"

namespace {

constexpr int kEntries = 10;
constexpr int kRounds = 31;

}  // namespace

int main() {
  using velmarot::bench::Median;
  using velmarot::bench::RunOnPty;
  char dir_template[] = "/var/tmp/sync_bench.XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 2;
  const std::string list = std::string(dir) + "/offered.lst";
  velmarot::bench::WriteOfferList(list, kEntries, true);
  velmarot::bench::PtyOptions ordered;
  ordered.keys = std::string(kEntries, 'j');
  const std::vector<std::string> run = {VELMAROT_PROGRAM, list, dir, "Sysop", "SERVER"};
  std::vector<std::string> synced = {SYNC_FILTER, "none"};
  synced.insert(synced.end(), run.begin(), run.end());
  std::vector<std::string> unsynced = {SYNC_FILTER, "skip"};
  unsynced.insert(unsynced.end(), run.begin(), run.end());

  std::vector<double> synced_times;
  std::vector<double> unsynced_times;
  for (int round = 0; round < kRounds; ++round) {
    unsynced_times.push_back(RunOnPty(unsynced, ordered).seconds);
    synced_times.push_back(RunOnPty(synced, ordered).seconds);
  }
  const double with = Median(synced_times);
  const double without = Median(unsynced_times);
  std::printf("%d entries ordered, Req.MSG in %s: with the sync %.2f ms, without %.2f ms\n",
              kEntries, dir, with * 1e3, without * 1e3);
  std::printf("ratio with the sync / without (time, medians of %d runs): %.2f\n", kRounds,
              with / without);
  std::remove(list.c_str());
  std::remove((std::string(dir) + "/Req.MSG").c_str());
  rmdir(dir);
  return 0;
}
