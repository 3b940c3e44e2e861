// SPDX-License-Identifier: MIT
// The session fuzzer: runs the whole program on pseudo-terminals with random
// lists, keys, signals, window sizes and terminal settings for a while, and
// saves every session that shows a fault as a small file to replay.
//
//   session_fuzz [--seconds N] [--seed N] [--jobs N] [--sessions N] [--out DIR] [--program PATH]
//                [--roads all|none|NAME,...] [--verbose]
//   session_fuzz --replay FILE [--program PATH]
//
// Roads (all by default; each taken by some of the sessions): stream,
// message-fifo, start-signals, full-stdout, stall, stops, second-signal,
// stty, background, typed-list, closed-stream, tostop, quick-continue,
// refused-fork, xoff. The summary counts sessions and findings by road.
//
// Exits with 1 when it found a fault, 2 on a bad command line.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "case_generator.h"
#include "case_text.h"
#include "pty_session.h"
#include "session_case.h"
#include "session_launch.h"
#include "session_run.h"

namespace velmarot::sessionfuzz {
namespace {

using harness::Now;

struct Options {
  double seconds = 30;
  std::uint64_t seed = 0;
  bool seed_given = false;
  int jobs = 4;
  long sessions = 0;  // 0: as many as fit into the time
  std::string out = "build/fuzz/sessions";
  std::string program = VELMAROT_PROGRAM;
  std::string replay;
  unsigned roads = (1U << kRoadCount) - 1;
  bool verbose = false;  // a line for every session
};

void Say(const std::string& text) {
  // One write, so that the workers' lines do not interleave.
  const ssize_t ignored = write(STDOUT_FILENO, text.data(), text.size());
  (void)ignored;
}

std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

std::string HexSeed(std::uint64_t seed) {
  char text[32];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(seed));
  return text;
}

// The finding that names the session: the gravest first.
const Finding& Primary(const SessionReport& report) {
  static const char* const kOrder[] = {"sanitizer", "signal",   "hang",   "exit",
                                       "stop",      "settings", "typed",  "redraw",
                                       "message",   "output",   "stdout", "stderr"};
  for (const char* kind : kOrder) {
    for (const Finding& f : report.findings) {
      if (f.kind == kind) return f;
    }
  }
  return report.findings.front();
}

std::string Comments(const SessionReport& report) {
  std::string text = "ended: " + report.ending + "\n";
  for (const Finding& f : report.findings) text += "finding " + f.kind + ": " + f.detail + "\n";
  text += "last screen:\n";
  std::istringstream rows(report.screen);
  for (std::string row; std::getline(rows, row);) text += "| " + row + "\n";
  return text;
}

std::string Describe(const SessionReport& report) {
  std::string text;
  for (const Finding& f : report.findings) text += "    " + f.kind + ": " + f.detail + "\n";
  return text;
}

bool Save(const std::string& path, const SessionCase& session, const SessionReport& report) {
  std::ofstream out(path, std::ios::binary);
  out << FormatCase(session, Comments(report));
  return static_cast<bool>(out);
}

// A finding whose cause could be a slow machine rather than the program
// counts only when it comes back in one of two more runs of the session.
bool Confirmed(const SessionCase& session, const SessionReport& report,
               const std::string& program) {
  if (!report.timing_sensitive) return true;
  for (const Finding& f : report.findings) {
    if (f.kind != "message" && f.kind != "exit" && f.kind != "hang" && f.kind != "stop") {
      return true;
    }
  }
  const std::string kind = Primary(report).kind;
  for (int again = 0; again < 2; ++again) {
    const SessionReport rerun = RunSession(session, program);
    for (const Finding& f : rerun.findings) {
      if (f.kind == kind) return true;
    }
  }
  return false;
}

// Where the workers of one run claim the right to save a sample of a fault.
std::string ClaimDir(const Options& options) {
  return options.out + "/.claims-" + HexSeed(options.seed);
}

// Two samples of a fault are enough to replay: the first two claims of a
// signature, among all workers, win.
bool Claim(const Options& options, const std::string& signature) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : signature) hash = (hash ^ c) * 1099511628211ULL;
  for (int n = 0; n < 2; ++n) {
    const std::string claim = ClaimDir(options) + "/" + HexSeed(hash) + "-" + std::to_string(n);
    const int fd = open(claim.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      return true;
    }
  }
  return false;
}

struct Tally {
  long count = 0;
  std::string file;
};

// One worker: sessions until the time is up; its tally goes to `report_fd`
// as lines "count TAB file TAB signature".
int Work(const Options& options, int worker, double deadline, int report_fd) {
  std::map<std::string, Tally> tally;
  long sessions = 0;
  long unconfirmed = 0;
  long by_road[kRoadCount + 1][2] = {};  // sessions and confirmed findings; the last: no road
  for (std::uint64_t n = 0;; ++n) {
    if (Now() >= deadline && options.sessions == 0) break;
    if (options.sessions != 0 && static_cast<long>(n) >= options.sessions) break;
    const std::uint64_t seed = Mix(options.seed ^ (static_cast<std::uint64_t>(worker) << 48) ^ n);
    const SessionCase session = GenerateCase(seed, options.roads);
    SessionReport report;
    try {
      report = RunSession(session, options.program);
    } catch (const std::exception& e) {
      Say(std::string("session ") + HexSeed(seed) + " could not run: " + e.what() + "\n");
      return 1;
    }
    ++sessions;
    const auto count = [&](int column) {
      for (int r = 0; r < kRoadCount; ++r) {
        if (Takes(session.around.roads, static_cast<Road>(r))) ++by_road[r][column];
      }
      if (session.around.roads == 0) ++by_road[kRoadCount][column];
    };
    count(0);
    if (options.verbose) Say(HexSeed(seed) + ": " + report.summary + "\n");
    if (report.findings.empty()) continue;
    const Finding& primary = Primary(report);
    if (!Confirmed(session, report, options.program)) {
      ++unconfirmed;
      const std::string file =
          options.out + "/unconfirmed/" + primary.kind + "-" + HexSeed(seed) + ".session";
      Save(file, session, report);
      Say("unconfirmed (gone when run again): " + file + "\n" + Describe(report));
      continue;
    }
    count(1);
    Tally& t = tally[primary.signature];
    ++t.count;
    if (!Claim(options, primary.signature)) continue;
    const std::string file = options.out + "/" + primary.kind + "-" + HexSeed(seed) + ".session";
    if (!Save(file, session, report)) Say("cannot write " + file + "\n");
    if (t.file.empty()) t.file = file;
    Say("FINDING " + primary.signature + " [roads " + RoadList(session.around.roads) +
        "]\n  saved " + file + "\n" + Describe(report));
  }
  std::string lines =
      "sessions\t" + std::to_string(sessions) + "\t" + std::to_string(unconfirmed) + "\n";
  for (int r = 0; r <= kRoadCount; ++r) {
    lines += "road\t" + std::to_string(r) + "\t" + std::to_string(by_road[r][0]) + " " +
             std::to_string(by_road[r][1]) + "\n";
  }
  for (const auto& [signature, t] : tally) {
    lines += std::to_string(t.count) + "\t" + t.file + "\t" + signature + "\n";
  }
  const ssize_t ignored = write(report_fd, lines.data(), lines.size());
  (void)ignored;
  return 0;
}

int Fuzz(const Options& options) {
  std::error_code error;
  std::filesystem::create_directories(options.out + "/unconfirmed", error);
  if (!error) std::filesystem::create_directories(ClaimDir(options), error);
  if (error) {
    std::fprintf(stderr, "cannot make %s: %s\n", options.out.c_str(), error.message().c_str());
    return 2;
  }
  Say("session fuzzer: seed " + HexSeed(options.seed) + ", roads " + RoadList(options.roads) +
      ", " + std::to_string(options.jobs) + " jobs, " +
      (options.sessions != 0 ? std::to_string(options.sessions) + " sessions each"
                             : std::to_string(static_cast<long>(options.seconds)) + " s") +
      ", program " + options.program + ", failing sessions to " + options.out + "\n");
  const double deadline = Now() + options.seconds;
  std::vector<pid_t> workers;
  std::vector<int> pipes;
  for (int w = 0; w < options.jobs; ++w) {
    int fds[2];
    if (pipe(fds) != 0) return 2;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      _exit(Work(options, w, deadline, fds[1]));
    }
    close(fds[1]);
    workers.push_back(pid);
    pipes.push_back(fds[0]);
  }
  std::string reports;
  for (int fd : pipes) {
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
      reports.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
  }
  bool failed = false;
  for (pid_t pid : workers) {
    int status = 0;
    waitpid(pid, &status, 0);
    failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  std::filesystem::remove_all(ClaimDir(options), error);
  long sessions = 0;
  long unconfirmed = 0;
  long by_road[kRoadCount + 1][2] = {};
  std::map<std::string, Tally> tally;
  std::istringstream lines(reports);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string first;
    std::string second;
    std::string third;
    std::getline(fields, first, '\t');
    std::getline(fields, second, '\t');
    std::getline(fields, third);
    if (first == "sessions") {
      sessions += std::atol(second.c_str());
      unconfirmed += std::atol(third.c_str());
      continue;
    }
    if (first == "road") {
      const int r = std::atoi(second.c_str());
      long counted[2] = {};
      std::istringstream(third) >> counted[0] >> counted[1];
      if (r >= 0 && r <= kRoadCount) {
        by_road[r][0] += counted[0];
        by_road[r][1] += counted[1];
      }
      continue;
    }
    Tally& t = tally[third];
    t.count += std::atol(first.c_str());
    if (t.file.empty()) t.file = second;
  }
  Say("session fuzzer: " + std::to_string(sessions) + " sessions, seed " + HexSeed(options.seed) +
      ", " + std::to_string(tally.size()) + " distinct findings" +
      (unconfirmed != 0 ? ", " + std::to_string(unconfirmed) + " unconfirmed" : "") + "\n");
  for (const auto& [signature, t] : tally) {
    char count[16];
    std::snprintf(count, sizeof count, "%6ld  ", t.count);
    Say(count + signature + "\n        " + t.file + "\n");
  }
  Say("by road (sessions that took it, of them with a finding):\n");
  for (int r = 0; r <= kRoadCount; ++r) {
    if (r < kRoadCount && !Takes(options.roads, static_cast<Road>(r))) continue;
    char line[96];
    std::snprintf(line, sizeof line, "  %-14s %6ld %6ld\n",
                  r < kRoadCount ? RoadName(static_cast<Road>(r)) : "(no road)", by_road[r][0],
                  by_road[r][1]);
    Say(line);
  }
  if (failed) Say("session fuzzer: a worker failed\n");
  return failed || !tally.empty() ? 1 : 0;
}

int Replay(const Options& options) {
  std::ifstream in(options.replay, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", options.replay.c_str());
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  const auto session = ParseCase(text.str(), &error);
  if (!session) {
    std::fprintf(stderr, "%s: %s\n", options.replay.c_str(), error.c_str());
    return 2;
  }
  const SessionReport report = RunSession(*session, options.program);
  Say("replay " + options.replay + ": " + report.summary + "\nlast screen:\n" + report.screen);
  if (report.findings.empty()) {
    Say("no finding\n");
    return 0;
  }
  Say(Describe(report));
  return 1;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--seconds" && has_value) {
      options->seconds = std::atof(argv[++i]);
    } else if (arg == "--seed" && has_value) {
      options->seed = std::strtoull(argv[++i], nullptr, 0);
      options->seed_given = true;
    } else if (arg == "--jobs" && has_value) {
      options->jobs = std::atoi(argv[++i]);
    } else if (arg == "--sessions" && has_value) {
      options->sessions = std::atol(argv[++i]);
    } else if (arg == "--out" && has_value) {
      options->out = argv[++i];
    } else if (arg == "--program" && has_value) {
      // Each session runs in a scratch folder of its own: a path relative
      // to ours would name nothing there.
      options->program = std::filesystem::absolute(argv[++i]).string();
    } else if (arg == "--roads" && has_value) {
      if (!ParseRoads(argv[++i], &options->roads)) return false;
    } else if (arg == "--verbose") {
      options->verbose = true;
    } else if (arg == "--replay" && has_value) {
      options->replay = argv[++i];
    } else {
      return false;
    }
  }
  return options->jobs >= 1 && options->seconds >= 0;
}

}  // namespace
}  // namespace velmarot::sessionfuzz

int main(int argc, char** argv) {
  using namespace velmarot::sessionfuzz;
  if (argc > 1 && std::string(argv[1]) == "--launch") return Launch(argc, argv);
  // A list or Req.MSG FIFO whose other end has gone must not end a worker.
  signal(SIGPIPE, SIG_IGN);
  Options options;
  if (const char* seconds = std::getenv("FUZZ_SECONDS")) options.seconds = std::atof(seconds);
  const bool help = argc == 2 && std::string(argv[1]) == "--help";
  if (help || !ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: %s [--seconds N] [--seed N] [--jobs N] [--sessions N] [--out DIR] "
                 "[--program PATH] [--roads all|none|NAME,...] [--verbose]\n"
                 "       %s --replay FILE [--program PATH]\n",
                 argv[0], argv[0]);
    return help ? 0 : 2;
  }
  if (!options.replay.empty()) return Replay(options);
  if (geteuid() != 0 && Takes(options.roads, Road::kTypedList)) {
    // The typed list's program writes /Req.MSG: it runs only in a mount
    // namespace of its own, which needs root.
    options.roads &= ~(1U << static_cast<int>(Road::kTypedList));
    Say("session fuzzer: not root, so no typed-list sessions\n");
  }
  if (!options.seed_given)
    options.seed = std::random_device{}() * 0x100000001ULL ^ std::random_device{}();
  return Fuzz(options);
}
