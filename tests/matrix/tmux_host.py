# SPDX-License-Identifier: MIT
# tmux as a matrix host: a private server (its own socket and settings), the
# program in one session and the reference writer in another of the same
# size; what tmux holds is read with capture-pane (cells with their
# colours, the cursor, and the history above the screen).
import os
import shutil
import subprocess

import program_process
import relay_client

HERE = os.path.dirname(os.path.abspath(__file__))

CONFIG = """\
set -g status off
set -g history-limit 5000
set -g escape-time 0
set -g remain-on-exit on
"""


_ZERO_WIDTH = {ord(c): None for c in "\u200b\u200c\u200d\u2060\ufeff\u034f"}


def Available():
    return shutil.which("tmux") is not None


class Capture:
    """A pane's text with its colours (as capture-pane -e writes them) and
    the cursor. Compared by what shows: each row's cells with their colours
    and attributes, a blank's foreground left out, the blanks at a row's end
    left out (capture-pane writes no cell that a clear left, whatever its
    colour, so the colour of cleared cells is not compared in tmux)."""

    def __init__(self, text, cursor):
        self.text, self.cursor = text, cursor

    def Cells(self):
        # capture-pane writes a rendition where it changes, also across rows.
        state = {"fg": 39, "bg": 49, "attrs": frozenset()}
        return [_RowCells(row, state) for row in self.text.split("\n")], self.cursor

    def __eq__(self, other):
        return self.Cells() == other.Cells()

    def Visible(self):
        """The capture without zero-width characters: a multiplexer keeps one
        in the cell before it, where the terminal it draws on shows nothing."""
        return Capture(self.text.translate(_ZERO_WIDTH), self.cursor)

    def Save(self, path):
        with open(path + ".txt", "w") as f:
            f.write(f"cursor {self.cursor}\n{self.text}")


def _RowCells(row, state):
    cells = []
    i = 0
    while i < len(row):
        if row[i] == "\x1b" and row[i + 1:i + 2] == "[":
            end = i + 2
            while end < len(row) and not ("@" <= row[end] <= "~"):
                end += 1
            if row[end:end + 1] == "m":
                _Rendition(state, row[i + 2:end])
            i = end + 1
            continue
        fg = None if row[i] == " " else state["fg"]
        cells.append((row[i], fg, state["bg"], state["attrs"]))
        i += 1
    while cells and cells[-1][0] == " ":
        cells.pop()
    return cells


def _Rendition(state, parameters):
    numbers = [int(p) if p else 0 for p in parameters.split(";")] if parameters else [0]
    i = 0
    while i < len(numbers):
        n = numbers[i]
        if n == 0:
            state.update(fg=39, bg=49, attrs=frozenset())
        elif n in (38, 48):
            # 38;5;N or 38;2;R;G;B
            width = 3 if numbers[i + 1:i + 2] == [5] else 5
            state["fg" if n == 38 else "bg"] = tuple(numbers[i:i + width])
            i += width - 1
        elif 30 <= n <= 37 or 90 <= n <= 97 or n == 39:
            state["fg"] = n
        elif 40 <= n <= 47 or 100 <= n <= 107 or n == 49:
            state["bg"] = n
        elif 21 <= n <= 29:
            state["attrs"] = frozenset(a for a in state["attrs"] if a != n - 20 and
                                       not (n == 22 and a == 2))
        else:
            state["attrs"] = state["attrs"] | {n}
        i += 1


class Tmux:
    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)
        self.socket = os.path.join(folder, "tmux.socket")
        self.config = os.path.join(folder, "tmux.conf")
        with open(self.config, "w") as f:
            f.write(CONFIG)

    def Run(self, *args, check=True):
        result = subprocess.run(["tmux", "-S", self.socket, "-f", self.config, *args],
                                capture_output=True, text=True, check=False,
                                stdin=subprocess.DEVNULL)
        if check and result.returncode != 0:
            raise RuntimeError(f"tmux {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def NewSession(self, name, cols, rows, argv, env):
        settings = []
        for key, value in env.items():
            settings += ["-e", f"{key}={value}"]
        self.Run("new-session", "-d", "-s", name, "-x", str(cols), "-y", str(rows), *settings,
                 "--", *argv)

    def Capture(self, name):
        text = self.Run("capture-pane", "-p", "-e", "-N", "-t", name)
        cursor = self.Run("display-message", "-p", "-t", name, "#{cursor_y} #{cursor_x}").strip()
        return Capture(text, cursor)

    def History(self, name, lines):
        return Capture(self.Run("capture-pane", "-p", "-e", "-N", "-S", f"-{lines}", "-E", "-1",
                                "-t", name), "")

    def Resize(self, name, cols, rows):
        self.Run("resize-window", "-t", name, "-x", str(cols), "-y", str(rows))

    def ClearHistory(self, name):
        self.Run("clear-history", "-t", name)

    def KillServer(self):
        self.Run("kill-server", check=False)


class TmuxRelay(relay_client.RelayClient):
    """The probe's terminal in tmux: relay.py in a session of its own."""

    def __init__(self, tmux, name, folder, cols=80, rows=25):
        super().__init__(folder)
        self.tmux, self.name = tmux, name
        tmux.NewSession(name, cols, rows, relay_client.RelayCommand(folder), {})
        self.WaitStarted()

    def Picture(self):
        return self.tmux.Capture(self.name)

    def close(self):
        self.tmux.Run("kill-session", "-t", self.name, check=False)
        self.CloseRelay()


class TmuxHost:
    kind = "text"

    def __init__(self, folder):
        self.name = "tmux"
        self.folder = folder
        self.tmux = Tmux(folder)
        self.reference = None

    def OpenReference(self, cols=80, rows=25):
        self.reference = TmuxRelay(self.tmux, "reference", os.path.join(self.folder, "reference"),
                                   cols, rows)

    def OpenProgram(self, tag, extra_env, cols=80, rows=25):
        import x_host
        folder = os.path.join(self.folder, tag)
        os.makedirs(folder, exist_ok=True)
        self.tmux.NewSession("program", cols, rows,
                             ["bash", "--noprofile", "--rcfile",
                              os.path.join(HERE, "session.bashrc"), "-i"],
                             dict(extra_env, MATRIX_DIR=folder, MATRIX_TITLE=f"matrix-{tag}"))
        return x_host.WaitShell(folder)

    def CloseProgram(self):
        self.tmux.Run("kill-session", "-t", "program", check=False)

    def Draw(self, description):
        import json
        if description.get("history"):
            self.tmux.ClearHistory("reference")
        description = dict(description, blanks="erase")
        answer = self.reference.Send("screen", json.dumps(description))
        if answer[0] != "ok":
            raise RuntimeError(f"the reference terminal did not answer: {answer}")

    def Capture(self, which):
        return self.tmux.Capture(which)

    def HistoryReadable(self):
        return True

    def CaptureHistory(self, which, lines):
        return self.tmux.History(which, lines)

    def Resize(self, cols, rows, program_tty):
        self.tmux.Resize("program", cols, rows)
        self.tmux.Resize("reference", cols, rows)
        program_process.WaitUntil(lambda: program_process.TtySize(program_tty) == (rows, cols), 5)
        program_process.WaitUntil(
            lambda: program_process.TtySize(self.reference.tty) == (rows, cols), 5)
        return program_process.TtySize(program_tty), program_process.TtySize(self.reference.tty)

    def Reader(self, program_tty):
        return program_process.PtyReader(program_tty)

    def Save(self, capture, path):
        capture.Save(path)

    def close(self):
        if self.reference:
            self.reference.close()
        self.tmux.KillServer()
