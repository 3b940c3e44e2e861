// Runs a command on a fresh 80 x 25 pseudo-terminal as its controlling
// terminal and drains the terminal as fast as it can, as an emulator that
// keeps up would; keys can be typed ahead while it runs.
#pragma once

#include <string>
#include <vector>

namespace velmarot::bench {

struct PtyRun {
  double seconds = 0;
  long bytes = 0;  // what came through the terminal
};

// Runs `args` (argv[0] looked up in PATH), types `keys` as fast as the
// terminal takes them, and returns once the command has ended. Exits the
// benchmark when the command fails.
PtyRun RunOnPty(const std::vector<std::string>& args, const std::string& keys = "");

double Median(std::vector<double> values);

}  // namespace velmarot::bench
