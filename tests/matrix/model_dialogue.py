#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# A stand-in for the program that draws the way the matrix expects, to check
# the matrix itself: `matrix.py --program tests/matrix/model_dialogue.py`
# must give "same" everywhere. It writes every entry as a line-writing
# program does (the terminal wraps and scrolls, scrolled lines reach the
# scrollback), takes the window's size at each entry, keeps its screen in a
# PC screen model, and draws that model whole after a break, a resize and a
# continue, the break's redraw behind the terminator the probe found.
#
#   model_dialogue.py LIST [DIR RECIPIENT SERVER]    Ctrl+\ breaks, n passes
import fcntl
import os
import signal
import struct
import sys
import termios

# No bytecode caches beside the sources: the tests touch nothing there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pc_screen  # noqa: E402
import reference_writer  # noqa: E402

TITLE = b" " * 32 + b"Velmarot"
# Ends a cut ESC, CSI or string everywhere the matrix looked (make
# matrix-probe), and shows nothing: ST, then a zero width space between a
# saved and a restored cursor (mlterm moves the cursor for it).
TERMINATOR = b"\x1b\\\x1b7" + "\u200b".encode() + b"\x1b8"


class Interrupted(Exception):
    """Raised by a signal's handler only inside the key read, to end it."""


class Dialogue:
    def __init__(self):
        self.tty = os.open("/dev/tty", os.O_RDWR)
        self.saved = termios.tcgetattr(self.tty)
        self.screen = None
        self.broken = self.resized = self.waiting = False
        signal.signal(signal.SIGQUIT, self._OnBreak)
        signal.signal(signal.SIGWINCH, self._OnResize)
        signal.signal(signal.SIGTSTP, self._OnStop)
        self._Raw()

    def _Raw(self):
        mode = termios.tcgetattr(self.tty)
        mode[3] &= ~(termios.ICANON | termios.ECHO | termios.IEXTEN)
        mode[6][termios.VINTR] = mode[6][termios.VSUSP] = b"\0"
        mode[6][termios.VQUIT] = b"\x1c"
        mode[6][termios.VMIN], mode[6][termios.VTIME] = 1, 0
        termios.tcsetattr(self.tty, termios.TCSANOW, mode)

    def _OnBreak(self, *_):
        self.broken = True
        if self.waiting:
            raise Interrupted()

    def _OnResize(self, *_):
        self.resized = True
        if self.waiting:
            raise Interrupted()

    def _OnStop(self, *_):
        termios.tcsetattr(self.tty, termios.TCSANOW, self.saved)
        signal.signal(signal.SIGTSTP, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGTSTP)
        signal.signal(signal.SIGTSTP, self._OnStop)
        self._Raw()
        self._Redraw()

    def Write(self, data):
        while data:
            data = data[os.write(self.tty, data):]

    def _Redraw(self, lead=b""):
        # Blanks left to the clear where the terminal erases in the current
        # background; GNU screen without defbce (TERM screen*) does not.
        term = os.environ.get("TERM", "")
        erases = not term.startswith("screen") or term.endswith("-bce")
        if self.screen:
            description = dict(self.screen.Describe(), blanks="erase" if erases else "write")
            self.Write(lead + reference_writer.Encode(description))

    def Check(self):
        if self.broken:
            self.screen.WriteLine(b"^C")
            self._Redraw(TERMINATOR)
            self.End(255)
        if self.resized:
            self.resized = False
            self._Redraw()

    def End(self, code):
        os.write(self.tty, b"\x1b[0m")
        termios.tcsetattr(self.tty, termios.TCSANOW, self.saved)
        os._exit(code)

    def Clear(self):
        rows, cols = struct.unpack("HHHH", fcntl.ioctl(self.tty, termios.TIOCGWINSZ, b"\0" * 8))[:2]
        self.screen = pc_screen.PcScreen(max(rows, 1), max(cols, 1))
        self.Write(reference_writer.Rendition(0x0B).encode() + b"\x1b[H\x1b[2J")

    def Line(self, text=b""):
        self.screen.WriteLine(text)
        glyphs = "".join(pc_screen.Glyph(b) for b in text).encode()
        # The PC moves on as soon as a row is full; a terminal only at the
        # next character.
        extra = b"\r\n" if text and len(text) % self.screen.cols == 0 else b""
        self.Write(glyphs + extra + b"\r\n")
        self.Check()

    def Key(self):
        while True:
            self.Check()
            self.waiting = True
            try:
                return os.read(self.tty, 1)
            except Interrupted:
                pass
            finally:
                self.waiting = False


def Lines(read):
    """The list's lines, each ended by CR or CR LF, read as they come."""
    pending = b""
    while True:
        chunk = read()
        if not chunk:
            break
        pending += chunk
        while True:
            cr = pending.find(b"\r")
            if cr < 0 or cr + 1 == len(pending):
                break
            yield pending[:cr]
            pending = pending[cr + (2 if pending[cr + 1] == 10 else 1):]
    if pending.endswith(b"\r"):
        pending = pending[:-1]
    if pending:
        yield pending


def main():
    dialogue = Dialogue()
    stream = open(sys.argv[1], "rb", buffering=0)

    def Read():
        dialogue.Check()
        return stream.read(65536)

    def Show(lines):
        dialogue.Clear()
        dialogue.Line(TITLE)
        dialogue.Line()
        for line in lines:
            dialogue.Line(line)

    # An entry is held back until it turns out to be offered, the last, or
    # long: entries passed over are never waited at, so they need not show.
    entry, shown = [], False
    for line in Lines(Read):
        entry.append(line)
        if shown:
            dialogue.Line(line)
        elif len(entry) > 200:
            Show(entry)
            shown = True
        if not line.startswith(b"-----"):
            continue
        size = next((int(l[12:]) for l in entry if l[:5] == b"Laeng" and l[12:].isdigit()), 0)
        if size:
            if not shown:
                Show(entry)
            dialogue.Line(b"Size   : " + f"{size / 1000:4.1f}".encode() + b" kB")
            dialogue.Line(b"Bisher : " + f"{0:4.1f}".encode() + b" kB")
            dialogue.Line(b"Bestellen? (J/N) >")
            if dialogue.Key().upper() == b"Q":
                dialogue.End(0)
        entry, shown = [], False
    if not shown:
        Show(entry)
    dialogue.Line()
    dialogue.End(0)


if __name__ == "__main__":
    main()
