// SPDX-License-Identifier: MIT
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
//   waitinput:N    waits until N bytes typed wait unread in the terminal
//   holdbreak      blocks SIGINT, so that a break stays pending ...
//   awaitsignal    ... until here, where the probe waits for it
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

#include "services/console/console.h"
#include "services/files/write_file_registry.h"
#include "services/process/process_start.h"
#include "services/process/program_end.h"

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

void Flood(std::string_view) {
  Report("flooding");
  char text[32];
  for (unsigned long n = 1;; ++n) {
    std::snprintf(text, sizeof text, "flood line %lu", n);
    Line(text);
  }
}

void Lines(std::string_view arg) {
  const int count = std::atoi(arg.data());
  const std::string_view prefix = arg.substr(arg.find(':') + 1);
  char text[300];
  for (int n = 1; n <= count; ++n) {
    std::snprintf(text, sizeof text, "%.*s%d", static_cast<int>(prefix.size()), prefix.data(), n);
    Line(text);
  }
}

void WaitInput(std::string_view arg) {
  const int want = std::atoi(arg.data());
  const int tty = open("/dev/tty", O_RDONLY | O_CLOEXEC);
  int pending = 0;
  for (int tries = 0; tries < 3000 && pending < want; ++tries) {
    if (ioctl(tty, FIONREAD, &pending) != 0) break;
    if (pending < want) usleep(10000);
  }
  close(tty);
}

void Break(int how) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigprocmask(how, &set, nullptr);
}

void AwaitSignal(std::string_view) {
  sigset_t none;
  sigemptyset(&none);
  sigsuspend(&none);
  Break(SIG_UNBLOCK);
}

std::uint8_t Colour(std::string_view arg) {
  return static_cast<std::uint8_t>(std::atoi(arg.data()));
}

struct Step {
  std::string_view name;  // a name ending in ':' takes what follows as its argument
  void (*run)(std::string_view arg);
};

const Step kSteps[] = {
    {"fg:", [](std::string_view a) { velmarot::SetForeground(Colour(a)); }},
    {"bg:", [](std::string_view a) { velmarot::SetBackground(Colour(a)); }},
    {"clear", [](std::string_view) { velmarot::ClearScreen(); }},
    {"text:", [](std::string_view a) { velmarot::WriteText(Unescape(a)); }},
    {"line", [](std::string_view) { velmarot::EndLine(); }},
    {"key", [](std::string_view) { ReportKey(velmarot::ReadOneKey()); }},
    {"keys",
     [](std::string_view) {
       for (;;) ReportKey(velmarot::ReadOneKey());
     }},
    {"ready", [](std::string_view) { Report("ready"); }},
    {"flood", Flood},
    {"lines:", Lines},
    {"waitinput:", WaitInput},
    {"holdbreak", [](std::string_view) { Break(SIG_BLOCK); }},
    {"awaitsignal", AwaitSignal},
};

}  // namespace

int main(int argc, char** argv) {
  velmarot::StartProcess();
  velmarot::StartFileLayer();
  velmarot::StartConsole();
  for (int i = 1; i < argc; ++i) {
    const std::string_view step = argv[i];
    const Step* found = nullptr;
    for (const Step& s : kSteps) {
      const bool takes_argument = s.name.ends_with(':');
      if (takes_argument ? step.starts_with(s.name) : step == s.name) found = &s;
    }
    if (found == nullptr) {
      Report("unknown step");
      velmarot::EndProgram(99);
    }
    found->run(step.substr(found->name.ends_with(':') ? found->name.size() : step.size()));
  }
  velmarot::EndProgram(0);
}
