// SPDX-License-Identifier: MIT
#include "pty_run.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

#include "proc_state.h"
#include "pty_spawn.h"
#include "screen_reader.h"

namespace velmarot::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The reader and the command each on a processor of its own, the same two
// for every run (the first two this process may use), so that runs differ in
// what they run and not in where the scheduler happens to put the two.
struct Processors {
  int reader = -1;
  int command = -1;
};
Processors PickProcessors() {
  static const Processors picked = [] {
    Processors p;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return p;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &allowed)) continue;
      if (p.reader < 0) {
        p.reader = cpu;
      } else {
        p.command = cpu;
        break;
      }
    }
    if (p.command < 0) p.reader = -1;  // one processor: nothing to choose
    return p;
  }();
  return picked;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

PtyRun RunOnPty(const std::vector<std::string>& args, const PtyOptions& options, bool may_fail) {
  pty::ChildSetup setup;
  setup.argv = args;
  setup.search_path = true;
  setup.input = pty::Stream::kNull;
  setup.output = pty::Stream::kTerminal;
  setup.error = pty::Stream::kTerminal;
  setup.reset_signals = false;
  setup.core_dumps = true;
  setup.close_other_descriptors = false;
  int master = -1;
  pid_t pid = -1;
  Clock::time_point start;
  try {
    const pty::Pty terminal = pty::OpenPty(25, 80);
    master = terminal.master;
    // The slave is held until the child has its own, so that the raw
    // settings stay.
    if (options.raw) {
      termios raw = {};
      tcgetattr(terminal.slave, &raw);
      cfmakeraw(&raw);
      tcsetattr(terminal.slave, TCSANOW, &raw);
    }
    const Processors processors = PickProcessors();
    pty::BindToProcessor(processors.reader);
    setup.processor = processors.command;
    start = Clock::now();
    pid = pty::Spawn(terminal, setup).pid;
    close(terminal.slave);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::exit(2);
  }
  const std::string& keys = options.keys;
  const std::string& prompt = options.prompt;
  const bool prompted = !prompt.empty();
  // Keys typed before the command has made the terminal raw would be
  // echoed; wait for its first output.
  bool raw = keys.empty();
  std::size_t typed = 0;
  std::size_t prompts_seen = 0;
  Clock::time_point key_written;
  Clock::time_point prompt_seen;
  bool awaiting_prompt = false;
  bool wrote_since_key = false;
  static char buffer[1 << 16];
  PtyRun run;
  const std::unique_ptr<harness::ScreenReader> screen =
      options.parse ? std::make_unique<harness::ScreenReader>(25, 80, harness::ScrollOff::kDropped)
                    : nullptr;
  long allowed_taken = 0;  // with bytes_per_ms: what the reader took so far
  // As a terminal does, the reader answers a device-attributes question
  // (ESC [ c) once it has read it, however the reads split it.
  int question = 0;  // bytes of it read so far
  const auto answer_questions = [&](const char* bytes, std::size_t count) {
    static constexpr char kQuestion[] = "\x1b[c";
    static constexpr char kAnswer[] = "\x1b[?1;2c";
    for (std::size_t i = 0; i < count; ++i) {
      question = bytes[i] == kQuestion[question] ? question + 1 : bytes[i] == '\x1b' ? 1 : 0;
      if (question == 3) {
        question = 0;
        if (write(master, kAnswer, sizeof kAnswer - 1) < 0) std::exit(2);
      }
    }
  };
  for (;;) {
    bool may_type = raw && typed < keys.size() && (!prompted || typed < prompts_seen);
    int timeout_ms = -1;
    if (may_type && options.key_delay_ms > 0) {
      const double left_ms = options.key_delay_ms - SecondsSince(prompt_seen) * 1e3;
      if (left_ms > 0) {
        may_type = false;
        timeout_ms = static_cast<int>(std::ceil(left_ms));
      }
    }
    std::size_t room = sizeof buffer;
    if (options.bytes_per_ms > 0 && !run.gave_up) {
      const long allowed =
          static_cast<long>(SecondsSince(start) * 1e3 * options.bytes_per_ms) - allowed_taken;
      room = allowed <= 0 ? 0 : std::min(sizeof buffer, static_cast<std::size_t>(allowed));
    }
    // Looking for a prompt: the command is watched while nothing is to read.
    const bool watching = prompted && wrote_since_key;
    if (watching || room == 0) timeout_ms = room == 0 ? 1 : 0;
    if (options.give_up_seconds > 0 && !run.gave_up) {
      const double left_ms = (options.give_up_seconds - SecondsSince(start)) * 1e3;
      if (left_ms <= 0) {
        // The command's own group, as Spawn makes it the terminal's session.
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        run.gave_up = true;
        room = sizeof buffer;  // drain what is left, at any pace
      } else if (timeout_ms < 0 || timeout_ms > left_ms) {
        timeout_ms = static_cast<int>(std::ceil(left_ms));
      }
    }
    pollfd fds = {master, static_cast<short>(room > 0 ? POLLIN : 0), 0};
    if (may_type) fds.events |= POLLOUT;
    const int ready = poll(&fds, 1, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::exit(2);
    }
    if (ready == 0 && watching && room > 0 && harness::SomeReadsATerminal(pid)) {
      wrote_since_key = false;
      ++prompts_seen;
      prompt_seen = Clock::now();
      if (run.first_prompt_seconds < 0) run.first_prompt_seconds = SecondsSince(start);
      run.prompt_bytes.push_back(run.bytes);
      if (awaiting_prompt) {
        run.key_to_prompt_seconds.push_back(SecondsSince(key_written));
        awaiting_prompt = false;
      }
      continue;
    }
    if ((fds.revents & POLLOUT) != 0 && may_type) {
      const std::size_t count = prompted ? 1 : keys.size() - typed;
      const ssize_t n = write(master, keys.data() + typed, count);
      if (n > 0) {
        typed += static_cast<std::size_t>(n);
        if (prompted) {
          key_written = Clock::now();
          awaiting_prompt = true;
          wrote_since_key = false;
        }
      }
    }
    if ((fds.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = read(master, buffer, room);
      if (n > 0) {
        if (run.bytes == 0) run.first_byte_seconds = SecondsSince(start);
        run.bytes += n;
        allowed_taken += n;
        raw = true;
        wrote_since_key = true;
        if (screen) screen->Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        answer_questions(buffer, static_cast<std::size_t>(n));
        if (options.capture) run.output.append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        continue;
      } else {
        break;  // EIO: every slave descriptor is closed
      }
    }
  }
  waitpid(pid, &run.status, 0);
  run.seconds = SecondsSince(start);
  close(master);
  if (!may_fail && !run.gave_up && (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0)) {
    std::fprintf(stderr, "%s ended with status %d\n", args[0].c_str(), run.status);
    std::exit(1);
  }
  return run;
}

double Median(std::vector<double> values) { return Quantile(std::move(values), 0.5); }

double Quantile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank =
      static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  return values[rank == 0 ? 0 : rank - 1];
}

}  // namespace velmarot::bench
