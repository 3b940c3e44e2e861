// SPDX-License-Identifier: MIT
// One fuzzed session, complete enough to run again exactly: the window, the
// terminal settings the program starts with, the list's bytes and the timed
// actions (keys, signals, resizes, stops, a hangup). It is made from a seed
// and kept as a small text file that names every byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarot::sessionfuzz {

// The settings put on the terminal before the program starts; everything
// else stays as a new pseudo-terminal has it.
struct StartSettings {
  bool echo = true;
  bool canonical = true;          // ICANON
  bool flow_control = true;       // IXON
  bool output_processing = true;  // OPOST
  std::uint8_t erase = 0x7F;      // VERASE
  std::uint8_t interrupt = 0x03;  // VINTR
};

enum class ActionKind {
  kKey,     // `bytes` typed as one write
  kBreak,   // the break key, Ctrl+\, typed while the program holds the terminal
  kSignal,  // `signal` sent with kill
  kStop,    // `signal` (a stop signal) sent, and SIGCONT once the program stopped
  kResize,  // the window becomes `rows` x `columns` (SIGWINCH)
  kHangup,  // the terminal's master side is closed
};

struct Action {
  int delay_ms = 0;  // waited before the action
  ActionKind kind = ActionKind::kKey;
  std::string bytes;
  int signal = 0;
  int rows = 0;
  int columns = 0;
};

struct SessionCase {
  std::uint64_t seed = 0;
  int rows = 25;
  int columns = 80;
  StartSettings settings;
  std::string list;
  std::vector<Action> actions;
};

// A random session; the same seed gives the same session.
SessionCase GenerateCase(std::uint64_t seed);

// The text form: one field or action a line, bytes in hexadecimal, '#' lines
// are comments. `comments` (any lines) are written after a "# " each.
std::string FormatCase(const SessionCase& session, std::string_view comments = {});
// Reads what FormatCase wrote; nullopt (and `error` set) for anything else.
std::optional<SessionCase> ParseCase(std::string_view text, std::string* error);

// "SIGUSR1", "SIGRTMIN+3" ("signal N" for a number without a name); and
// back, 0 for a name it does not know.
std::string SignalName(int signal_number);
int SignalFromName(std::string_view name);

}  // namespace velmarot::sessionfuzz
