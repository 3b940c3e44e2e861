#include "dialogue/program_driver.h"

#include "dialogue/error_places.h"
#include "dialogue/message_file.h"
#include "dialogue/order_prompt.h"
#include "services/console/console.h"
#include "services/files/program_end.h"

namespace velmarot {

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
