// SPDX-License-Identifier: MIT
// ParseSize and FormatSize beside their libc counterparts, strtod and
// snprintf("%4.1f"), on the same inputs in the same run; then every input of
// the parse fuzzer's corpus, reporting the worst ParseSize/strtod ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "services/size/size_arithmetic.h"
#include "services/size/size_format.h"
#include "services/size/size_parse.h"

namespace {

using velmarot::DivideSize;
using velmarot::FormatSize;
using velmarot::ParseSize;
using velmarot::SizeFromWhole;

// The number given with Arg picks the text, so the ParseSize and strtod rows with the same number
// time the same input: 0 a plain whole number, 1 one with a fraction and an exponent.
const char* const kTexts[] = {"123456", "1.5E3"};

void BM_ParseSize(benchmark::State& state) {
  const std::string_view text = kTexts[state.range(0)];
  for (auto _ : state) {
    auto parsed = ParseSize(text);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetLabel(std::string(text));
}
BENCHMARK(BM_ParseSize)->Arg(0)->Arg(1);

void BM_Strtod(benchmark::State& state) {
  const char* text = kTexts[state.range(0)];
  for (auto _ : state) {
    // The compiler must assume here that the text has changed, so it cannot work out strtod once
    // and reuse the result.
    benchmark::DoNotOptimize(text);
    double value = std::strtod(text, nullptr);
    benchmark::DoNotOptimize(value);
  }
  state.SetLabel(text);
}
BENCHMARK(BM_Strtod)->Arg(0)->Arg(1);

// The dialogue's values: bytes divided by 1000, shown in four places with one decimal.
const long long kBytes[] = {123456, 1500};

void BM_FormatSize(benchmark::State& state) {
  // Divided once before the timed loop, so that the formatting is timed alone; BM_DivideSize times
  // the division.
  const auto value = DivideSize(SizeFromWhole(kBytes[state.range(0)]), SizeFromWhole(1000));
  for (auto _ : state) {
    benchmark::DoNotOptimize(value);
    auto text = FormatSize(value, 4, 1);
    benchmark::DoNotOptimize(text);
  }
  state.SetLabel(std::string(FormatSize(value, 4, 1).view()));
}
BENCHMARK(BM_FormatSize)->Arg(0)->Arg(1);

void BM_Snprintf(benchmark::State& state) {
  // 123456 becomes 123.456 and is printed as "123.5", wider than the four places; 1500 becomes 1.5
  // and is padded to " 1.5".
  double value = static_cast<double>(kBytes[state.range(0)]) / 1000;
  char text[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(value);
    std::snprintf(text, sizeof text, "%4.1f", value);
    benchmark::DoNotOptimize(text);
  }
  state.SetLabel(text);
}
BENCHMARK(BM_Snprintf)->Arg(0)->Arg(1);

void BM_DivideSize(benchmark::State& state) {
  const auto size = SizeFromWhole(123456);
  const auto thousand = SizeFromWhole(1000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(size);
    auto q = DivideSize(size, thousand);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_DivideSize);

// Nanoseconds per call, the best of several batches.
template <typename F>
double BestTime(F&& call) {
  // One call is too short beside a reading of the clock; a batch spreads the two readings over
  // 2000 calls. A batch of 50000 ns gives 25 ns a call.
  constexpr int kBatch = 2000;
  double best = 1e30;
  // Interruptions only lengthen a batch, so the shortest one is nearest to the undisturbed cost; a
  // mean would carry the noise along.
  for (int round = 0; round < 7; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) call();
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / kBatch);
  }
  return best;
}

// Gives the program's exit status. A directory that cannot be opened ends the run with an
// exception from directory_iterator.
int CompareOnCorpus(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting measures the inputs in the same order in each run and
  // lets the first name win a tie for the worst.
  std::sort(files.begin(), files.end());
  double worst = 0;
  double sum = 0;
  std::string worst_name;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    // Read as raw bytes, NULs included: ParseSize is handed the full length, while strtod stops at
    // the first NUL.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const double ours = BestTime([&] {
      auto parsed = ParseSize(text);
      benchmark::DoNotOptimize(parsed);
    });
    const double libc = BestTime([&] {
      const char* p = text.c_str();
      benchmark::DoNotOptimize(p);
      double value = std::strtod(p, nullptr);
      benchmark::DoNotOptimize(value);
    });
    // 30 ns against 20 ns gives 1.5; above 1 ParseSize is the slower. The mean is taken over these
    // ratios, so a long input weighs no more than a short one.
    const double ratio = ours / libc;
    sum += ratio;
    if (ratio > worst) {
      worst = ratio;
      worst_name = file.filename().string();
    }
  }
  // An empty corpus counts as a failure, and leaving here also keeps the mean from dividing by
  // zero.
  if (files.empty()) return 1;
  std::printf("corpus %s: %zu inputs, ParseSize/strtod time ratio mean %.2f, worst %.2f (%s)\n",
              dir.string().c_str(), files.size(), sum / static_cast<double>(files.size()), worst,
              worst_name.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has taken out the flags it knows; whatever is left stops the run before anything is
  // timed.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The environment variable overrides the directory compiled in under the same name.
  const char* dir = std::getenv("VELMAROT_SIZE_CORPUS");
  return CompareOnCorpus(dir != nullptr ? dir : VELMAROT_SIZE_CORPUS);
}
