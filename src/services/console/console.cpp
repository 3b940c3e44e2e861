// SPDX-License-Identifier: MIT
#include "services/console/console.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "services/console/key_decoder.h"
#include "services/console/screen_model.h"
#include "services/console/terminal.h"
#include "services/files/line_file.h"
#include "services/files/program_end.h"
#include "services/files/run_error.h"

namespace velmarot {
namespace {

constexpr std::size_t kBufferSize = 128;

Terminal g_terminal;
ScreenModel g_screen{80, 25};
char g_buffer[kBufferSize];
std::size_t g_buffered = 0;
std::uint8_t g_pending_scan = 0;
int g_clears = 0;

void ShowBuffer() {
  const std::string_view piece(g_buffer, g_buffered);
  g_buffered = 0;
  g_screen.Show(piece, g_terminal);
}

// The break check, and whatever else the terminal has to tell: a stop, a
// continue, a new size, an ending signal or a hangup.
void ActOnEvents() {
  for (;;) {
    switch (g_terminal.TakeEvent()) {
      case Terminal::Event::kNone:
        return;
      case Terminal::Event::kStop:
        g_terminal.Stop();
        break;
      case Terminal::Event::kResumed:
        // Someone else may have written meanwhile.
        g_screen.ForgetTerminal();
        g_screen.PlaceCursor(g_terminal);
        break;
      case Terminal::Event::kResized:
        g_screen.SetTerminalSize(g_terminal.columns(), g_terminal.rows());
        g_screen.Redraw(g_terminal);
        break;
      case Terminal::Event::kBreak:
        g_terminal.BeginEnd();
        g_terminal.DiscardInput();
        g_screen.Show("^C\r\n", g_terminal);
        EndProgram(kBreakExitCode);
      case Terminal::Event::kEnd:
        EndProgram(kEndSignalExitCode);
    }
  }
}

inline void ActOnTerminal() {
  if (g_terminal.EventDue()) ActOnEvents();
}

// Between the line files' blocks and in their waits the terminal itself is
// looked at too: a hangup while SIGHUP is ignored comes as no signal.
void ActWhileFilesWork() {
  g_terminal.NoticeHangup();
  ActOnTerminal();
}

// The common line, text and CR LF in one piece on an empty buffer, goes to
// the screen from where it is, without a copy into the buffer.
bool ShowWholeLine(std::string_view text) {
  if (g_buffered != 0 || text.size() + 2 > kBufferSize || !g_screen.ShowLine(text, g_terminal)) {
    return false;
  }
  ActOnTerminal();
  return true;
}

void ShowOutput() { g_terminal.HandOn(); }

// A list line typed at the terminal: the user's echo went where our cursor
// stood and may have scrolled, so the standing screen is drawn again before
// the line is shown.
bool ReadTypedLine(int fd, unsigned char* bytes, std::size_t count, ssize_t* got) {
  if (!g_terminal.ReadLent(fd, bytes, count, got)) return false;
  const int error = errno;
  g_screen.ForgetTerminal();
  g_screen.Redraw(g_terminal);
  errno = error;
  return true;
}

int EndConsole(EndRoad road) {
  if (road == EndRoad::kOrdinary) {
    // At a normal end or a run error the screen goes out whole, as during
    // the run; after a break or an ending signal the terminal is given a
    // stall's time at most (the hand-on returns at once while one is due).
    if (g_buffered > 0) ShowBuffer();
    g_terminal.HandOn();
  }
  g_terminal.Restore(road);
  return 0;
}

}  // namespace

void StartConsole() {
  // No descriptor left for the terminal is the table's number for it (too
  // many open files); any other failure means there is no terminal.
  if (const int error = g_terminal.Open(); error != 0) {
    RunErrorExit(error == EMFILE || error == ENFILE ? FailureNumber(error, FileStep::kOpenRead)
                                                    : run_error::kDriveNotReady,
                 place::kOpenTerminal);
  }
  g_screen.SetTerminalSize(g_terminal.columns(), g_terminal.rows());
  g_buffered = 0;
  g_pending_scan = 0;
  AddEndStep(&EndConsole);
  SetWaitHooks({&ShowOutput, &ActWhileFilesWork, &ReadTypedLine});
}

void SetForeground(std::uint8_t colour) { g_screen.SetForeground(colour); }

void SetBackground(std::uint8_t colour) { g_screen.SetBackground(colour); }

void ClearScreen() {
  // The first screen goes out as soon as it is whole, not when the gathered
  // output fills or a wait comes: a long walk shows its start at once.
  if (++g_clears == 2) g_terminal.HandOn();
  g_screen.Clear(g_terminal);
}

void WriteText(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t take = kBufferSize - g_buffered;
    if (take > text.size() - at) take = text.size() - at;
    std::memcpy(g_buffer + g_buffered, text.data() + at, take);
    g_buffered += take;
    at += take;
    if (g_buffered == kBufferSize) {
      ShowBuffer();
      ActOnTerminal();
    }
  }
}

void EndLine() {
  if (ShowWholeLine({})) return;
  for (const char c : {'\r', '\n'}) {
    g_buffer[g_buffered++] = c;
    if (g_buffered == kBufferSize) {
      ShowBuffer();
      ActOnTerminal();
    }
  }
  if (g_buffered > 0) ShowBuffer();
  ActOnTerminal();
}

void WriteLine(std::string_view text) {
  if (ShowWholeLine(text)) return;
  WriteText(text);
  EndLine();
}

std::uint8_t ReadOneKey() {
  if (g_pending_scan != 0) {
    const std::uint8_t scan = g_pending_scan;
    g_pending_scan = 0;
    return scan;
  }
  Key key;
  while (g_terminal.ReadKey(&key) == Terminal::Read::kEvent) ActOnTerminal();
  // A key with neither a character nor a scan code reads as the PC's break
  // key does.
  std::uint8_t code = 3;
  if (key.code != 0 || key.scan != 0) {
    code = key.code;
    if (code == 0) g_pending_scan = key.scan;
  }
  ActOnTerminal();
  return code;
}

}  // namespace velmarot
