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
# cyan on black (0x0B).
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


def Encode(screen):
    rows, cols = screen["rows"], screen["cols"]
    attributes = screen.get("attributes") or [[DIALOGUE_ATTRIBUTE] * cols for _ in range(rows)]
    out = ["\x1b[0m\x1b[H\x1b[2J"]
    current = None
    for row in range(rows):
        out.append(f"\x1b[{row + 1};1H")
        text = screen["text"][row]
        for col in range(cols):
            if attributes[row][col] != current:
                current = attributes[row][col]
                out.append(Rendition(current))
            out.append(text[col])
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
