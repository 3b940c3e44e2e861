// SPDX-License-Identifier: MIT
#include "services/console/console.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "services/console/key_decoder.h"
#include "services/console/presenter.h"
#include "services/console/screen_model.h"
#include "services/console/terminal.h"
#include "services/files/wait_seam.h"
#include "services/process/error_places.h"
#include "services/process/program_end.h"
#include "services/process/run_error.h"

namespace velmarot {
namespace {

constexpr std::size_t kBufferSize = 128;
// The screen is the window's size at each clear, but never smaller than
// the PC's narrow text mode, so that a screen drawn while the window was
// tiny still holds the prompt and its entry once the window grows.
constexpr int kLeastColumns = 40;
constexpr int kLeastRows = 25;

Terminal g_terminal;
ScreenModel g_screen{kLeastColumns, kLeastRows};
Presenter g_presenter{g_terminal, g_screen};
char g_buffer[kBufferSize];
std::size_t g_buffered = 0;
std::uint8_t g_pending_scan = 0;

void ShowPiece(std::string_view piece) {
  if (g_screen.cleared()) {
    g_screen.Show(piece);
    g_presenter.Drawn();
  } else {
    g_presenter.Unplaced(piece);
  }
}

void ShowBuffer() {
  const std::string_view piece(g_buffer, g_buffered);
  g_buffered = 0;
  ShowPiece(piece);
}

// The break check, and whatever else the terminal has to tell: a stop, a
// continue, a new size, an ending signal or a hangup.
void ActOnEvents() {
  for (;;) {
    switch (g_terminal.TakeEvent()) {
      case Terminal::Event::kNone:
        return;
      case Terminal::Event::kStop:
        g_presenter.Stop();
        break;
      case Terminal::Event::kResumed:
        // Someone else may have written meanwhile: the standing screen is
        // drawn again whole and handed on at once, also when the program
        // goes on waiting for a file rather than for a key.
        g_presenter.Forget();
        g_presenter.Present();
        break;
      case Terminal::Event::kResized:
        // Shown at once, also while the program waits for a file.
        g_presenter.Redraw(true);
        break;
      case Terminal::Event::kBreak:
        // Whoever sent it, what the terminal shows is unknown (the break
        // key with another program's settings may have dropped its output
        // queue): the "^C" screen goes out whole.
        g_presenter.Forget();
        g_terminal.BeginEnd();
        g_terminal.DiscardInput();
        ShowPiece("^C\r\n");
        EndProgram(kBreakExitCode);
      case Terminal::Event::kEnd:
        EndProgram(kEndSignalExitCode);
    }
  }
}

inline void ActOnTerminal() {
  if (g_terminal.EventDue()) ActOnEvents();
}

// The common line, text and CR LF, goes into the model from where it is,
// without a copy into the buffer.
bool ShowWholeLine(std::string_view text) {
  if (g_buffered != 0 || text.size() + 2 > kBufferSize || !g_screen.cleared()) return false;
  g_screen.Show(text);
  g_screen.Show("\r\n");
  g_presenter.Drawn();
  ActOnTerminal();
  return true;
}

// What a line file's wait may do to the screen and the terminal.
class ConsoleSeam final : public WaitSeam {
 public:
  void ShowOutput() override { g_presenter.Present(); }
  // Between the line files' blocks and in their waits the terminal itself is
  // looked at too: a hangup while SIGHUP is ignored comes as no signal.
  void ActOnEvents() override {
    g_terminal.NoticeHangup();
    ActOnTerminal();
  }
  // A list line typed at the terminal: the user's echo went where our cursor
  // stood and may have scrolled, so the standing screen is drawn again before
  // the line is shown.
  bool ReadTerminal(int fd, unsigned char* bytes, std::size_t count, ssize_t* got) override {
    if (!g_terminal.ReadLent(fd, bytes, count, got)) return false;
    const int error = errno;
    g_presenter.Redraw(false);
    errno = error;
    return true;
  }
};

ConsoleSeam g_seam;

int EndConsole(EndRoad road) {
  // At a normal end or a run error the screen goes out whole, as during the
  // run; after a break or an ending signal the terminal is given a stall's
  // time at most (the hand-on returns at once while one is due).
  if (road == EndRoad::kOrdinary && g_buffered > 0) ShowBuffer();
  g_presenter.End(road);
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
  g_presenter.FollowTerminal();
  g_buffered = 0;
  g_pending_scan = 0;
  AddEndStep(&EndConsole);
  InstallWaitSeam(g_seam);
}

void SetForeground(std::uint8_t colour) { g_screen.SetForeground(colour); }

void SetBackground(std::uint8_t colour) { g_screen.SetBackground(colour); }

void ClearScreen() {
  const bool first = !g_screen.cleared();
  if (!first) g_presenter.Offer();
  const int columns = g_terminal.columns();
  const int rows = g_terminal.rows();
  g_screen.Clear(columns > kLeastColumns ? columns : kLeastColumns,
                 rows > kLeastRows ? rows : kLeastRows);
  // The dialogue shows at once that it began: its first frame is the
  // cleared screen, a few bytes that a slow terminal takes quickly.
  if (first) g_presenter.Offer();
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
  // A key typed ahead answers the prompt before anyone could see it.
  if (g_terminal.KeyAhead()) {
    g_presenter.Offer();
  } else {
    g_presenter.Present();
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
