// SPDX-License-Identifier: MIT
// The console: the program's only screen and keyboard, which on Linux is the
// terminal the user sits at (/dev/tty), whatever the standard streams are.
// It keeps a model of a PC text screen (attribute, window, cursor, output
// buffer, pending scan code, break pending) and drives the terminal so that
// it shows exactly that screen. It also owns the break key.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/text/line_text.h"

namespace velmarot {

// Once, after StartFileLayer and before the program's first step. Without a
// terminal the program ends with run error 152 at place::kOpenTerminal
// (error_places.h), with 4 there when the descriptors ran out.
// Neither clears nor writes. Registers the console's end step (what waits
// for the screen shown, the terminal given back) and installs the line
// files' WaitSeam (wait_seam.h: the screen shown before a call that may
// wait, the break, the ending signals, the stops and new sizes acted on
// while it waits, a list typed at the terminal read with the user's
// settings lent and the screen drawn again after each read).
void StartConsole();

// Colour 16 or more: foreground = its low four bits, blink on; otherwise the
// foreground is the colour and blink is off. The background stays.
void SetForeground(std::uint8_t colour);
// Background = colour mod 8; foreground and blink stay.
void SetBackground(std::uint8_t colour);

// Every cell a blank in the current attribute, cursor to row 0, column 0.
void ClearScreen();

// Puts the text into the 128-character output buffer, showing every full
// buffer; after each piece shown the break check runs. The check also acts
// on a stop (the terminal given back until continued), a continue, a new
// window size (the standing screen drawn again for it) and an ending signal
// or hangup (the end, with exit code 255).
void WriteText(std::string_view text);
inline void WriteText(const LineText& text) { WriteText(text.view()); }
// Puts CR LF into the buffer and shows it; then the break check runs.
void EndLine();
// WriteText, then EndLine.
void WriteLine(std::string_view text);

// One key without echo: a character code, or 0 with the key's PC scan code
// left pending for the next call; a key with neither reads as 3. While it
// waits, the break and everything else the check acts on are acted on at
// once. Then the break check runs.
std::uint8_t ReadOneKey();

}  // namespace velmarot
