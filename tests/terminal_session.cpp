// SPDX-License-Identifier: MIT
#include "terminal_session.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace velmarot::testing {
namespace {

// Translates a test's session options into the harness's options and starts the program with them
// through the base class constructor. The options are taken by value and their strings and vectors
// moved onward, so each is read only once.
harness::PtySessionOptions HarnessOptions(SessionOptions options) {
  harness::PtySessionOptions out;
  out.rows = options.rows;
  out.columns = options.columns;
  out.screen_before = std::move(options.screen_before);
  out.output_stopped = options.output_stopped;
  pty::ChildSetup& setup = out.child;
  setup.argv = std::move(options.argv);
  setup.directory = std::move(options.directory);
  setup.controlling_terminal = options.controlling_terminal;
  const bool input_terminal =
      options.input == SessionOptions::Input::kTerminal && options.controlling_terminal;
  setup.input = input_terminal ? pty::Stream::kTerminal : pty::Stream::kNull;
  // Runs after the input choice, so a listed 0 replaces the terminal or null stream picked above.
  for (const int fd : options.closed_streams) {
    (fd == 0 ? setup.input : fd == 1 ? setup.output : setup.error) = pty::Stream::kClosed;
  }
  setup.blocked_signals = std::move(options.blocked_signals);
  setup.ignored_signals = std::move(options.ignored_signals);
  // Appended after the move above, which would otherwise overwrite it.
  if (options.ignore_hangup) setup.ignored_signals.push_back(SIGHUP);
  return out;
}

}  // namespace

TerminalSession::TerminalSession(SessionOptions options)
    : harness::PtySession(HarnessOptions(std::move(options))) {}

void TerminalSession::ChangeSettings(const termios& settings) {
  // The qualified name reaches the base method; unqualified, this would call itself without end.
  if (!PtySession::ChangeSettings(settings)) {
    throw std::runtime_error(std::string("tcsetattr: ") + std::strerror(errno));
  }
}

}  // namespace velmarot::testing
