# SPDX-License-Identifier: MIT
# One emulator window under the matrix's Xvfb with a command running in it:
# started at a size in cells, found by its title, pictured, resized, and the
# process that reads its pseudo-terminal (to stop for a lag) found.
import os
import signal
import subprocess
import time

import emulators
import relay_client
import x_display

HERE = os.path.dirname(os.path.abspath(__file__))


class TerminalWindow:
    def __init__(self, env, emulator, folder, title, cols, rows, argv):
        self.env = dict(env)
        self.env["MATRIX_TITLE"] = title
        self.emulator = emulator
        self.folder = folder
        self.title = title
        os.makedirs(folder, exist_ok=True)
        launcher = emulators.Launcher(emulator)
        command = launcher(title, cols, rows, argv, self.env["HOME"])
        self.log = open(os.path.join(folder, "emulator.log"), "w")
        self.process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log, start_new_session=True)
        self.sizes = {}
        self.window = x_display.FindWindow(self.env, title)
        if self.window is None:
            self.close()
            raise RuntimeError(f"{emulator}: no window titled {title}")

    def Picture(self):
        # Every window drawn anew from its cells first: an emulator that draws
        # only what changed can leave a pixel of a glyph's overhang in the
        # next cell, depending on the order cells came in, and that order is
        # no part of what the terminal holds.
        x_display.Run(self.env, "xrefresh")
        shot = x_display.StableScreenshot(self.env, self.window)
        return shot.WithoutTop(emulators.CHROME_TOP.get(self.emulator, 0))

    def Size(self):
        return x_display.WindowSize(self.env, self.window)

    def ResizeCells(self, cols, rows, tty_size):
        """Resizes the window until its terminal reports cols x rows; tty_size()
        reads the terminal's size. Returns the size reached. Pixel sizes are
        reckoned from the first size seen, whose padding they keep."""
        if not self.sizes:
            self.sizes[tty_size()] = self.Size()
        (base_rows, base_cols), (base_w, base_h) = next(iter(self.sizes.items()))
        cell_w, cell_h = base_w / base_cols, base_h / base_rows
        target = self.sizes.get((rows, cols))
        if target is None:
            target = (base_w + (cols - base_cols) * cell_w, base_h + (rows - base_rows) * cell_h)
        reached = None
        for _ in range(5):
            x_display.Resize(self.env, self.window, max(int(round(target[0])), 1),
                             max(int(round(target[1])), 1))
            reached = self._SettledSize(tty_size)
            if reached == (rows, cols):
                self.sizes.setdefault((rows, cols), self.Size())
                break
            target = (target[0] + (cols - reached[1]) * cell_w,
                      target[1] + (rows - reached[0]) * cell_h)
        return reached

    @staticmethod
    def _SettledSize(tty_size, timeout=3.0):
        last = tty_size()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            time.sleep(0.2)
            now = tty_size()
            if now == last:
                return now
            last = now
        return last

    def close(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.log.close()


class RelayWindow(TerminalWindow, relay_client.RelayClient):
    """A window whose command is relay.py: it writes what it is given."""

    def __init__(self, env, emulator, folder, title, cols, rows):
        relay_client.RelayClient.__init__(self, folder)
        TerminalWindow.__init__(self, env, emulator, folder, title, cols, rows,
                                relay_client.RelayCommand(folder))
        self.WaitStarted()

    def close(self):
        TerminalWindow.close(self)
        self.CloseRelay()
