# SPDX-License-Identifier: MIT
# One emulator window under the matrix's Xvfb with a command running in it:
# started at a size in cells, found by its title, pictured, resized, and the
# process that reads its pseudo-terminal (to stop for a lag) found.
import os
import signal
import subprocess
import time

import emulators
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


class RelayWindow(TerminalWindow):
    """A window whose command is relay.py: it writes what it is given."""

    def __init__(self, env, emulator, folder, title, cols, rows):
        os.makedirs(folder, exist_ok=True)
        for name in ("requests", "answers"):
            path = os.path.join(folder, name)
            if os.path.exists(path):
                os.unlink(path)
            os.mkfifo(path)
        self.count = 0
        super().__init__(env, emulator, folder, title, cols, rows,
                         ["python3", os.path.join(HERE, "relay.py"), folder])
        # Opening the FIFOs waits for the relay; a relay that never came
        # leaves the window to fail on the first request instead.
        self.requests = os.open(os.path.join(folder, "requests"), os.O_RDWR)
        self.answers = os.open(os.path.join(folder, "answers"), os.O_RDWR)
        self.answer_buffer = b""
        self.tty = self._WaitTty()

    def _WaitTty(self, timeout=20.0):
        path = os.path.join(self.folder, "tty")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(path):
                with open(path) as f:
                    name = f.read().strip()
                if name:
                    return name
            time.sleep(0.05)
        raise RuntimeError(f"{self.emulator}: the relay did not start")

    def Send(self, kind, data, timeout=20.0):
        """Has the relay write `data` (raw bytes, or a screen description as
        JSON text); returns its answer as a list of words."""
        self.count += 1
        path = os.path.join(self.folder, f"request{self.count}")
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        os.write(self.requests, f"{kind} {path}\n".encode())
        import select
        deadline = time.monotonic() + timeout
        while b"\n" not in self.answer_buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"{self.emulator}: the relay gave no answer")
            ready, _, _ = select.select([self.answers], [], [], left)
            if ready:
                self.answer_buffer += os.read(self.answers, 4096)
        line, self.answer_buffer = self.answer_buffer.split(b"\n", 1)
        return line.decode().split()

    def TtySize(self):
        import fcntl, struct, termios
        fd = os.open(self.tty, os.O_RDWR | os.O_NOCTTY)
        try:
            rows, cols, _, _ = struct.unpack("HHHH", fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8))
        finally:
            os.close(fd)
        return rows, cols
