#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Runs inside a terminal under test and writes to it what the matrix asks:
# raw bytes (the probe's cut sequences) or a whole screen drawn by the
# reference writer. After each request it asks the terminal where its cursor
# is: the answer comes only once the terminal has parsed everything before it.
#
#   relay.py DIR    reads requests from DIR/requests, answers to DIR/answers
#
# A request is one line: "bytes FILE" or "screen FILE" (a description for
# reference_writer.py). The answer is "ok ROW COL ROWS COLS" (cursor counted
# from 0, the terminal's size) or "noreply ROWS COLS" when the terminal did
# not answer within two seconds (its parser swallowed the question).
import fcntl
import os
import re
import select
import struct
import sys
import termios
import time
import tty

# No bytecode caches beside the sources: the tests touch nothing there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference_writer  # noqa: E402

_REPORT = re.compile(rb"\x1b\[(\d+);(\d+)R")


def Size(fd):
    rows, cols, _, _ = struct.unpack("HHHH", fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8))
    return rows, cols


def WriteAll(fd, data):
    while data:
        done = os.write(fd, data)
        data = data[done:]


def AskCursor(fd):
    # What the terminal typed before (nothing is typed here) is dropped.
    termios.tcflush(fd, termios.TCIFLUSH)
    WriteAll(fd, b"\x1b[6n")
    got = b""
    deadline = time.monotonic() + 2.0
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            got += os.read(fd, 256)
            match = _REPORT.search(got)
            if match:
                return int(match.group(1)) - 1, int(match.group(2)) - 1
    return None


def main():
    folder = sys.argv[1]
    fd = os.open("/dev/tty", os.O_RDWR)
    tty.setraw(fd)
    title = os.environ.get("MATRIX_TITLE")
    if title:
        WriteAll(fd, f"\x1b]2;{title}\x07".encode())
    with open(os.path.join(folder, "tty"), "w") as f:
        f.write(os.ttyname(0) + "\n")
    answers = os.open(os.path.join(folder, "answers"), os.O_WRONLY)
    with open(os.path.join(folder, "requests"), "rb", buffering=0) as requests:
        pending = b""
        while True:
            chunk = requests.read(4096)
            if not chunk:
                time.sleep(0.01)
                continue
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                kind, path = line.decode().split(" ", 1)
                with open(path, "rb") as f:
                    data = f.read()
                if kind == "screen":
                    data = reference_writer.Encode(reference_writer.Load(data))
                WriteAll(fd, data)
                rows, cols = Size(fd)
                cursor = AskCursor(fd)
                if cursor is None:
                    answer = f"noreply {rows} {cols}\n"
                else:
                    answer = f"ok {cursor[0]} {cursor[1]} {rows} {cols}\n"
                WriteAll(answers, answer.encode())


if __name__ == "__main__":
    main()
