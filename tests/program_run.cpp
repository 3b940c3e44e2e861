// SPDX-License-Identifier: MIT
#include "program_run.h"

#include <termios.h>
#include <unistd.h>

namespace velmarot::testing {

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\r\n";
  return all;
}

const char* ProgramPath() { return VELMAROT_PROGRAM; }

std::string TrimmedScreen(const TerminalSession& session) {
  std::string screen = session.Screen();
  while (!screen.empty() && screen.back() == '\n') screen.pop_back();
  return screen;
}

RunResult RunOnList(const ScratchDir& dir, std::string_view list, std::string_view keys,
                    const RunOptions& options) {
  if (!options.no_list) dir.Write("offers.lst", list);
  SessionOptions session_options;
  session_options.argv = options.argv;
  if (session_options.argv.empty()) {
    session_options.argv = {ProgramPath(), dir.Path("offers.lst"), dir.path(), "Sysop", "SRV"};
  }
  session_options.directory = dir.path();
  session_options.rows = options.rows;
  session_options.columns = options.columns;
  session_options.controlling_terminal = options.controlling_terminal;
  TerminalSession session(session_options);
  RunResult result;
  // Keys typed before the program has taken the terminal would be echoed
  // and held for a line end by the line discipline.
  if (!keys.empty()) {
    if (session.WaitFor([&] { return (session.Settings().c_lflag & ICANON) == 0; })) {
      session.Type(keys);
    }
  }
  result.finished = session.WaitForExit();
  result.exit_code = session.ExitCode();
  result.screen = TrimmedScreen(session);
  result.cursor_row = session.CursorRow();
  result.cursor_column = session.CursorColumn();
  result.message = dir.Read("Req.MSG");
  result.output = session.Output();
  return result;
}

}  // namespace velmarot::testing
