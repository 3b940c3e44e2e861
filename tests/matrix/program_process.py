# SPDX-License-Identifier: MIT
# What the matrix knows of the program it runs in a terminal: keys typed on
# that terminal (TIOCSTI: through the line discipline, as typed, so the
# break character raises its signal there), and the states it waits for
# (a key read, stopped, ended, all output taken by the emulator).
import fcntl
import os
import termios
import time


def WaitUntil(done, timeout=30.0, every=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if done():
            return True
        time.sleep(every)
    return done()


def Type(tty, data):
    fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
    try:
        for byte in data:
            fcntl.ioctl(fd, termios.TIOCSTI, bytes([byte]))
    finally:
        os.close(fd)


def OutputQueued(tty):
    """Bytes written to the terminal that its emulator has not read yet."""
    fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
    try:
        return int.from_bytes(fcntl.ioctl(fd, termios.TIOCOUTQ, b"\0" * 4), "little")
    finally:
        os.close(fd)


def TtySize(tty):
    fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
    try:
        packed = fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8)
    finally:
        os.close(fd)
    return int.from_bytes(packed[0:2], "little"), int.from_bytes(packed[2:4], "little")


def Alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def Stopped(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("T", "t")
    except FileNotFoundError:
        return False


def ReadsTerminal(pid):
    """Blocked in read() on a terminal, with no signal waiting for it: the
    state of a key read (or a shell at its prompt)."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
        if not fields or fields[0] != "0":
            return False
        target = os.readlink(f"/proc/{pid}/fd/{int(fields[1], 16)}")
        with open(f"/proc/{pid}/status") as f:
            status = dict(line.split(":", 1) for line in f if ":" in line)
        if int(status["SigPnd"], 16) or int(status["ShdPnd"], 16):
            return False
    except (FileNotFoundError, ProcessLookupError, PermissionError, ValueError, KeyError):
        return False
    return target == "/dev/tty" or target.startswith("/dev/pts/")


def ShellWaits(pid):
    """A shell at its prompt: blocked in read, select or poll (readline
    waits in pselect), with no signal waiting for it."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
        with open(f"/proc/{pid}/status") as f:
            status = dict(line.split(":", 1) for line in f if ":" in line)
        if int(status["SigPnd"], 16) or int(status["ShdPnd"], 16):
            return False
    except (FileNotFoundError, ProcessLookupError, ValueError, KeyError):
        return False
    return bool(fields) and fields[0] in ("0", "7", "23", "270", "271")


def Children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except FileNotFoundError:
        return []


def CommandLine(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return [arg.decode(errors="replace") for arg in f.read().split(b"\0")]
    except FileNotFoundError:
        return []


def Written(pid):
    """Bytes the process has written so far (all descriptors)."""
    try:
        with open(f"/proc/{pid}/io") as f:
            for line in f:
                if line.startswith("wchar:"):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    return 0


def PtyReader(tty):
    """The process that holds the master side of `tty` open: the emulator
    (or multiplexer) that reads the program's output."""
    index = tty.rsplit("/", 1)[1]
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fds = os.listdir(f"/proc/{entry}/fd")
        except OSError:
            continue
        for fd in fds:
            # Descriptors come and go while we look (tmux opens one for every
            # command it is sent): one that went away says nothing of the rest.
            try:
                if not os.readlink(f"/proc/{entry}/fd/{fd}").endswith("ptmx"):
                    continue
                with open(f"/proc/{entry}/fdinfo/{fd}") as f:
                    for line in f:
                        if line.startswith("tty-index:") and line.split()[1] == index:
                            return int(entry)
            except OSError:
                continue
    return None
