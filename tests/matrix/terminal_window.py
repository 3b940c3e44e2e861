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
        self.window = x_display.FindWindow(self.env, title)
        if self.window is None:
            self.close()
            raise RuntimeError(f"{emulator}: no window titled {title}")

    def Picture(self):
        shot = x_display.StableScreenshot(self.env, self.window)
        return shot.WithoutTop(emulators.CHROME_TOP.get(self.emulator, 0))

    def Size(self):
        return x_display.WindowSize(self.env, self.window)

    def ResizeCells(self, cols, rows, tty_size, cell=None):
        """Resizes the window until its terminal reports cols x rows; tty_size()
        reads the terminal's size. Returns the size reached."""
        width, height = self.Size()
        now_rows, now_cols = tty_size()
        cell_w = cell[0] if cell else width / max(now_cols, 1)
        cell_h = cell[1] if cell else height / max(now_rows, 1)
        pad_w = width - cell_w * now_cols
        pad_h = height - cell_h * now_rows
        reached = (now_rows, now_cols)
        for _ in range(4):
            target_w = int(round(pad_w + cell_w * cols + cell_w / 2))
            target_h = int(round(pad_h + cell_h * rows + cell_h / 2))
            x_display.Resize(self.env, self.window, max(target_w, 1), max(target_h, 1))
            reached = self._SettledSize(tty_size)
            if reached == (rows, cols):
                break
            pad_w += (cols - reached[1]) * cell_w * 0.5
            pad_h += (rows - reached[0]) * cell_h * 0.5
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
