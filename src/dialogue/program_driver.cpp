#include "dialogue/program_driver.h"

#include "dialogue/message_file.h"
#include "dialogue/order_prompt.h"
#include "dialogue/program_arguments.h"
#include "services/console.h"
#include "services/program_end.h"

namespace velmarot {

void StartUp(ProgramState& state) {
  SetForeground(11);
  SetBackground(0);
  const LineText ListPath = ProgramArgument(1);
  OpenRead(state.ListFile, ListPath, place::kOpenList);
  const LineText MessageDir = ProgramArgument(2);
  OpenWrite(state.MessageFile, MessagePath(MessageDir), place::kCreateMessage);
  WriteMessageHeader(state.MessageFile, ProgramArgument(3), ProgramArgument(4));
}

void ShutDown(ProgramState& state) {
  CloseFile(state.ListFile, place::kCloseList);
  CloseFile(state.MessageFile, place::kCloseMessage);
  SetForeground(7);
  SetBackground(0);
}

void RunProgram(int argc, const char* const* argv) {
  SetCommandLine(argc, argv);
  StartFileLayer();
  StartConsole();
  // Lives until the process ends, whichever road it takes.
  static ProgramState state;
  StartUp(state);
  OrderLoop(state);
  ShutDown(state);
  EndProgram(0);
}

}  // namespace velmarot
