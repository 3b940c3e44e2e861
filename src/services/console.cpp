/*
 * Gathers text in a 128-byte buffer, passes it piece by piece through a screen model to the
 * terminal, and hands out keys as single bytes. Stops and breaks are acted on in one check, which
 * runs after buffered text is shown and after a key is read. StartConsole must come first: it
 * opens the terminal, sizes the model and registers the hook that shows leftover text at the end.
 */
#include "services/console.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "services/error_place.h"
#include "services/key_decoder.h"
#include "services/program_end.h"
#include "services/screen_model.h"
#include "services/terminal.h"

namespace velmarot {
namespace {

constexpr std::size_t kBufferSize = 128;

Terminal g_terminal;
ScreenModel g_screen{80, 25};
char g_buffer[kBufferSize];
std::size_t g_buffered = 0;
std::uint8_t g_pending_scan = 0;

void PlaceCursor() {
  g_screen.ForgetTerminal();
  g_screen.PlaceCursor(g_terminal);
}

void Show(std::string_view piece) {
  if (g_terminal.TakeResumed()) g_screen.ForgetTerminal();
  g_screen.Show(piece, g_terminal);
}

void ShowBuffer() {
  const std::string_view piece(g_buffer, g_buffered);
  // Emptied before showing, so that an end reached later does not show the same piece again
  // through ConsoleEnd.
  g_buffered = 0;
  Show(piece);
}

void BreakCheck() {
  if (g_terminal.StopPending()) {
    g_terminal.Flush();
    g_terminal.HandleStopAndContinue(true);
  }
  if (g_terminal.TakeResumed()) PlaceCursor();
  if (g_terminal.TakeBreak()) {
    g_terminal.DiscardInput();
    Show("^C\r\n");
    EndProgram(255);
  }
  if (g_terminal.EndPending()) EndProgram(255);
}

void Append(char c) {
  g_buffer[g_buffered++] = c;
  if (g_buffered == kBufferSize) {
    ShowBuffer();
    BreakCheck();
  }
}

void ConsoleEnd() {
  if (g_buffered > 0) ShowBuffer();
  g_terminal.Restore();
}

}  // namespace

void StartConsole() {
  if (!g_terminal.Open()) RunErrorExit(152, place::kOpenTerminal);
  g_screen = ScreenModel(g_terminal.columns(), g_terminal.rows());
  g_buffered = 0;
  g_pending_scan = 0;
  SetConsoleEndHook(&ConsoleEnd);
}

void SetForeground(std::uint8_t colour) { g_screen.SetForeground(colour); }

void SetBackground(std::uint8_t colour) { g_screen.SetBackground(colour); }

void ClearScreen() {
  if (g_terminal.TakeResumed()) g_screen.ForgetTerminal();
  g_screen.Clear(g_terminal);
}

void WriteText(const LineText& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // With 100 bytes waiting and 60 to add, 28 fill the buffer and it is shown, then 32 stay in
    // it.
    std::size_t take = kBufferSize - g_buffered;
    if (take > text.size() - at) take = text.size() - at;
    std::memcpy(g_buffer + g_buffered, text.data() + at, take);
    g_buffered += take;
    at += take;
    if (g_buffered == kBufferSize) {
      ShowBuffer();
      BreakCheck();
    }
  }
}

void EndLine() {
  Append('\r');
  Append('\n');
  // With 126 bytes waiting, the LF has already filled the buffer and had it shown, so nothing is
  // left here.
  if (g_buffered > 0) ShowBuffer();
  BreakCheck();
}

std::uint8_t ReadOneKey() {
  if (g_pending_scan != 0) {
    const std::uint8_t scan = g_pending_scan;
    g_pending_scan = 0;
    return scan;
  }
  Key key;
  Terminal::Read read;
  while ((read = g_terminal.ReadKey(&key)) == Terminal::Read::kResumed) PlaceCursor();
  std::uint8_t code = 3;  // a wait cut short by a break reads as the PC's break key
  if (read == Terminal::Read::kKey && (key.code != 0 || key.scan != 0)) {
    code = key.code;
    // Code 0 with scan 59 returns 0 now and 59 on the next call, which reads no key and skips the
    // break check.
    if (code == 0) g_pending_scan = key.scan;
  }
  BreakCheck();
  return code;
}

}  // namespace velmarot
