// SPDX-License-Identifier: MIT
// One fuzzed session, complete enough to run again exactly: the window, the
// terminal settings the program starts with, the list's bytes and the timed
// actions (keys, signals, resizes, stops, a hangup), and the names of its
// roads and signals. It is made from a seed (case_generator.h) and kept as
// a small text file that names every byte (case_text.h).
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
  // The terminal takes no output for `duration_ms` (0: for good), with
  // `bytes` typed ahead at its start and the next action taken inside it.
  kStall,
  // `signal` stops the program; while it is stopped the terminal's erase
  // character becomes `erase` and flow control is turned over (as stty
  // would), then SIGCONT.
  kStty,
  // After an ending action: `signal` while the end runs.
  kSecond,
};

struct Action {
  int delay_ms = 0;  // waited before the action
  ActionKind kind = ActionKind::kKey;
  std::string bytes;
  int signal = 0;
  int rows = 0;
  int columns = 0;
  int duration_ms = 0;
  std::uint8_t erase = 0;
};

// The roads a session can take besides a list file on a terminal that
// reads everything at once. Each is named for the command line.
enum class Road {
  kStream,         // the list from a FIFO or pipe, written in chunks, some stalling for good
  kMessageFifo,    // Req.MSG a FIFO, read slowly or not at all after a while
  kStartSignals,   // signals ignored (SIGHUP among them) and blocked at the start
  kFullStdout,     // the standard output a pipe that is full
  kStall,          // the terminal stops taking output, stops and breaks inside
  kStops,          // stops and SIGCONT at every phase, the end included
  kSecondSignal,   // a second signal while the end runs
  kStty,           // settings changed while stopped
  kBackground,     // stopped at its first key read as a background job, then fg
  kTypedList,      // no list file: the list typed on the terminal, with erase and kill
  kClosedStream,   // the standard input or output closed at the start
  kTostop,         // started as a real background job on a terminal with tostop, then fg
  kQuickContinue,  // each stop followed by SIGCONT within microseconds, not once stopped
  kRefusedFork,    // every fork refused and every sync unanswered: the end syncs nothing
  kXoff,           // the terminal's stalls are output stopped with tcflow, not a reader gone quiet
  kOtherWriter,    // another program writes to the terminal in a stall, behind the program's output
};
inline constexpr int kRoadCount = 16;
// "stream", "message-fifo", ...; in the order of Road.
const char* RoadName(Road road);
// A comma-separated list of names ("all" for every road, "none" for none)
// as a set of bits; false for a name it does not know.
bool ParseRoads(std::string_view names, unsigned* roads);
std::string RoadList(unsigned roads);

struct Chunk {
  int delay_ms = 0;
  std::size_t bytes = 0;
};

// How the program is started and what it is given besides the list.
struct Surroundings {
  unsigned roads = 0;          // the roads this session takes, bit 1 << Road
  bool list_pipe = false;      // the stream is a pipe rather than a FIFO
  std::vector<Chunk> chunks;   // the stream's writes; what they leave out never comes
  bool list_stalls = false;    // the stream stays open after its last chunk
  int message_stall_ms = -1;   // Req.MSG's FIFO is no longer read after this (-1: always read)
  bool message_small = false;  // ... and holds one page
  std::vector<int> ignored;    // signals ignored at the start
  std::vector<int> blocked;    // signals blocked at the start
  // The typed list: each line as typed, edits and all, ended by CR; the
  // list ends with Ctrl+D. An ending action comes after `typed_end_after`
  // lines when the actions end with one.
  std::vector<std::string> typed_lines;
  int typed_end_after = -1;
  int closed_stream = -1;  // the standard descriptor closed at the start, -1: none
};

// The byte whose value is `value` (0 to 255).
inline char Byte(int value) { return static_cast<char>(static_cast<unsigned char>(value)); }

inline bool Takes(unsigned roads, Road road) { return (roads >> static_cast<int>(road) & 1U) != 0; }

struct SessionCase {
  std::uint64_t seed = 0;
  int rows = 25;
  int columns = 80;
  StartSettings settings;
  std::string list;
  std::vector<Action> actions;
  Surroundings around;
};

// "SIGUSR1", "SIGRTMIN+3" ("signal N" for a number without a name); and
// back, 0 for a name it does not know.
std::string SignalName(int signal_number);
int SignalFromName(std::string_view name);

}  // namespace velmarot::sessionfuzz
