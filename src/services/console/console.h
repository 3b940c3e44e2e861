// SPDX-License-Identifier: MIT
// The console: the program's only screen and keyboard, which on Linux is the
// terminal the user sits at (/dev/tty), whatever the standard streams are.
// It puts the text into its 128-character output buffer and from there into
// the screen model (presenter.h says when the terminal is brought up to it),
// keeps the PC scan code of a key for the next read, and acts on what the
// terminal reports (terminal.h): the break, stops, continues, new sizes,
// ending signals and a hangup.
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
// wait; while it waits and between blocks, all that the break check acts
// on, a hangup seen on the terminal itself included; a list typed at the
// terminal read with the user's settings lent and the screen drawn again
// after each read).
void StartConsole();

// Colour 16 or more: foreground = its low four bits, blink on; otherwise the
// foreground is the colour and blink is off. The background stays.
void SetForeground(std::uint8_t colour);
// Background = colour mod 8; foreground and blink stay.
void SetBackground(std::uint8_t colour);

// Every cell a blank in the current attribute, cursor to row 0, column 0;
// the screen takes the window's size now, but 40 x 25 at least. A walk's
// screen before it may go out (Presenter::Offer), and the first clear does.
void ClearScreen();

// Puts the text into the 128-character output buffer, showing every full
// buffer; after each piece shown the break check runs: on the break, "^C"
// and CR LF shown and the end with exit code 255. The check also acts on a
// stop (the terminal given back until continued), a continue (the standing
// screen drawn again whole), a new window size (the same) and an ending
// signal or hangup (the end, with exit code 255).
void WriteText(std::string_view text);
inline void WriteText(const LineText& text) { WriteText(text.view()); }
// Puts CR LF into the buffer and shows it; then the break check runs.
void EndLine();
// WriteText, then EndLine; a line that fits the buffer with its CR LF, with
// nothing buffered before it, goes into the screen model whole.
void WriteLine(std::string_view text);

// One key without echo: a character code, or 0 with the key's PC scan code
// left pending for the next call (which gives it without waiting); a key
// with neither reads as 3. Before it waits the screen is handed on whole
// (only offered when a key typed ahead answers it). While it waits, the
// break and everything else the check acts on are acted on at once. Then
// the break check runs.
std::uint8_t ReadOneKey();

}  // namespace velmarot
