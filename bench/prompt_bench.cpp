// SPDX-License-Identifier: MIT
// The order prompt on a terminal: offered entries answered by keys typed one
// at a time, each once its prompt has appeared, against prompt_floor (a
// minimal C program that draws the same screens and reads one key before the
// next) on the same list, runs interleaved. Reports the time from a key to
// the next prompt (median and 90th percentile) and, counted with strace in
// runs of their own, the system calls per prompt beyond the list reads and
// the 128-byte blocks of Req.MSG (the file layer's, as many as the bytes make).
// After idle: keys 20 ms apart, the 99th percentile of the time from a key
// to its prompt against key_replay_floor (a minimal C program that reads a
// key and writes the program's own bytes for the next prompt, captured once
// per run), runs interleaved.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "offer_list.h"
#include "pty_run.h"
#include "syscall_count.h"

namespace {

using velmarot::bench::PtyOptions;
using velmarot::bench::Quantile;
using velmarot::bench::RunOnPty;

constexpr int kOffers = 1000;
constexpr int kRounds = 14;
// After idle: a key every 20 ms, eight rounds of a list of 251 offers, so
// 2,000 keys that a prompt follows; short runs, so that a burst of the
// machine's other load falls on the floor and the program alike.
constexpr int kIdleKeyDelayMs = 20;
constexpr int kIdleRounds = 8;
constexpr int kIdleOffers = 251;
// Two lengths of the same list: their difference leaves start and end out.
constexpr int kCountedShort = 100;
constexpr int kCountedLong = 600;
// Under strace a key typed at once would be there before the program asks
// for it, and the count would miss its wait.
constexpr int kCountedKeyDelayMs = 3;

std::string g_dir;

using Command = std::vector<std::string>;
Command Program(const std::string& list) {
  return {VELMAROT_PROGRAM, list, g_dir, "Sysop", "SERVER"};
}
Command Floor(const std::string& list) { return {PROMPT_FLOOR, list, g_dir, "Sysop", "SERVER"}; }

PtyOptions Answers(int offers, int key_delay_ms = 0) {
  PtyOptions options;
  options.key_delay_ms = key_delay_ms;
  for (int i = 0; i < offers; ++i) options.keys += i % 2 == 0 ? 'j' : 'n';
  options.prompt = "Bestellen? (J/N) >";
  return options;
}

void Latency(const std::string& list) {
  const PtyOptions options = Answers(kOffers);
  std::vector<double> program, floor;
  for (int round = 0; round < kRounds; ++round) {
    const auto f = RunOnPty(Floor(list), options).key_to_prompt_seconds;
    const auto p = RunOnPty(Program(list), options).key_to_prompt_seconds;
    floor.insert(floor.end(), f.begin(), f.end());
    program.insert(program.end(), p.begin(), p.end());
  }
  for (const auto& [name, fraction, target] :
       {std::tuple{"median", 0.5, "<= 1.10"}, std::tuple{"p90", 0.9, "<= 1.15"}}) {
    const double f = Quantile(floor, fraction), p = Quantile(program, fraction);
    std::printf(
        "key to next prompt, %s / floor (%zu prompts): %.2f (target %s); floor %.1f us, "
        "velmarot %.1f us\n",
        name, program.size(), p / f, target, f * 1e6, p * 1e6);
  }
}

// The program's own bytes for each prompt of the list answered key by key,
// for key_replay_floor: the stream and where each prompt had come.
Command KeyReplay(const std::string& list) {
  velmarot::bench::PtyOptions options = Answers(kIdleOffers);
  options.capture = true;
  const auto run = RunOnPty(Program(list), options);
  const std::string stream = g_dir + "/prompts.out";
  const std::string cuts = g_dir + "/prompts.cuts";
  std::ofstream(stream, std::ios::binary) << run.output;
  std::ofstream out(cuts);
  for (const long at : run.prompt_bytes) out << at << '\n';
  return {KEY_REPLAY_FLOOR, stream, cuts};
}

void IdleLatency() {
  const std::string list = g_dir + "/idle.lst";
  velmarot::bench::WriteOfferList(list, kIdleOffers, true);
  const Command replay = KeyReplay(list);
  const PtyOptions options = Answers(kIdleOffers, kIdleKeyDelayMs);
  std::vector<double> program, floor, full, ratios;
  for (int round = 0; round < kIdleRounds; ++round) {
    const auto f = RunOnPty(replay, options).key_to_prompt_seconds;
    const auto p = RunOnPty(Program(list), options).key_to_prompt_seconds;
    ratios.push_back(Quantile(p, 0.99) / Quantile(f, 0.99));
    floor.insert(floor.end(), f.begin(), f.end());
    program.insert(program.end(), p.begin(), p.end());
    if (round % 2 == 0) {
      const auto r = RunOnPty(Floor(list), options).key_to_prompt_seconds;
      full.insert(full.end(), r.begin(), r.end());
    }
  }
  // The median of the rounds' own ratios, as the walk's figures: a burst
  // of other load that lifts one run's tail moves one round's ratio.
  const double f = Quantile(floor, 0.99), p = Quantile(program, 0.99);
  std::printf(
      "key to next prompt after 20 ms idle, p99 / floor replaying the program's bytes (%zu "
      "prompts, median of %d rounds' ratios): %.2f (target <= 1.2); p99 of all: floor %.1f us, "
      "velmarot %.1f us (%.2f); medians: floor %.1f us, velmarot %.1f us; the full-redraw "
      "floor's p99 %.1f us (%zu prompts)\n",
      program.size(), kIdleRounds, velmarot::bench::Median(ratios), f * 1e6, p * 1e6, p / f,
      Quantile(floor, 0.5) * 1e6, Quantile(program, 0.5) * 1e6, Quantile(full, 0.99) * 1e6,
      full.size());
  for (const std::string& path : {list, replay[1], replay[2]}) std::remove(path.c_str());
}

struct PerPrompt {
  double calls = 0;           // beyond the list reads and Req.MSG's blocks
  double message_writes = 0;  // Req.MSG's blocks, as many as its bytes make
  std::string detail;
};

PerPrompt CountPerPrompt(Command (*command)(const std::string&), const std::string& short_list,
                         const std::string& long_list) {
  const auto a = velmarot::bench::CountSyscalls(command(short_list), short_list,
                                                Answers(kCountedShort, kCountedKeyDelayMs));
  const auto b = velmarot::bench::CountSyscalls(command(long_list), long_list,
                                                Answers(kCountedLong, kCountedKeyDelayMs));
  const double prompts = kCountedLong - kCountedShort;
  PerPrompt per;
  // The list's reads and Req.MSG's block writes are the file layer's, as
  // many as the files' bytes make; what is counted is the prompt's own.
  per.calls = static_cast<double>((b.total - b.list_reads - b.message_writes) -
                                  (a.total - a.list_reads - a.message_writes)) /
              prompts;
  per.message_writes = static_cast<double>(b.message_writes - a.message_writes) / prompts;
  for (const auto& [name, count] : b.beyond_list_reads) {
    const auto it = a.beyond_list_reads.find(name);
    const long extra = count - (it == a.beyond_list_reads.end() ? 0 : it->second);
    if (extra * 100 < kCountedLong - kCountedShort) continue;
    char text[64];
    std::snprintf(text, sizeof text, " %s %.2f", name.c_str(),
                  static_cast<double>(extra) / prompts);
    per.detail += text;
  }
  return per;
}

void Syscalls() {
  if (!velmarot::bench::StraceWorks()) {
    std::printf("system calls per prompt: strace missing (or not allowed here)\n");
    return;
  }
  const std::string short_list = g_dir + "/short.lst";
  const std::string long_list = g_dir + "/long.lst";
  velmarot::bench::WriteOfferList(short_list, kCountedShort, true);
  velmarot::bench::WriteOfferList(long_list, kCountedLong, true);
  const PerPrompt program = CountPerPrompt(Program, short_list, long_list);
  const PerPrompt floor = CountPerPrompt(Floor, short_list, long_list);
  std::printf(
      "system calls per prompt beyond list reads and Req.MSG's blocks: %.2f (target <= 2); "
      "floor %.2f; Req.MSG's blocks per prompt: velmarot %.2f, floor %.2f\n",
      program.calls, floor.calls, program.message_writes, floor.message_writes);
  std::printf("  per prompt: velmarot%s; floor%s\n", program.detail.c_str(), floor.detail.c_str());
  std::remove(short_list.c_str());
  std::remove(long_list.c_str());
}

}  // namespace

// With names of parts (latency idle syscalls), only those run.
int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  char dir_template[] = "/tmp/prompt_bench.XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 2;
  g_dir = dir;
  const std::string list = g_dir + "/offers.lst";
  velmarot::bench::WriteOfferList(list, kOffers, true);
  const std::vector<std::string> chosen(argv + 1, argv + argc);
  auto runs = [&](const char* part) {
    return chosen.empty() || std::find(chosen.begin(), chosen.end(), part) != chosen.end();
  };
  if (runs("latency")) Latency(list);
  if (runs("idle")) IdleLatency();
  if (runs("syscalls")) Syscalls();
  std::remove(list.c_str());
  std::remove((g_dir + "/Req.MSG").c_str());
  rmdir(dir);
  return 0;
}
