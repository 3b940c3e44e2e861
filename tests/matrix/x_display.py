# SPDX-License-Identifier: MIT
# The X side of the matrix: a private Xvfb, finding an emulator's window by
# its title, its picture (xwd, read here without ImageMagick), resizing it in
# character cells and typing into it through XTEST.
import os
import struct
import subprocess
import time


class Display:
    """A private Xvfb server; `env` runs X clients on it."""

    def __init__(self, width=2900, height=1200):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()

    def env(self, base):
        env = dict(base)
        env["DISPLAY"] = self.name
        return env

    def close(self):
        self.process.terminate()
        self.process.wait()


def Run(env, *argv):
    return subprocess.run(list(argv), env=env, capture_output=True, text=True, check=False).stdout


def FindWindow(env, title, timeout=30.0):
    """The largest mapped window whose title is `title`, or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ids = Run(env, "xdotool", "search", "--onlyvisible", "--name", f"^{title}$").split()
        best = None
        for window in ids:
            geometry = WindowSize(env, window)
            if geometry and (best is None or geometry[0] * geometry[1] > best[1]):
                best = (window, geometry[0] * geometry[1])
        if best:
            return best[0]
        time.sleep(0.1)
    return None


def WindowSize(env, window):
    out = Run(env, "xdotool", "getwindowgeometry", window)
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Geometry:"):
            width, height = line.split()[1].split("x")
            return int(width), int(height)
    return None


class Picture:
    """A window's pixels as xwd gives them (32 bits a pixel, 24-bit depth)."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    def __eq__(self, other):
        return (self.width, self.height, self.rows) == (other.width, other.height, other.rows)

    def WithoutTop(self, rows):
        return Picture(self.width, self.height - rows, self.rows[rows:])

    def Save(self, path):
        """Writes the picture as PNG through ImageMagick (bgra raw in)."""
        raw = b"".join(self.rows)
        subprocess.run(["/usr/bin/convert", "-size", f"{self.width}x{self.height}", "-depth", "8",
                        "bgra:-", "-alpha", "off", path], input=raw, check=True)


def Screenshot(env, window):
    data = subprocess.run(["xwd", "-silent", "-id", window], env=env, capture_output=True,
                          check=False).stdout
    if len(data) < 100:
        return None
    header_size = struct.unpack(">I", data[0:4])[0]
    fields = struct.unpack(">25I", data[0:100])
    width, height = fields[4], fields[5]
    bits_per_pixel, bytes_per_line = fields[11], fields[12]
    colours = fields[19]
    if bits_per_pixel != 32:
        raise RuntimeError(f"xwd gave {bits_per_pixel} bits a pixel")
    start = header_size + colours * 12
    rows = [data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
            for y in range(height)]
    return Picture(width, height, rows)


def StableScreenshot(env, window, settle=0.15, timeout=8.0, agreeing=3):
    """The picture once `agreeing` shots `settle` seconds apart agree: an
    emulator draws what it parsed a little later, on its own clock."""
    last = Screenshot(env, window)
    same = 1
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        time.sleep(settle)
        shot = Screenshot(env, window)
        if shot is not None and shot == last:
            same += 1
            if same >= agreeing:
                return shot
        else:
            same = 1
        last = shot
    return last


def Resize(env, window, width, height):
    Run(env, "xdotool", "windowsize", window, str(width), str(height))


def Move(env, window, x, y):
    Run(env, "xdotool", "windowmove", "--sync", window, str(x), str(y))


def Focus(env, window):
    Run(env, "xdotool", "windowfocus", "--sync", window)


def Keys(env, window, *keys):
    """Types through XTEST into the window, then gives the focus to the root
    window again: no emulator shows a focused (perhaps blinking) cursor in
    a picture."""
    Focus(env, window)
    Run(env, "xdotool", "key", "--delay", "80", *keys)
    Unfocus(env)


def Unfocus(env):
    root = Run(env, "xwininfo", "-root").split("Window id:")[1].split()[0]
    Run(env, "xdotool", "mousemove", "4000", "4000")
    Focus(env, root)
