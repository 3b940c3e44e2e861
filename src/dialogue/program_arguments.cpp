#include "dialogue/program_arguments.h"

namespace velmarot {
namespace {

int g_argc = 0;
const char* const* g_argv = nullptr;

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

LineText ArgumentOf(int argc, const char* const* argv, int n) {
  LineText argument;
  int run = 0;
  for (int i = 1; i < argc; ++i) {
    // The boundary between two handed-over pieces is a blank.
    bool in_run = false;
    for (const char* p = argv[i]; *p != '\0'; ++p) {
      if (IsSeparator(*p)) {
        in_run = false;
        continue;
      }
      if (!in_run) {
        in_run = true;
        if (++run > n) return argument;
      }
      if (run == n) argument.Append(*p);
    }
  }
  return argument;
}

void SetCommandLine(int argc, const char* const* argv) {
  g_argc = argc;
  g_argv = argv;
}

LineText ProgramArgument(int n) { return ArgumentOf(g_argc, g_argv, n); }

}  // namespace velmarot
