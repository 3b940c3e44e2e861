// The console: the program's only screen and keyboard, which on Linux is the
// terminal the user sits at (/dev/tty), whatever the standard streams are.
// It keeps a model of a PC text screen (attribute, window, cursor, output
// buffer, pending scan code, break pending) and drives the terminal so that
// it shows exactly that screen. It also owns the break key.
#pragma once

#include <cstdint>

#include "services/line_text.h"

namespace velmarot {

// Once, after StartFileLayer and before the program's first step. Without a
// terminal the program ends with run error 152 at place::kOpenTerminal.
// Neither clears nor writes.
void StartConsole();

// Colour 16 or more: foreground = its low four bits, blink on; otherwise the
// foreground is the colour and blink is off. The background stays.
void SetForeground(std::uint8_t colour);
// Background = colour mod 8; foreground and blink stay.
void SetBackground(std::uint8_t colour);

// Every cell a blank in the current attribute, cursor to row 0, column 0.
void ClearScreen();

// Puts the text into the 128-character output buffer, showing every full
// buffer; after each piece shown the break check runs.
void WriteText(const LineText& text);
// Puts CR LF into the buffer and shows it; then the break check runs.
void EndLine();

// One key without echo: a character code, or 0 with the key's PC scan code
// left pending for the next call. Then the break check runs.
std::uint8_t ReadOneKey();

}  // namespace velmarot
