# SPDX-License-Identifier: MIT
# The matrix's side of relay.py: makes the two FIFOs, hands the relay a
# request and waits for its answer (the terminal has parsed all of it then).
import os
import select
import time

import program_process

HERE = os.path.dirname(os.path.abspath(__file__))


def RelayCommand(folder):
    return ["python3", os.path.join(HERE, "relay.py"), folder]


class RelayClient:
    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        for name in ("requests", "answers", "tty"):
            path = os.path.join(folder, name)
            if os.path.exists(path):
                os.unlink(path)
        os.mkfifo(os.path.join(folder, "requests"))
        os.mkfifo(os.path.join(folder, "answers"))
        # Both ends held here, so neither open waits for the relay.
        self.requests = os.open(os.path.join(folder, "requests"), os.O_RDWR)
        self.answers = os.open(os.path.join(folder, "answers"), os.O_RDWR)
        self.answer_buffer = b""
        self.count = 0
        self.tty = None

    def WaitStarted(self, timeout=30.0):
        path = os.path.join(self.folder, "tty")

        def Started():
            if not os.path.exists(path):
                return False
            with open(path) as f:
                self.tty = f.read().strip() or None
            return self.tty is not None

        if not program_process.WaitUntil(Started, timeout):
            raise RuntimeError(f"the relay in {self.folder} did not start")

    def Send(self, kind, data, timeout=20.0):
        """Has the relay write `data` (raw bytes, or a screen description as
        JSON text); returns its answer as a list of words."""
        self.count += 1
        path = os.path.join(self.folder, f"request{self.count}")
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        os.write(self.requests, f"{kind} {path}\n".encode())
        deadline = time.monotonic() + timeout
        while b"\n" not in self.answer_buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"the relay in {self.folder} gave no answer")
            ready, _, _ = select.select([self.answers], [], [], left)
            if ready:
                self.answer_buffer += os.read(self.answers, 4096)
        line, self.answer_buffer = self.answer_buffer.split(b"\n", 1)
        return line.decode().split()

    def CloseRelay(self):
        os.close(self.requests)
        os.close(self.answers)
