# SPDX-License-Identifier: MIT
# The steps the matrix takes with the program in one terminal host, and at
# every screen the user waits at, the comparison with the same screen drawn
# whole by the reference writer in the same terminal. The screens come from
# walk.py (the PC screen model), never from the program.
import os
import signal
import time

import program_process as proc
import walk

LAG_SECONDS = 4.0

# The table's columns, in the order taken.
STEPS = [
    "first prompt", "wrapped lines", "60-line entry", "60-line scrollback",
    "60 lines after a passed one", "its scrollback", "1x1 and back", "40 columns", "60 columns",
    "132 columns", "after a lag", "stop and fg", "last prompt", "end", "break in long output",
]


class Failure(Exception):
    """A step could not be taken (the program or terminal never got there)."""


class WalkSession:
    def __init__(self, host, out, program, scratch):
        self.host, self.out, self.program = host, out, program
        self.scratch = scratch
        self.results = {}
        os.makedirs(out, exist_ok=True)
        self.run_dir = os.path.join(scratch, "run")
        os.makedirs(self.run_dir, exist_ok=True)
        self.list_path = os.path.join(scratch, "walk.lst")
        with open(self.list_path, "wb") as f:
            f.write(walk.ListBytes())
        self.tty = self.pid = self.shell = None
        self.rows, self.cols = 25, 80
        self.reference_size = (25, 80)

    # --- the program and its states ---

    def _Start(self, command):
        """Types `command` into the program's shell (started at the first
        call, in a window of its own); the walk's window serves the break
        run too, so its size stays that of the reference window."""
        if self.shell is None:
            env = {"MATRIX_PROGRAM": self.program, "MATRIX_LIST": self.list_path,
                   "MATRIX_RUN": self.run_dir, "MATRIX_LINES": walk.StreamArgument()}
            self.tty, self.shell = self.host.OpenProgram("session", env)
        elif self.pid and proc.Alive(self.pid):
            os.kill(self.pid, signal.SIGKILL)
            proc.WaitUntil(lambda: not proc.Alive(self.pid), 10)
        proc.WaitUntil(lambda: proc.ShellWaits(self.shell), 20)
        proc.Type(self.tty, command)
        def Found():
            for child in proc.Children(self.shell):
                if self.program in proc.CommandLine(child):
                    self.pid = child
                    return True
            return False

        if not proc.WaitUntil(Found, 20):
            raise Failure("the program did not start")

    def _Drained(self):
        return proc.WaitUntil(lambda: proc.OutputQueued(self.tty) == 0, 30)

    def _AtKeyRead(self, since_reads=None, timeout=60):
        """Waits for the program's next key read (after `since_reads` reads
        had been made), all its output taken by the terminal."""
        def Ready():
            if not proc.Alive(self.pid):
                raise Failure("the program ended")
            if since_reads is not None and _Reads(self.pid) <= since_reads:
                return False
            return proc.ReadsTerminal(self.pid)

        if not proc.WaitUntil(Ready, timeout):
            raise Failure("the program never waited for a key")
        if not self._Drained():
            raise Failure("the terminal never took the program's output")

    def _Answer(self, key=b"n"):
        before = _Reads(self.pid)
        proc.Type(self.tty, key)
        self._AtKeyRead(since_reads=before)

    def _Resize(self, cols, rows):
        before = proc.Written(self.pid)
        reached, reference = self.host.Resize(cols, rows, self.tty)
        self.rows, self.cols = reached
        self.reference_size = reference
        # The program draws the standing screen again for the new size.
        proc.WaitUntil(lambda: proc.Written(self.pid) > before, 5)
        self._AtKeyRead()
        return reached, reference

    # --- comparisons ---

    def _Record(self, step, verdict, note=""):
        self.results[step] = (verdict, note)

    def _Compare(self, step, screen, *others):
        """Compares what the terminal shows with `screen` drawn whole by the
        reference writer; with `others`, with each of them until one is the
        same (a screen the oracle knows only up to a choice)."""
        if (self.rows, self.cols) != (screen.rows, screen.cols):
            self._Record(step, "skipped", f"window is {self.cols}x{self.rows}, not "
                                          f"{screen.cols}x{screen.rows}")
            return
        if self.reference_size != (self.rows, self.cols):
            self._Record(step, "skipped", f"the reference window is {self.reference_size[1]}x"
                                          f"{self.reference_size[0]}")
            return
        shown = self.host.Capture("program")
        drawn_all = []
        for candidate in (screen,) + others:
            self.host.Draw(candidate.Describe())
            drawn = self.host.Capture("reference")
            if shown == drawn:
                self._Record(step, "same")
                return
            drawn_all.append(drawn)
        self._Judge(step, shown, *drawn_all)

    def _CompareHistory(self, step, screen):
        if not self.host.HistoryReadable():
            self._Record(step, "skipped", "no scrollback reached by keys")
            return
        lines = len(screen.history)
        shown = self.host.CaptureHistory("program", lines)
        self.host.Draw(screen.Describe(history=lines))
        drawn = self.host.CaptureHistory("reference", lines)
        self._Judge(step, shown, drawn)

    def _Judge(self, step, shown, drawn, *others):
        if shown == drawn:
            self._Record(step, "same")
            return
        slug = "".join(c if c.isalnum() else "-" for c in step)
        self.host.Save(shown, os.path.join(self.out, f"{slug}.program"))
        self.host.Save(drawn, os.path.join(self.out, f"{slug}.reference"))
        for number, other in enumerate(others, 2):
            self.host.Save(other, os.path.join(self.out, f"{slug}.reference{number}"))
        self._Record(step, "differs", f"{self.out}/{slug}.*")

    def _Step(self, step, action):
        try:
            action()
        except (Failure, RuntimeError, OSError) as failure:
            self._Record(step, "failed", f"{type(failure).__name__}: {failure}")
            return False
        return True

    # --- the walk ---

    def Walk(self):
        command = b'"$MATRIX_PROGRAM" "$MATRIX_LIST" "$MATRIX_RUN" Sysop FILESERVER\r'
        try:
            self._Start(command)
            self._AtKeyRead()
        except Failure as failure:
            for step in STEPS[:-1]:
                self._Record(step, "failed", str(failure))
            return
        steps = [
            ("first prompt", lambda: self._Compare("first prompt", walk.Screen("first", 25, 80))),
            ("wrapped lines", lambda: (self._Answer(),
                                       self._Compare("wrapped lines", walk.Screen("wrapped", 25, 80)))),
            ("60-line entry", lambda: (self._Answer(),
                                       self._Compare("60-line entry", walk.Screen("long", 25, 80)))),
            ("60-line scrollback", lambda: self._CompareHistory("60-line scrollback",
                                                                walk.Screen("long", 25, 80))),
            ("60 lines after a passed one", lambda: (
                self._Answer(), self._Compare("60 lines after a passed one",
                                              walk.Screen("long after passed", 25, 80)))),
            ("its scrollback", lambda: self._CompareHistory("its scrollback",
                                                            walk.Screen("long after passed", 25, 80))),
            ("1x1 and back", self._TinyAndBack),
            ("40 columns", lambda: self._Narrow("40 columns", 40, "at 40")),
            ("60 columns", lambda: self._Narrow("60 columns", 60, "at 60")),
            ("132 columns", lambda: self._Narrow("132 columns", 132, "at 132")),
            ("after a lag", self._Lag),
            ("stop and fg", self._StopAndFg),
            ("last prompt", lambda: (self._Answer(),
                                     self._Compare("last prompt", walk.Screen("last", 25, 80)))),
            ("end", self._End),
        ]
        for number, (step, action) in enumerate(steps):
            if not self._Step(step, action):
                for later, _ in steps[number + 1:]:
                    self._Record(later, "failed", f"not reached: {step} failed")
                break

    def _TinyAndBack(self):
        self._Resize(1, 1)
        self._Resize(80, 25)
        self._Compare("1x1 and back", walk.Screen("long after passed", 25, 80))

    def _Narrow(self, step, cols, key):
        self._Resize(cols, 25)
        self._Answer()
        self._Compare(step, walk.Screen(key, 25, cols))

    def _Lag(self):
        self._Resize(80, 25)
        reader = self.host.Reader(self.tty)
        if reader is None:
            raise Failure("no process reads the terminal")
        os.kill(reader, signal.SIGSTOP)
        try:
            before = _Reads(self.pid)
            proc.Type(self.tty, b"n")
            # The lag itself: the emulator stands still while the walk runs.
            time.sleep(LAG_SECONDS)
        finally:
            os.kill(reader, signal.SIGCONT)
        self._AtKeyRead(since_reads=before, timeout=120)
        self._Compare("after a lag", walk.Screen("after the lag", 25, 80))

    def _StopAndFg(self):
        os.kill(self.pid, signal.SIGTSTP)
        if not proc.WaitUntil(lambda: proc.Stopped(self.pid), 20):
            raise Failure("the program did not stop")
        if not proc.WaitUntil(lambda: proc.ShellWaits(self.shell), 20):
            raise Failure("the shell did not take the terminal back")
        before = proc.Written(self.pid)
        proc.Type(self.tty, b"fg\r")
        proc.WaitUntil(lambda: proc.Written(self.pid) > before, 20)
        self._AtKeyRead()
        self._Compare("stop and fg", walk.Screen("after the lag", 25, 80))

    def _End(self):
        proc.Type(self.tty, b"n")
        if not proc.WaitUntil(lambda: not proc.Alive(self.pid), 30):
            raise Failure("the program did not end")
        self._Drained()
        proc.WaitUntil(lambda: proc.ShellWaits(self.shell), 20)
        self._Compare("end", walk.EndScreen(25, 80))

    def Break(self):
        """A list from a pipe that keeps coming, the break key typed while it
        scrolls: the ^C screen."""
        step = "break in long output"
        # The break key's SIGINT goes to the whole pipeline: the producer
        # ignores it and ends by SIGPIPE, else bash would end the line that
        # the program left the cursor on.
        command = (b'(trap "" INT QUIT; exec yes "$MATRIX_LINES") | "$MATRIX_PROGRAM" /dev/stdin '
                   b'"$MATRIX_RUN" '
                   b'Sysop FILESERVER\r')

        def Action():
            if self.pid and proc.Alive(self.pid):
                os.kill(self.pid, signal.SIGKILL)
                proc.WaitUntil(lambda: not proc.Alive(self.pid), 10)
            if self.tty and (self.rows, self.cols) != (25, 80):
                (self.rows, self.cols), self.reference_size = self.host.Resize(80, 25, self.tty)
            self._Start(command)
            # Well past the first screen: the title has scrolled away.
            if not proc.WaitUntil(lambda: proc.Written(self.pid) > 200000, 60):
                raise Failure("the program did not write its long output")
            proc.Type(self.tty, b"\x1c")
            if not proc.WaitUntil(lambda: not proc.Alive(self.pid), 30):
                raise Failure("the program did not end at the break")
            self._Drained()
            proc.WaitUntil(lambda: proc.ShellWaits(self.shell), 20)
            self._Compare(step, *walk.BreakScreens(25, 80))

        self._Step(step, Action)
        self.host.CloseProgram()


def _Reads(pid):
    try:
        with open(f"/proc/{pid}/io") as f:
            for line in f:
                if line.startswith("syscr:"):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    return 0
