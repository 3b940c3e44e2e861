# SPDX-License-Identifier: MIT
# GNU screen as a matrix host: each screen session runs in a tmux session of
# the same size that stands for the user's terminal; what screen shows there
# is read with tmux's capture-pane, and screen's own scrollback with its
# hardcopy -h.
import os
import shutil
import subprocess
import time

import program_process
import relay_client
import tmux_host

HERE = os.path.dirname(os.path.abspath(__file__))

SCREENRC = """\
startup_message off
defscrollback 5000
vbell off
bell_msg ""
defutf8 on
hardstatus off
altscreen off
msgwait 0
"""


def Available():
    return shutil.which("screen") is not None and tmux_host.Available()


class Screen:
    def __init__(self, folder, tmux):
        self.folder = folder
        self.tmux = tmux
        self.rc = os.path.join(folder, "screenrc")
        with open(self.rc, "w") as f:
            f.write(SCREENRC)
        # Its sockets in our folder, never the user's.
        self.env = {"SCREENDIR": os.path.join(folder, "screens")}
        os.makedirs(self.env["SCREENDIR"], mode=0o700, exist_ok=True)

    def Command(self, name, argv):
        return ["screen", "-c", self.rc, "-S", name, *argv]

    def Run(self, name, *args):
        env = dict(os.environ, **self.env)
        subprocess.run(["screen", "-S", name, "-X", *args], env=env, capture_output=True,
                       check=False, stdin=subprocess.DEVNULL)

    def History(self, name, lines, rows):
        """The `lines` lines of screen's scrollback just above its screen."""
        path = os.path.join(self.folder, f"hardcopy-{name}")
        if os.path.exists(path):
            os.unlink(path)
        self.Run(name, "hardcopy", "-h", path)
        program_process.WaitUntil(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 10)
        time.sleep(0.1)
        with open(path, encoding="utf-8", errors="replace") as f:
            content = f.read().split("\n")
        if content and content[-1] == "":
            content.pop()
        # hardcopy leaves the screen's trailing empty rows out.
        content += [""] * max(0, rows - len(content))
        return tmux_host.Capture("\n".join(line.rstrip() for line in
                                           content[:len(content) - rows][-lines:]), "")


class ScreenRelay(relay_client.RelayClient):
    """The probe's terminal in GNU screen (in tmux)."""

    def __init__(self, tmux, screen, name, folder, cols=80, rows=25):
        super().__init__(folder)
        self.tmux, self.name = tmux, name
        tmux.NewSession(name, cols, rows, screen.Command(f"matrix-{name}",
                                                         relay_client.RelayCommand(folder)),
                        screen.env)
        self.WaitStarted()

    def Picture(self):
        return self.tmux.Capture(self.name)

    def close(self):
        self.tmux.Run("kill-session", "-t", self.name, check=False)
        self.CloseRelay()


class ScreenHost(tmux_host.TmuxHost):
    def __init__(self, folder):
        super().__init__(folder)
        self.name = "screen"
        self.screen = Screen(folder, self.tmux)
        self.rows = 25

    def OpenReference(self, cols=80, rows=25):
        self.reference = ScreenRelay(self.tmux, self.screen, "reference",
                                     os.path.join(self.folder, "reference"), cols, rows)

    def OpenProgram(self, tag, extra_env, cols=80, rows=25):
        import x_host
        folder = os.path.join(self.folder, tag)
        os.makedirs(folder, exist_ok=True)
        argv = self.screen.Command("matrix-program",
                                   ["bash", "--noprofile", "--rcfile",
                                    os.path.join(HERE, "session.bashrc"), "-i"])
        self.tmux.NewSession("program", cols, rows, argv,
                             dict(extra_env, MATRIX_DIR=folder, MATRIX_TITLE=f"matrix-{tag}",
                                  **self.screen.env))
        return x_host.WaitShell(folder)

    def CloseProgram(self):
        self.screen.Run("matrix-program", "quit")
        super().CloseProgram()

    def Draw(self, description):
        import json
        self.rows = description["rows"]
        answer = self.reference.Send("screen", json.dumps(description))
        if answer[0] != "ok":
            raise RuntimeError(f"the reference terminal did not answer: {answer}")

    def CaptureHistory(self, which, lines):
        return self.screen.History(f"matrix-{which}", lines, self.rows)

    def close(self):
        self.screen.Run("matrix-program", "quit")
        self.screen.Run("matrix-reference", "quit")
        super().close()
