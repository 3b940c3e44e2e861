#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The trivial reference writer: draws a screen description whole, the naive
# way (clear, then every cell with its colours, then the cursor), so that a
# terminal's picture of it is what the screen should look like there.
#
#   reference_writer.py FILE    draws FILE's screen on /dev/tty
#
# A description is JSON: {"rows": R, "cols": C, "cursor": [row, col],
# "text": [R strings of C characters], "attributes": [R lists of C PC
# attribute bytes]}; "attributes" may be left out, then every cell is light
# cyan on black (0x0B). With "history" (lines, and "history_attributes"),
# those lines are written first, one a row from the top, and the screen's
# rows after them as lines too, so that the history scrolls off the top into
# the terminal's scrollback as a line-writing program's lines do. With
# "blanks": "erase", blank cells in the dialogue's colours are left to the
# clear (made in those colours), as a program on a terminal that erases in
# the current background leaves them: some emulators draw an erased cell
# apart from a written blank (the cursor's colour on it, a glyph's overhang
# from the cell before).
import json
import os
import sys

# PC colour numbers swap red and blue against the terminal's.
_ANSI_OF = (0, 4, 2, 6, 1, 5, 3, 7)
DIALOGUE_ATTRIBUTE = 0x0B


def Load(data):
    return json.loads(data)


def Rendition(attribute):
    foreground = attribute & 0x0F
    background = (attribute >> 4) & 0x07
    blink = "5;" if attribute & 0x80 else ""
    base = 90 if foreground >= 8 else 30
    return f"\x1b[0;{blink}{base + _ANSI_OF[foreground & 7]};{40 + _ANSI_OF[background]}m"


def _Row(out, text, attributes, current):
    for col, character in enumerate(text):
        if attributes[col] != current:
            current = attributes[col]
            out.append(Rendition(current))
        out.append(character)
    return current


def Encode(screen):
    rows, cols = screen["rows"], screen["cols"]
    attributes = screen.get("attributes") or [[DIALOGUE_ATTRIBUTE] * cols for _ in range(rows)]
    out = ["\x1b[0m\x1b[H\x1b[2J"]
    current = None
    history = screen.get("history", [])
    if history:
        lines = list(zip(history, screen["history_attributes"])) + list(zip(screen["text"], attributes))
        for number, (text, line_attributes) in enumerate(lines):
            if number:
                out.append("\r\n")
            current = _Row(out, text, line_attributes, current)
    elif screen.get("blanks") == "erase":
        out = [Rendition(DIALOGUE_ATTRIBUTE), "\x1b[H\x1b[2J"]
        current = DIALOGUE_ATTRIBUTE
        for row in range(rows):
            text = screen["text"][row]
            for col in range(cols):
                if text[col] == " " and attributes[row][col] == DIALOGUE_ATTRIBUTE:
                    continue
                out.append(f"\x1b[{row + 1};{col + 1}H")
                current = _Row(out, text[col], attributes[row][col:col + 1], current)
    else:
        for row in range(rows):
            out.append(f"\x1b[{row + 1};1H")
            current = _Row(out, screen["text"][row], attributes[row], current)
    out.append(f"\x1b[{screen['cursor'][0] + 1};{screen['cursor'][1] + 1}H")
    return "".join(out).encode("utf-8")


def main():
    with open(sys.argv[1], "rb") as f:
        data = Encode(Load(f.read()))
    fd = os.open("/dev/tty", os.O_WRONLY)
    while data:
        data = data[os.write(fd, data):]


if __name__ == "__main__":
    main()
