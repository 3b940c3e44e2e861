// SPDX-License-Identifier: MIT
#include "session_case.h"

#include <csignal>
#include <cstdlib>

namespace velmarot::sessionfuzz {
namespace {

// Turns roads and signals into their names and back. The road functions share this table: a name's
// index here is its Road value and its bit in a set of roads, so a new entry needs the same place
// in both. RoadList writes what ParseRoads reads, in table order whatever order the names were
// given in. SignalFromName finds ordinary signals by asking SignalName about one number after
// another, so a signal added to that table reads back too.
const char* const kRoadNames[kRoadCount] = {
    "stream",         "message-fifo", "start-signals", "full-stdout", "stall",         "stops",
    "second-signal",  "stty",         "background",    "typed-list",  "closed-stream", "tostop",
    "quick-continue", "refused-fork", "xoff",          "other-writer"};

}  // namespace

const char* RoadName(Road road) { return kRoadNames[static_cast<int>(road)]; }

bool ParseRoads(std::string_view names, unsigned* roads) {
  *roads = 0;
  if (names == "none") return true;
  if (names == "all") {
    *roads = (1U << kRoadCount) - 1;
    return true;
  }
  // An empty text takes no road, and one trailing comma passes because nothing is left after it;
  // an empty name elsewhere fails. "stream,typed-list" sets bits 0 and 9, which is 0x201.
  while (!names.empty()) {
    const std::size_t comma = names.find(',');
    const std::string_view name = names.substr(0, comma);
    bool known = false;
    for (int r = 0; r < kRoadCount; ++r) {
      if (name == kRoadNames[r]) {
        *roads |= 1U << r;
        known = true;
      }
    }
    // The bits of names read before the unknown one stay set, so the result means nothing after
    // false.
    if (!known) return false;
    names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
  }
  return true;
}

std::string RoadList(unsigned roads) {
  std::string out;
  for (int r = 0; r < kRoadCount; ++r) {
    if ((roads >> r & 1U) == 0) continue;
    if (!out.empty()) out += ",";
    out += kRoadNames[r];
  }
  return out.empty() ? "none" : out;
}

std::string SignalName(int signal_number) {
  struct Named {
    int number;
    const char* name;
  };
  static const Named kNames[] = {
      {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"},
      {SIGILL, "SIGILL"},       {SIGTRAP, "SIGTRAP"},     {SIGABRT, "SIGABRT"},
      {SIGBUS, "SIGBUS"},       {SIGFPE, "SIGFPE"},       {SIGKILL, "SIGKILL"},
      {SIGUSR1, "SIGUSR1"},     {SIGSEGV, "SIGSEGV"},     {SIGUSR2, "SIGUSR2"},
      {SIGPIPE, "SIGPIPE"},     {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"},
      {SIGSTKFLT, "SIGSTKFLT"}, {SIGCHLD, "SIGCHLD"},     {SIGCONT, "SIGCONT"},
      {SIGSTOP, "SIGSTOP"},     {SIGTSTP, "SIGTSTP"},     {SIGTTIN, "SIGTTIN"},
      {SIGTTOU, "SIGTTOU"},     {SIGURG, "SIGURG"},       {SIGXCPU, "SIGXCPU"},
      {SIGXFSZ, "SIGXFSZ"},     {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
      {SIGWINCH, "SIGWINCH"},   {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},
      {SIGSYS, "SIGSYS"}};
  for (const Named& n : kNames) {
    if (n.number == signal_number) return n.name;
  }
  // These limits need not be compile-time constants, so the range is computed rather than listed;
  // SIGRTMIN itself becomes "SIGRTMIN+0".
  if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX) {
    return "SIGRTMIN+" + std::to_string(signal_number - SIGRTMIN);
  }
  return "signal " + std::to_string(signal_number);
}

int SignalFromName(std::string_view name) {
  if (name.substr(0, 9) == "SIGRTMIN+") {
    const int n = std::atoi(std::string(name.substr(9)).c_str());
    // An offset beyond SIGRTMAX gives 0, which is no signal's number.
    return SIGRTMIN + n <= SIGRTMAX ? SIGRTMIN + n : 0;
  }
  for (int s = 1; s < SIGRTMIN; ++s) {
    if (SignalName(s) == name) return s;
  }
  return 0;
}

}  // namespace velmarot::sessionfuzz
