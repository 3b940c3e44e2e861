// SPDX-License-Identifier: MIT
// Runs a command on a fresh 80 x 25 pseudo-terminal as its controlling
// terminal and drains the terminal as fast as it can, as an emulator that
// keeps up would, answering a device-attributes question once it has read it;
// keys can be typed ahead, or one at a time after each prompt.
// The reader and the command run on two fixed processors of their own.
#pragma once

#include <string>
#include <vector>

namespace velmarot::bench {

struct PtyOptions {
  // Typed as fast as the terminal takes them once the command's first output
  // has come (so after it made the terminal raw), unless `prompt` is set.
  std::string keys;
  // When set, keys[i] is typed only once the prompt has come i + 1 times, and
  // the time from each key to the next prompt is taken. A prompt has come
  // when the command, having written since the last key, waits in a read of
  // its terminal and all it wrote has been read: a command that sends only
  // what changed need not send the prompt's text again.
  std::string prompt;
  // With `prompt`: how long to wait after a prompt before its key is typed,
  // so that a slowed command (under strace) is surely waiting for it.
  int key_delay_ms = 0;
  // The slave made raw (cfmakeraw) before the command starts, for commands
  // that leave the terminal as they find it.
  bool raw = false;
  // Every byte that came through the terminal is kept.
  bool capture = false;
  // The reader takes at most this many bytes a millisecond, as a slow link
  // or emulator would; 0: as fast as it can.
  int bytes_per_ms = 0;
  // Every byte is parsed into an 80 x 25 screen (libvterm), as an emulator
  // that keeps up would.
  bool parse = false;
  // When above 0: a command still running this long after its start is
  // killed (its process group), and the run says so.
  double give_up_seconds = 0;
};

struct PtyRun {
  double seconds = 0;              // from before the fork to the command's end
  double first_byte_seconds = -1;  // from before the fork to its first byte; -1: none came
  long bytes = 0;                  // what came through the terminal
  std::string output;              // those bytes, when captured
  std::vector<double> key_to_prompt_seconds;
  double first_prompt_seconds = -1;  // from before the fork to the first prompt; -1: none
  std::vector<long> prompt_bytes;    // the bytes that had come at each prompt
  bool gave_up = false;              // killed after give_up_seconds
  int status = 0;                    // the wait status
};

// Runs `args` (argv[0] looked up in PATH) and returns once the command has
// ended. Exits the benchmark when the command fails, unless `may_fail` or
// the run was given up.
PtyRun RunOnPty(const std::vector<std::string>& args, const PtyOptions& options = {},
                bool may_fail = false);

double Median(std::vector<double> values);
// The value below which `fraction` of the values lie (nearest rank).
double Quantile(std::vector<double> values, double fraction);

}  // namespace velmarot::bench
