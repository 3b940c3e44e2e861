// SPDX-License-Identifier: MIT
#include "dialogue/program_driver.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "dialogue/message_file.h"
#include "dialogue/order_prompt.h"
#include "services/console/console.h"
#include "services/files/write_file_registry.h"
#include "services/process/error_places.h"
#include "services/process/process_start.h"
#include "services/process/program_end.h"

namespace velmarot {
namespace {

constexpr std::string_view kUsage =
    "Usage: velmarot [LIST [DIR [RECIPIENT [SERVER]]]]\n"
    "  or:  velmarot OPTION\n"
    "Shows the offer list LIST entry by entry on the terminal and writes the\n"
    "request lines of the entries ordered into DIR/Req.MSG, under a header that\n"
    "names RECIPIENT and SERVER. Keys: J orders the entry on offer, Q ends, any\n"
    "other key passes it; Ctrl+\\ breaks off. With no arguments the list is read\n"
    "from the standard input.\n"
    "\n"
    "An OPTION acts only as the one argument; a list named --help is given as\n"
    "./--help.\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Report bugs to: " VELMAROT_BUG_ADDRESS
    "\n"
    "velmarot home page: <" VELMAROT_HOMEPAGE ">\n";

constexpr std::string_view kVersion =
    "velmarot " VELMAROT_VERSION
    "\n"
    "Copyright (C) " VELMAROT_COPYRIGHT
    "\n"
    "License MIT: the terms come with the source (LICENSE) and the package.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Before the file layer or the console exists: nothing is opened, created or
// drawn. A text that cannot be written in full ends with 1, never with 0.
[[noreturn]] void PrintAndExit(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = write(STDOUT_FILENO, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) std::_Exit(1);
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  std::_Exit(0);
}

}  // namespace

void StartUp(ProgramState& state, const CommandLine& command_line) {
  SetForeground(11);
  SetBackground(0);
  const LineText ListPath = ProgramArgument(command_line, 1);
  OpenRead(state.ListFile, ListPath, place::kOpenList);
  const LineText MessageDir = ProgramArgument(command_line, 2);
  OpenWrite(state.MessageFile, MessagePath(MessageDir), place::kCreateMessage);
  WriteMessageHeader(state.MessageFile, ProgramArgument(command_line, 3),
                     ProgramArgument(command_line, 4));
}

void ShutDown(ProgramState& state) {
  CloseFile(state.ListFile, place::kCloseList);
  CloseFile(state.MessageFile, place::kCloseMessage);
  SetForeground(7);
  SetBackground(0);
}

void RunProgram(const CommandLine& command_line) {
  switch (RequestOf(command_line)) {
    case ProgramRequest::kHelp:
      PrintAndExit(kUsage);
    case ProgramRequest::kVersion:
      PrintAndExit(kVersion);
    case ProgramRequest::kRun:
      break;
  }
  StartProcess();
  StartFileLayer();
  StartConsole();
  // Static, not on the stack: the end sequence hands on the message file's
  // buffer after the process left this frame by any road (a run error, the
  // break, a signal), and the state is the program's for its whole run.
  static ProgramState state;
  StartUp(state, command_line);
  OrderLoop(state);
  ShutDown(state);
  EndProgram(0);
}

}  // namespace velmarot
