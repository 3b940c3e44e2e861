// SPDX-License-Identifier: MIT
// The walk through a list on a terminal, each figure against a floor measured
// in the same run: walk_floor (a minimal C program that reads the list as the
// program does and sends every screen whole, as a full redraw, in 32 KiB
// blocks), replay_floor (the same reads, then the program's own output of
// that walk, captured once per run, in writes of the program's size) and
// `cat` on a raw pseudo-terminal. Runs are interleaved, and a ratio is the
// median of the rounds' own ratios; system calls are counted with strace in
// runs of their own, peak sizes through rss_launch (a child's peak counts the
// process it was forked from). Where xterm and Xvfb are at hand, the walk as
// a user sees it is timed in xterm, for information.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "minimal_redraw.h"
#include "offer_list.h"
#include "pty_run.h"
#include "syscall_count.h"

namespace {

using velmarot::bench::Median;
using velmarot::bench::PtyOptions;
using velmarot::bench::PtyRun;
using velmarot::bench::RunOnPty;

constexpr int kEntries = 200000;
constexpr int kParseRounds = 3;
constexpr int kSlowEntries = 20000;
constexpr int kSlowRounds = 3;
// Behind a slow link: the rates a reader takes (bytes a millisecond), the
// entries before the offer, and how long a run may take before it is given
// up (its figure is then at least the bound's).
constexpr std::array<int, 2> kLinkRates = {1, 4};
constexpr std::array<int, 2> kLinkEntries = {250, 20000};
constexpr int kLinkRounds = 3;
constexpr double kLinkGiveUpSeconds = 40;
constexpr int kRounds = 7;
constexpr int kXtermRounds = 3;
// A peak size is the least of this many runs: the same run's peak falls on
// one of two sizes some 160 KiB apart (rss_launch places it alike every
// time), the larger in about one run of four, so three runs of a size could
// all miss the smaller.
constexpr int kSizeRounds = 9;
constexpr int kStartRounds = 61;
constexpr std::array<int, 3> kGrowth = {10000, 100000, 1000000};
// Every round walks each size, the short lists several times over, and an
// empty list for each command's own start and end, so that the sizes are
// compared at the same moments of the machine's load. A walk of a second
// meets the machine's other load often enough that one round's ratio moves
// by 15 % either way; each size's cost is its least time, less the least
// time of the empty list: what the entries cost.
constexpr int kGrowthRounds = 9;
constexpr std::array<int, 3> kGrowthRepeats = {5, 2, 1};
constexpr int kEmptyRepeats = 5;

std::string g_dir;

using Command = std::vector<std::string>;

Command Program(const std::string& list) {
  return {VELMAROT_PROGRAM, list, g_dir, "Sysop", "SERVER"};
}
Command Floor(const std::string& list) { return {WALK_FLOOR, list, g_dir, "Sysop", "SERVER"}; }
Command Cat(const std::string& list) { return {"cat", list}; }
// The program's own output of the walk of the list, and the size of its
// writes, for replay_floor; set once per run by Walks.
std::string g_stream;
long g_write_size = 16 * 1024;
Command Replay(const std::string& list) {
  return {REPLAY_FLOOR, list, g_dir, "Sysop", "SERVER", g_stream, std::to_string(g_write_size)};
}
// The program as it was before it sent only what changed, built by
// tools/run-benchmarks; empty when there is none.
std::string Reference() {
  const char* const path = std::getenv("VELMAROT_REFERENCE");
  return path == nullptr || access(path, X_OK) != 0 ? std::string() : std::string(path);
}

PtyOptions Raw() {
  PtyOptions options;
  options.raw = true;
  return options;
}

long FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return static_cast<long>(in.tellg());
}

// A run through rss_launch: its time and the command's peak size in KiB.
struct Sized {
  double seconds;
  long rss_kib;
};
Sized RunSized(const Command& command, const PtyOptions& options = {}) {
  const std::string out = g_dir + "/rss";
  Command launched = {RSS_LAUNCH, out};
  launched.insert(launched.end(), command.begin(), command.end());
  const PtyRun run = RunOnPty(launched, options);
  long rss = 0;
  std::ifstream(out) >> rss;
  std::remove(out.c_str());
  return {run.seconds, rss};
}

double MedianOf(const std::vector<long>& values) {
  return Median(std::vector<double>(values.begin(), values.end()));
}

// The median of each round's ratio: the two runs of a round share the
// machine's load of that moment, which on a shared machine drifts between
// rounds more than it changes within one.
double PairedRatio(const std::vector<double>& program, const std::vector<double>& floor) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < program.size() && i < floor.size(); ++i) {
    ratios.push_back(program[i] / floor[i]);
  }
  return Median(ratios);
}

// A figure beside its target ("<= N"); one over it is marked.
void Figure(const char* name, double value, const char* target, const std::string& scale) {
  const double most = std::atof(target + 3);
  std::printf("%s: %.2f (target %s)%s%s%s\n", name, value, target,
              value > most ? " ** OVER TARGET **" : "", scale.empty() ? "" : "; ", scale.c_str());
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

std::string LibrariesNeeded(const std::string& binary) {
  const std::string command = "readelf -d '" + binary + "' 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "?";
  std::string needed;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const std::string text = line;
    if (text.find("(NEEDED)") == std::string::npos) continue;
    const std::size_t open = text.find('[');
    const std::size_t close = text.find(']', open);
    if (open != std::string::npos && close != std::string::npos) {
      if (!needed.empty()) needed += ' ';
      needed.append(text, open + 1, close - open - 1);
    }
  }
  pclose(pipe);
  return needed;
}

// The program's output of a walk of `list` on the benchmark's terminal, kept
// in a file for replay_floor, and the mean size of the program's writes that
// the terminal took something of (from a run traced for writes alone, which
// runs at nearly full speed; without strace, the program's 16 KiB batch).
void CaptureStream(const std::string& list) {
  PtyOptions capture;
  capture.capture = true;
  const PtyRun run = RunOnPty(Program(list), capture);
  g_stream = g_dir + "/walk.out";
  std::ofstream(g_stream, std::ios::binary) << run.output;
  if (velmarot::bench::StraceWorks()) {
    const velmarot::bench::SyscallCount writes =
        velmarot::bench::CountSyscalls(Program(list), list, {}, "!read");
    const long taken = writes.tty_writes - writes.eagain;
    if (taken > 0 && writes.tty_bytes > 0) g_write_size = std::max(1L, writes.tty_bytes / taken);
  }
  std::printf("replayed stream: %zu bytes of the program's walk, in writes of %ld bytes\n",
              run.output.size(), g_write_size);
}

void Walks(const std::string& list, const std::string& separators) {
  std::vector<double> program, floor, replay, cat_raw, cat_processed, program_seps, floor_seps,
      reference;
  const std::string before = Reference();
  long program_bytes = 0, floor_bytes = 0, program_seps_bytes = 0, floor_seps_bytes = 0;
  CaptureStream(list);
  for (int round = 0; round < kRounds; ++round) {
    const PtyRun f = RunOnPty(Floor(list));
    const PtyRun p = RunOnPty(Program(list));
    const PtyRun r = RunOnPty(Replay(list));
    const PtyRun c = RunOnPty(Cat(list), Raw());
    const PtyRun o = RunOnPty(Cat(list));
    const PtyRun fs = RunOnPty(Floor(separators));
    const PtyRun ps = RunOnPty(Program(separators));
    if (!before.empty()) {
      reference.push_back(RunOnPty({before, list, g_dir, "Sysop", "SERVER"}).seconds);
    }
    floor.push_back(f.seconds);
    program.push_back(p.seconds);
    replay.push_back(r.seconds);
    if (round == 0 && r.bytes != FileSize(g_stream)) {
      std::printf("  note: the replaying floor sent %ld bytes, the stream has %ld\n", r.bytes,
                  FileSize(g_stream));
    }
    cat_raw.push_back(c.seconds);
    cat_processed.push_back(o.seconds);
    floor_seps.push_back(fs.seconds);
    program_seps.push_back(ps.seconds);
    program_bytes = p.bytes;
    floor_bytes = f.bytes;
    program_seps_bytes = ps.bytes;
    floor_seps_bytes = fs.bytes;
    std::printf(
        "round %d: %d entries: floor %.3f s, velmarot %.3f s, replay %.3f s, cat raw %.3f s, cat "
        "processed %.3f s; %d separators: floor %.3f s, velmarot %.3f s\n",
        round + 1, kEntries, f.seconds, p.seconds, r.seconds, c.seconds, o.seconds, kEntries,
        fs.seconds, ps.seconds);
  }
  const double p = Median(program), ps = Median(program_seps);
  if (reference.empty()) {
    std::printf("walk / the full-redraw program: no reference built (see tools/run-benchmarks)\n");
  } else {
    Figure("walk / the full-redraw program of before, side by side (200000 unsized entries)",
           PairedRatio(program, reference), "<= 1.05",
           Format("full-redraw program %.3f s, velmarot %.3f s", Median(reference), p));
  }
  // The floor reads as the program does and sends every screen whole.
  Figure("walk / full-redraw floor (200000 unsized entries)", PairedRatio(program, floor),
         "<= 1.05", Format("floor %.3f s, velmarot %.3f s", Median(floor), p));
  // The floor reads and splits the list as the program does and sends the
  // program's own bytes in writes of its size, so what the program costs
  // beyond it is the drawing of every screen into the model and the
  // difference step, passed over or not: the walk keeps drawing the screens
  // it passes over, so that the screen it sends is always the newest, and
  // the floor draws none. It stands beside the walk for information; the
  // side-by-side figures above hold what the walk may cost a user.
  std::printf(
      "walk / floor sending the program's own bytes, for information (200000 unsized entries): "
      "%.2f; floor %.3f s, velmarot %.3f s\n",
      PairedRatio(program, replay), Median(replay), p);
  Figure("walk / floor (200000 separators only)", PairedRatio(program_seps, floor_seps), "<= 1.15",
         Format("floor %.3f s, velmarot %.3f s", Median(floor_seps), ps));
  Figure("walk / cat on a raw pty (200000 unsized entries)", PairedRatio(program, cat_raw),
         "<= 1.6", Format("cat %.3f s", Median(cat_raw)));
  std::printf(
      "walk / cat on a processed pty, the old baseline (cat pays LF -> CR LF): %.2f (old target "
      "<= 1.5); cat %.3f s\n",
      PairedRatio(program, cat_processed), Median(cat_processed));

  struct Bytes {
    const char* name;
    const std::string& list;
    long sent;
    long floor_sent;
  };
  for (const Bytes& b :
       {Bytes{"200000 unsized entries", list, program_bytes, floor_bytes},
        Bytes{"200000 separators only", separators, program_seps_bytes, floor_seps_bytes}}) {
    const long minimal = velmarot::bench::MinimalRedrawBytes(b.list);
    const std::string name =
        std::string("bytes to the terminal / full redraw of the same screens (") + b.name + ")";
    const double per = 1.0 / kEntries;
    if (minimal <= 0) {
      std::printf("%s: list not countable\n", name.c_str());
      continue;
    }
    Figure(name.c_str(), static_cast<double>(b.sent) / static_cast<double>(minimal), "<= 0.35",
           Format("per entry: velmarot %.1f, full redraw %.1f, list %.1f",
                  static_cast<double>(b.sent) * per, static_cast<double>(minimal) * per,
                  static_cast<double>(FileSize(b.list)) * per) +
               Format(" (= %.2fx the list's bytes)",
                      static_cast<double>(b.sent) / static_cast<double>(FileSize(b.list))));
    if (b.floor_sent != minimal) {
      std::printf("  note: the floor sent %ld bytes, the full redraw counts %ld\n", b.floor_sent,
                  minimal);
    }
  }
}

// The walk read by a reader that parses every byte into an 80 x 25 screen
// (libvterm), as an emulator that keeps up does, against the same walk read
// by a reader that only drains; the full-redraw floor read both ways beside.
void Parsed(const std::string& list) {
  PtyOptions parse;
  parse.parse = true;
  std::vector<double> drained, parsed, floor_drained, floor_parsed;
  for (int round = 0; round < kParseRounds; ++round) {
    drained.push_back(RunOnPty(Program(list)).seconds);
    parsed.push_back(RunOnPty(Program(list), parse).seconds);
    floor_drained.push_back(RunOnPty(Floor(list)).seconds);
    floor_parsed.push_back(RunOnPty(Floor(list), parse).seconds);
  }
  Figure("walk parsed by libvterm / drained (200000 unsized entries)", PairedRatio(parsed, drained),
         "<= 1.5",
         Format("velmarot drained %.3f s, parsed %.3f s", Median(drained), Median(parsed)) +
             Format("; full redraw (floor) drained %.3f s, parsed %.3f s", Median(floor_drained),
                    Median(floor_parsed)));
}

// 20,000 unsized entries, then a sized one: the first prompt behind a
// terminal that takes 200 bytes a millisecond against a draining reader.
void SlowTerminal() {
  const std::string list = g_dir + "/slow.lst";
  {
    velmarot::bench::WriteOfferList(list, kSlowEntries, false);
    std::ofstream(list, std::ios::binary | std::ios::app)
        << "Request:    LAST.ZIP\r\nLaenge:     1000\r\n";
  }
  PtyOptions drained;
  drained.keys = "q";
  drained.prompt = "Bestellen? (J/N) >";
  PtyOptions slow = drained;
  slow.bytes_per_ms = 200;
  std::vector<double> fast_times, slow_times, floor_fast, floor_slow;
  for (int round = 0; round < kSlowRounds; ++round) {
    fast_times.push_back(RunOnPty(Program(list), drained).first_prompt_seconds);
    slow_times.push_back(RunOnPty(Program(list), slow).first_prompt_seconds);
    if (round == 0) {
      floor_fast.push_back(
          RunOnPty({PROMPT_FLOOR, list, g_dir, "Sysop", "SERVER"}, drained).first_prompt_seconds);
      floor_slow.push_back(
          RunOnPty({PROMPT_FLOOR, list, g_dir, "Sysop", "SERVER"}, slow).first_prompt_seconds);
    }
  }
  Figure("first prompt after 20000 unsized entries, 200 bytes/ms / drained",
         PairedRatio(slow_times, fast_times), "<= 3",
         Format("drained %.3f s, 200 bytes/ms %.3f s", Median(fast_times), Median(slow_times)) +
             Format("; full redraw (floor): drained %.3f s, 200 bytes/ms %.3f s",
                    Median(floor_fast), Median(floor_slow)));
  std::remove(list.c_str());
}

// Entries without sizes, then an offered one: the time to its prompt behind
// a reader that takes 1 or 4 bytes a millisecond, as a 9600-baud line or a
// slow link, against the time the prompt screen's own bytes take at that
// rate (what the program sends for that screen when its entry is the list's
// only one, up to the prompt).
void SlowLink() {
  const std::string offer = "Request:    LAST.ZIP\r\nLaenge:     1000\r\n";
  const std::string alone = g_dir + "/alone.lst";
  std::ofstream(alone, std::ios::binary) << offer;
  PtyOptions prompt;
  prompt.keys = "q";
  prompt.prompt = "Bestellen? (J/N) >";
  const PtyRun own = RunOnPty(Program(alone), prompt);
  const PtyRun floor_own = RunOnPty({ROW_FLOOR, alone, g_dir, "Sysop", "SERVER"}, prompt);
  const double screen_bytes =
      own.prompt_bytes.empty() ? 0 : static_cast<double>(own.prompt_bytes[0]);
  std::printf("the prompt screen alone: velmarot %.0f bytes, row floor %ld bytes\n", screen_bytes,
              floor_own.prompt_bytes.empty() ? 0L : floor_own.prompt_bytes[0]);
  std::array<std::string, kLinkEntries.size()> lists;
  for (std::size_t i = 0; i < kLinkEntries.size(); ++i) {
    lists[i] = g_dir + "/link" + std::to_string(i) + ".lst";
    velmarot::bench::WriteOfferList(lists[i], kLinkEntries[i], false);
    std::ofstream(lists[i], std::ios::binary | std::ios::app) << offer;
  }
  for (const int rate : kLinkRates) {
    PtyOptions slow = prompt;
    slow.bytes_per_ms = rate;
    slow.give_up_seconds = kLinkGiveUpSeconds;
    const double own_seconds = screen_bytes / rate / 1e3;
    for (std::size_t i = 0; i < kLinkEntries.size(); ++i) {
      std::vector<double> times;
      int given_up = 0;
      for (int round = 0; round < kLinkRounds; ++round) {
        const PtyRun run = RunOnPty(Program(lists[i]), slow);
        const bool gave_up = run.gave_up || run.first_prompt_seconds < 0;
        given_up += gave_up;
        times.push_back(gave_up ? kLinkGiveUpSeconds : run.first_prompt_seconds);
      }
      const std::string name = Format(
          "first prompt after %.0f unsized entries, %.0f bytes/ms / "
          "the prompt screen's own bytes",
          kLinkEntries[i], rate);
      Figure(name.c_str(), Median(times) / own_seconds, "<= 2",
             Format("velmarot %.3f s, the screen's bytes %.3f s", Median(times), own_seconds) +
                 (given_up > 0 ? Format(" (%.0f of the runs given up after %.0f s)", given_up,
                                        kLinkGiveUpSeconds)
                               : std::string()));
    }
  }
  for (const std::string& path : lists) std::remove(path.c_str());
  std::remove(alone.c_str());
}

// Every call, traced, on a list of its own for the count per entry; the
// calls other than reads, traced alone so that the command runs at nearly
// full speed and meets a full terminal as often as untraced, for the writes.
void Syscalls(const std::string& counted, int entries, const std::string& list) {
  if (!velmarot::bench::StraceWorks()) {
    std::printf("system calls: strace missing (or not allowed here)\n");
    return;
  }
  using velmarot::bench::CountSyscalls;
  using velmarot::bench::SyscallCount;
  const SyscallCount program = CountSyscalls(Program(counted), counted);
  const SyscallCount floor = CountSyscalls(Floor(counted), counted);
  const double n = entries;
  auto beyond = [](const SyscallCount& c) { return static_cast<double>(c.total - c.list_reads); };
  std::printf(
      "system calls per entry (%d unsized entries, strace): velmarot %.3f beyond list reads + "
      "%.3f list reads; floor %.3f + %.3f\n",
      entries, beyond(program) / n, static_cast<double>(program.list_reads) / n, beyond(floor) / n,
      static_cast<double>(floor.list_reads) / n);
  std::string calls;
  for (const auto& [name, count] : program.beyond_list_reads) {
    if (count * 100 < entries) continue;
    calls += " ";
    calls += name;
    calls += Format(" %.3f", static_cast<double>(count) / n);
  }
  std::printf("  velmarot per entry beyond list reads:%s\n",
              calls.empty() ? " no call as often as once per 100 entries" : calls.c_str());

  const SyscallCount program_writes = CountSyscalls(Program(list), list, {}, "!read");
  const SyscallCount floor_writes = CountSyscalls(Floor(list), list, {}, "!read");
  auto per_block = [](const SyscallCount& c, long count) {
    return c.tty_bytes == 0
               ? 0.0
               : static_cast<double>(count) * 32768.0 / static_cast<double>(c.tty_bytes);
  };
  // The writer hands on what it gathered once 16 KiB are there and never
  // blocks: a write the terminal takes only part of, or nothing of (EAGAIN),
  // tells it that the terminal lags, and it passes screens over, trying
  // again only after every 8th, until the terminal takes all. So whatever
  // the terminal's speed, a walk makes at most one write call per 8 screens
  // (a screen per entry here) besides the last screen's: 12.5 per 100
  // entries. How much a write carries, and so the calls per 32 KiB and how
  // many tries find the terminal full, is the pseudo-terminal's room at that
  // moment, which the reader's speed sets and not the writer: printed for
  // information beside the floor, which blocks in 32 KiB writes.
  auto taken = [](const SyscallCount& c) { return c.tty_writes - c.eagain; };
  auto per_write = [&](const SyscallCount& c) {
    return taken(c) == 0 ? 0.0 : static_cast<double>(c.tty_bytes) / static_cast<double>(taken(c));
  };
  Figure("write calls per 100 entries, the reader draining (200000 unsized entries)",
         static_cast<double>(program_writes.tty_writes) * 100.0 / kEntries, "<= 12.5",
         Format("floor %.2f", static_cast<double>(floor_writes.tty_writes) * 100.0 / kEntries));
  std::printf(
      "writes to the terminal, for information (200000 unsized entries): velmarot %.2f write "
      "calls per 32 KiB sent, %.0f bytes per write that took some, %ld of %ld writes found the "
      "terminal full (EAGAIN), %.0f KiB sent, %.2f calls other than reads per 32 KiB; floor %.2f "
      "write calls per 32 KiB, %.0f bytes per write, %.0f KiB sent\n",
      per_block(program_writes, program_writes.tty_writes), per_write(program_writes),
      program_writes.eagain, program_writes.tty_writes,
      static_cast<double>(program_writes.tty_bytes) / 1024.0,
      per_block(program_writes, program_writes.total),
      per_block(floor_writes, floor_writes.tty_writes), per_write(floor_writes),
      static_cast<double>(floor_writes.tty_bytes) / 1024.0);
}

// The walk as a user sees it: in xterm on a virtual X display (Xvfb), from
// xterm's start to its end, which comes once it has read and shown all the
// walk sent; beside it xterm running a command that sends nothing, for its
// own start and end. For information: an emulator's speed is not ours.
bool OnPath(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t SpawnWith(const Command& command, int keep_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, 3);
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Seconds from xterm's start to its end, or -1 when the command failed in
// it. The command's status comes through a file: xterm's own is not its.
double InXterm(const Command& command) {
  const std::string status_file = g_dir + "/xterm.status";
  std::remove(status_file.c_str());
  Command xterm = {"xterm",    "-geometry", "80x25", "-e", "sh", "-c", "\"$@\"; echo $? >\"$0\"",
                   status_file};
  xterm.insert(xterm.end(), command.begin(), command.end());
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = SpawnWith(xterm);
  if (pid < 0 || waitpid(pid, nullptr, 0) != pid) return -1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int status = -1;
  std::ifstream(status_file) >> status;
  std::remove(status_file.c_str());
  return status == 0 ? seconds : -1;
}

void AsSeen(const std::string& list) {
  if (!OnPath("xterm") || !OnPath("Xvfb")) {
    std::printf(
        "walk in xterm: skipped, xterm or Xvfb missing (Debian: apt-get install -y xterm xvfb)\n");
    return;
  }
  int display_pipe[2];
  if (pipe(display_pipe) != 0) return;
  const pid_t server =
      SpawnWith({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                display_pipe[1]);
  close(display_pipe[1]);
  char number[32] = {};
  std::size_t got = 0;
  for (ssize_t n = 1; n > 0 && got + 1 < sizeof number && std::strchr(number, '\n') == nullptr;
       got += static_cast<std::size_t>(n > 0 ? n : 0)) {
    n = read(display_pipe[0], number + got, sizeof number - 1 - got);
  }
  close(display_pipe[0]);
  if (server < 0 || got == 0) {
    std::printf("walk in xterm: skipped, Xvfb did not start\n");
    if (server > 0) waitpid(server, nullptr, 0);
    return;
  }
  const std::string display = ":" + std::string(number, std::strcspn(number, "\n"));
  setenv("DISPLAY", display.c_str(), 1);
  const std::string before = Reference();
  std::vector<double> program, empty, reference;
  bool failed = false;
  for (int round = 0; round < kXtermRounds && !failed; ++round) {
    empty.push_back(InXterm({"true"}));
    program.push_back(InXterm(Program(list)));
    if (!before.empty() && round == 0) {
      reference.push_back(InXterm({before, list, g_dir, "Sysop", "SERVER"}));
    }
    for (const std::vector<double>* times : {&empty, &program, &reference}) {
      failed = failed || (!times->empty() && times->back() < 0);
    }
  }
  unsetenv("DISPLAY");
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  if (failed) {
    std::printf(
        "walk in xterm: skipped, xterm or a walk in it failed (xterm alone %.2f, velmarot "
        "%.2f, full-redraw program %.2f s; -1: failed)\n",
        empty.back(), program.back(), reference.empty() ? 0.0 : reference.back());
    return;
  }
  std::printf(
      "walk in xterm under Xvfb, for information (200000 unsized entries, 80 x 25): velmarot "
      "%.2f s",
      Median(program));
  if (!reference.empty()) {
    std::printf(", the full-redraw program of before %.2f s (%.1fx velmarot's)", reference[0],
                reference[0] / Median(program));
  }
  std::printf("; xterm's own start and end %.2f s\n", Median(empty));
}

// One entry of 1,000 lines of varied length, longer than any window: what
// goes to the terminal, every line of it scrolling by into the scrollback,
// against what `cat` of its lines sends.
void LongEntry() {
  const std::string list = g_dir + "/long.lst";
  {
    std::ofstream out(list, std::ios::binary);
    for (int i = 1; i <= 1000; ++i) {
      out << "Zeile " << i << ": " << std::string(static_cast<std::size_t>(i * 37 % 61), 'x')
          << "\r\n";
    }
  }
  const PtyRun program = RunOnPty(Program(list));
  const PtyRun cat = RunOnPty(Cat(list), Raw());
  Figure("bytes to the terminal / cat of its lines (one entry of 1000 lines)",
         static_cast<double>(program.bytes) / static_cast<double>(cat.bytes), "<= 1.1",
         Format("velmarot %.0f, cat %.0f bytes", static_cast<double>(program.bytes),
                static_cast<double>(cat.bytes)));
  std::remove(list.c_str());
}

void StartAndSize(const std::string& small, const std::string& list) {
  // The program creates Req.MSG before its first screen, as it must; an old
  // one it has to empty, which costs the file system (ext4: about 0.2 ms)
  // more than creating it. The figure is for a first run, the other beside it.
  const std::string message = g_dir + "/Req.MSG";
  std::vector<double> program, emptying, cat;
  for (int round = 0; round < kStartRounds; ++round) {
    cat.push_back(RunOnPty(Cat(small), Raw()).first_byte_seconds);
    std::remove(message.c_str());
    program.push_back(RunOnPty(Program(small)).first_byte_seconds);
    emptying.push_back(RunOnPty(Program(small)).first_byte_seconds);
  }
  Figure("start to first byte / cat (Req.MSG new)", Median(program) / Median(cat), "<= 1.10",
         Format("cat %.3f ms, velmarot %.3f ms; emptying an old Req.MSG: %.3f ms",
                Median(cat) * 1e3, Median(program) * 1e3, Median(emptying) * 1e3));
  std::vector<long> program_rss, cat_rss;
  for (int round = 0; round < kSizeRounds; ++round) {
    cat_rss.push_back(RunSized(Cat(list), Raw()).rss_kib);
    program_rss.push_back(RunSized(Program(list)).rss_kib);
  }
  Figure("peak RSS / cat (200000 unsized entries)", MedianOf(program_rss) / MedianOf(cat_rss),
         "<= 1.0",
         Format("cat %.0f KiB, velmarot %.0f KiB", MedianOf(cat_rss), MedianOf(program_rss)));
}

// The least of the rounds' times, each the mean of `repeats` runs.
struct Least {
  double program = 1e9;
  double floor = 1e9;
  void Take(const std::string& list, int repeats) {
    double p = 0, f = 0;
    for (int repeat = 0; repeat < repeats; ++repeat) {
      f += RunOnPty(Floor(list)).seconds;
      p += RunOnPty(Program(list)).seconds;
    }
    program = std::min(program, p / repeats);
    floor = std::min(floor, f / repeats);
  }
};

void Growth() {
  std::array<std::string, kGrowth.size()> lists;
  for (std::size_t i = 0; i < kGrowth.size(); ++i) {
    lists[i] = g_dir + "/growth" + std::to_string(i) + ".lst";
    velmarot::bench::WriteOfferList(lists[i], kGrowth[i], false);
  }
  const std::string empty = g_dir + "/empty.lst";
  velmarot::bench::WriteOfferList(empty, 0, false);
  std::array<Least, kGrowth.size()> least;
  Least start;
  for (int round = 0; round < kGrowthRounds; ++round) {
    start.Take(empty, kEmptyRepeats);
    for (std::size_t i = 0; i < kGrowth.size(); ++i) least[i].Take(lists[i], kGrowthRepeats[i]);
  }
  std::array<double, kGrowth.size()> program_per{}, floor_per{}, ratio{}, rss{};
  for (std::size_t i = 0; i < kGrowth.size(); ++i) {
    program_per[i] = (least[i].program - start.program) / kGrowth[i] * 1e6;
    floor_per[i] = (least[i].floor - start.floor) / kGrowth[i] * 1e6;
    ratio[i] = program_per[i] / floor_per[i];
    // Peak sizes in runs of their own: rss_launch adds a process to the run.
    // The least of the rounds: a run's peak only ever grows by pages it
    // happened to touch (a terminal that fell behind at another moment), so
    // the least is the size the list itself asks for.
    long least_size = 0;
    for (int round = 0; round < kSizeRounds; ++round) {
      const long size = RunSized(Program(lists[i])).rss_kib;
      if (round == 0 || size < least_size) least_size = size;
    }
    rss[i] = static_cast<double>(least_size);
    std::remove(lists[i].c_str());
  }
  std::remove(empty.c_str());
  // How much a longer list costs more than a shorter one: the largest
  // quotient of a value at a larger size over one at a smaller size. A
  // longer walk may well cost less per entry (more screens are passed over
  // behind a reader that keeps up less), which is no growth.
  auto growth = [](const auto& values) {
    double most = 1.0;
    for (std::size_t larger = 1; larger < values.size(); ++larger) {
      for (std::size_t smaller = 0; smaller < larger; ++smaller) {
        most = std::max(most, values[larger] / values[smaller]);
      }
    }
    return most;
  };
  // The program's growth shows against the floor's, each without its start.
  Figure("walk / floor per entry, growth from 10k to 100k and 1M entries", growth(ratio), "<= 1.15",
         Format("walk / floor %.2f, %.2f, %.2f", ratio[0], ratio[1], ratio[2]) +
             Format("; per entry velmarot %.2f, %.2f, %.2f us", program_per[0], program_per[1],
                    program_per[2]) +
             Format(" (floor %.2f, %.2f, %.2f us)", floor_per[0], floor_per[1], floor_per[2]));
  Figure("peak RSS, growth from 10k to 100k and 1M entries", growth(rss), "<= 1.05",
         Format("velmarot %.0f, %.0f, %.0f KiB", rss[0], rss[1], rss[2]));
}

// The libraries the program needs beyond the C library.
void Libraries() {
  const std::string needed = LibrariesNeeded(VELMAROT_PROGRAM);
  int beyond_libc = 0;
  for (std::size_t at = 0; at < needed.size();) {
    std::size_t end = needed.find(' ', at);
    if (end == std::string::npos) end = needed.size();
    const std::string name = needed.substr(at, end - at);
    if (name != "libc.so.6" && !name.starts_with("ld-linux")) ++beyond_libc;
    at = end + 1;
  }
  std::printf("libraries needed beyond libc: %d (target 0); NEEDED: %s\n", beyond_libc,
              needed.c_str());
}

}  // namespace

// With names of parts (walks parsed slow link xterm syscalls start long
// growth libraries), only those run.
int main(int argc, char** argv) {
  // Each figure as it comes: the walks take minutes.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  char dir_template[] = "/tmp/console_bench.XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 2;
  g_dir = dir;
  const std::string list = g_dir + "/offers.lst";
  const std::string separators = g_dir + "/separators.lst";
  const std::string small = g_dir + "/small.lst";
  const std::string counted = g_dir + "/counted.lst";
  constexpr int kCounted = 100000;
  velmarot::bench::WriteOfferList(list, kEntries, false);
  velmarot::bench::WriteSeparatorList(separators, kEntries);
  velmarot::bench::WriteOfferList(small, 50, false);
  velmarot::bench::WriteOfferList(counted, kCounted, false);

  const std::vector<std::string> chosen(argv + 1, argv + argc);
  auto runs = [&](const char* part) {
    return chosen.empty() || std::find(chosen.begin(), chosen.end(), part) != chosen.end();
  };
  if (runs("walks")) Walks(list, separators);
  if (runs("parsed")) Parsed(list);
  if (runs("slow")) SlowTerminal();
  if (runs("link")) SlowLink();
  if (runs("xterm")) AsSeen(list);
  if (runs("syscalls")) Syscalls(counted, kCounted, list);
  if (runs("start")) StartAndSize(small, list);
  if (runs("long")) LongEntry();
  if (runs("growth")) Growth();
  if (runs("libraries")) Libraries();
  for (const std::string& path : {list, separators, small, counted, g_dir + "/Req.MSG", g_stream}) {
    std::remove(path.c_str());
  }
  rmdir(dir);
  return 0;
}
