// Drives the console from a script given as arguments, one step each, so the
// terminal tests can watch the console on a real pty without the dialogue.
// Reports go to standard output, one line each, for the test to wait on.
//
//   fg:N  bg:N     SetForeground / SetBackground (decimal)
//   clear          ClearScreen
//   text:S         WriteText; \xHH in S stands for the byte HH, \\ for '\'
//   line           EndLine
//   key            ReadOneKey; reports the code as "key N"
//   keys           ReadOneKey until the program is ended from outside
//   ready          reports "ready" (the console has taken the terminal)
//   flood          writes numbered lines until the program is ended, after
//                  reporting "flooding" before the first
//   lines:N:S      N lines, each S followed by its number from 1
//   sleep:MS       sleeps
//   waitinput:N    waits until N bytes typed wait unread in the terminal
//   holdbreak      blocks SIGINT, so that a break stays pending ...
//   awaitsignal    ... until here, where the probe waits for it
//   exit:N         ends through EndProgram(N)
// The script ends through EndProgram(0).
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "services/console.h"
#include "services/line_file.h"
#include "services/program_end.h"

namespace {

void Report(const char* line) {
  const std::size_t n = std::strlen(line);
  if (write(1, line, n) < 0 || write(1, "\n", 1) < 0) _exit(120);
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

velmarot::LineText Unescape(std::string_view s) {
  velmarot::LineText text;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      text.Append('\\');
      ++i;
    } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && Hex(s[i + 2]) >= 0 &&
               Hex(s[i + 3]) >= 0) {
      text.Append(static_cast<char>(Hex(s[i + 2]) * 16 + Hex(s[i + 3])));
      i += 3;
    } else {
      text.Append(s[i]);
    }
  }
  return text;
}

void ReportKey(std::uint8_t code) {
  char line[32];
  std::snprintf(line, sizeof line, "key %d", code);
  Report(line);
}

void Line(std::string_view text) {
  velmarot::WriteText(velmarot::LineText(text));
  velmarot::EndLine();
}

}  // namespace

int main(int argc, char** argv) {
  velmarot::StartFileLayer();
  velmarot::StartConsole();
  for (int i = 1; i < argc; ++i) {
    const std::string_view step = argv[i];
    const std::string_view arg = step.find(':') == std::string_view::npos
                                     ? std::string_view()
                                     : step.substr(step.find(':') + 1);
    if (step.starts_with("fg:")) {
      velmarot::SetForeground(static_cast<std::uint8_t>(std::atoi(arg.data())));
    } else if (step.starts_with("bg:")) {
      velmarot::SetBackground(static_cast<std::uint8_t>(std::atoi(arg.data())));
    } else if (step == "clear") {
      velmarot::ClearScreen();
    } else if (step.starts_with("text:")) {
      velmarot::WriteText(Unescape(arg));
    } else if (step == "line") {
      velmarot::EndLine();
    } else if (step == "key") {
      ReportKey(velmarot::ReadOneKey());
    } else if (step == "keys") {
      for (;;) ReportKey(velmarot::ReadOneKey());
    } else if (step == "ready") {
      Report("ready");
    } else if (step == "flood") {
      Report("flooding");
      char text[32];
      for (unsigned long n = 1;; ++n) {
        std::snprintf(text, sizeof text, "flood line %lu", n);
        Line(text);
      }
    } else if (step.starts_with("lines:")) {
      const int count = std::atoi(arg.data());
      const std::string_view prefix = arg.substr(arg.find(':') + 1);
      char text[300];
      for (int n = 1; n <= count; ++n) {
        std::snprintf(text, sizeof text, "%.*s%d", static_cast<int>(prefix.size()), prefix.data(),
                      n);
        Line(text);
      }
    } else if (step.starts_with("sleep:")) {
      const long ms = std::atol(arg.data());
      timespec t = {ms / 1000, (ms % 1000) * 1000000L};
      while (nanosleep(&t, &t) != 0) {
      }
    } else if (step.starts_with("waitinput:")) {
      const int want = std::atoi(arg.data());
      const int tty = open("/dev/tty", O_RDONLY | O_CLOEXEC);
      int pending = 0;
      for (int tries = 0; tries < 3000 && pending < want; ++tries) {
        if (ioctl(tty, FIONREAD, &pending) != 0) break;
        if (pending < want) usleep(10000);
      }
      close(tty);
    } else if (step == "holdbreak") {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGINT);
      sigprocmask(SIG_BLOCK, &set, nullptr);
    } else if (step == "awaitsignal") {
      sigset_t none;
      sigemptyset(&none);
      sigsuspend(&none);
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGINT);
      sigprocmask(SIG_UNBLOCK, &set, nullptr);
    } else if (step.starts_with("exit:")) {
      velmarot::EndProgram(std::atoi(arg.data()));
    } else {
      Report("unknown step");
      velmarot::EndProgram(99);
    }
  }
  velmarot::EndProgram(0);
}
