# SPDX-License-Identifier: MIT
# An X emulator as a matrix host: the program's window and the reference
# writer's window side by side on one Xvfb, the same emulator, font and size;
# what they show is compared picture by picture.
import os

import emulators
import program_process
import terminal_window

HERE = os.path.dirname(os.path.abspath(__file__))


def WaitShell(folder, timeout=30.0):
    path = os.path.join(folder, "shell")
    if not program_process.WaitUntil(lambda: os.path.exists(path), timeout):
        raise RuntimeError("the shell did not start")
    with open(path) as f:
        tty, pid = f.read().split()
    return tty, int(pid)


class XHost:
    kind = "picture"

    def __init__(self, emulator, env, folder):
        self.name = emulator
        self.env = env
        self.folder = folder
        self.program = self.reference = None
        self.cell = None

    def OpenProgram(self, tag, extra_env, cols=80, rows=25):
        folder = os.path.join(self.folder, tag)
        os.makedirs(folder, exist_ok=True)
        env = dict(self.env, MATRIX_DIR=folder, **extra_env)
        self.program = terminal_window.TerminalWindow(
            env, self.name, folder, f"matrix-{tag}", cols, rows,
            ["bash", "--noprofile", "--rcfile", os.path.join(HERE, "session.bashrc"), "-i"])
        import x_display
        x_display.Move(env, self.program.window, 0, 0)
        # A window that never lost the focus may take itself for focused.
        x_display.Focus(env, self.program.window)
        x_display.Unfocus(env)
        return WaitShell(folder)

    def OpenReference(self, cols=80, rows=25):
        self.reference = terminal_window.RelayWindow(self.env, self.name,
                                                     os.path.join(self.folder, "reference"),
                                                     "matrix-reference", cols, rows)
        # Side by side: a window under another has no picture of its own.
        import x_display
        x_display.Move(self.env, self.reference.window, 1450, 0)
        x_display.Focus(self.env, self.reference.window)
        x_display.Unfocus(self.env)

    def CloseProgram(self):
        if self.program:
            self.program.close()
            self.program = None

    def Draw(self, description):
        import json
        # Blanks left to the clear, as the program leaves them: X emulators
        # erase in the current background.
        description = dict(description, blanks="erase")
        answer = self.reference.Send("screen", json.dumps(description))
        if answer[0] != "ok":
            raise RuntimeError(f"the reference terminal did not answer: {answer}")

    def Capture(self, which):
        # Some emulators take the focus when their window is mapped.
        import x_display
        x_display.Unfocus(self.env)
        return getattr(self, which).Picture()

    def HistoryReadable(self):
        return emulators.ScrollKeys(self.name) is not None

    def CaptureHistory(self, which, lines):
        """The window paged back once (the emulator's own keys), then forward
        again; None where its scrollback cannot be paged by keys."""
        keys = emulators.ScrollKeys(self.name)
        if keys is None:
            return None
        window = getattr(self, which)
        import x_display
        x_display.Keys(window.env, window.window, *keys)
        picture = window.Picture()
        back = [k.replace("Prior", "Next") for k in keys]
        x_display.Keys(window.env, window.window, *back)
        return picture

    def Resize(self, cols, rows, program_tty):
        """Both windows to cols x rows cells; returns the sizes reached."""
        reached = self.program.ResizeCells(cols, rows,
                                           lambda: program_process.TtySize(program_tty))
        ref_tty = self.reference.tty
        reference = self.reference.ResizeCells(cols, rows, lambda: program_process.TtySize(ref_tty))
        return reached, reference

    def Reader(self, program_tty):
        return program_process.PtyReader(program_tty)

    def Save(self, capture, path):
        capture.Save(path + ".png")

    def close(self):
        self.CloseProgram()
        if self.reference:
            self.reference.close()
