# SPDX-License-Identifier: MIT
# The emulators of the matrix as data: how each is started on a fixed font
# and size with a command in it, and how its scrollback is paged back.
# Cursor blinking is left at each one's default: the matrix never gives an
# emulator the keyboard focus while it takes a picture, and an unfocused
# cursor is a steady outline everywhere.
import os

FONT = "DejaVu Sans Mono"
FONT_SIZE = 10
BITMAP_FONT = "-misc-fixed-medium-r-normal--15-140-75-75-c-90-iso10646-1"


def _Xterm(title, cols, rows, argv, home):
    # The core bitmap font (misc-fixed, with box drawing and umlauts): Xft's
    # anti-aliased glyphs reach into the next cell, so a written blank and
    # an erased one would differ by a pixel.
    return ["xterm", "-T", title, "-geometry", f"{cols}x{rows}", "-fn", BITMAP_FONT,
            "+bc", "+sb", "-sl", "2000", "-xrm", "XTerm*allowTitleOps: false", "-e", *argv]


def _Urxvt(title, cols, rows, argv, home):
    return ["urxvt", "-title", title, "-geometry", f"{cols}x{rows}",
            "-fn", f"xft:{FONT}:size={FONT_SIZE}", "-sl", "2000", "+sb", "-e", *argv]


def _St(title, cols, rows, argv, home):
    # Without anti-aliasing, whose soft edges reach a pixel into the next
    # cell or the border.
    return ["st", "-t", title, "-g", f"{cols}x{rows}",
            "-f", f"{FONT}:size={FONT_SIZE}:antialias=false", "-e", *argv]


def _Mlterm(title, cols, rows, argv, home):
    return ["mlterm", "--title", title, "--geometry", f"{cols}x{rows}", "--fontsize", "14",
            "--sl", "2000", "--sb=false", "--blink=false", "-e", *argv]


def _Alacritty(title, cols, rows, argv, home):
    return ["alacritty", "--title", title,
            "-o", f"window.dimensions.columns={cols}", "-o", f"window.dimensions.lines={rows}",
            "-o", f"font.normal.family='{FONT}'", "-o", f"font.size={FONT_SIZE}",
            "-o", "cursor.style.blinking=Never", "-e", *argv]


def _Kitty(title, cols, rows, argv, home):
    return ["kitty", "--title", title, "--config", "NONE",
            "-o", f"font_family={FONT}", "-o", f"font_size={FONT_SIZE}",
            "-o", f"initial_window_width={cols}c", "-o", f"initial_window_height={rows}c",
            "-o", "remember_window_size=no", "-o", "cursor_blink_interval=0",
            "-o", "window_padding_width=0", "-o", "placement_strategy=top-left",
            "-o", "allow_remote_control=no", "-o", "confirm_os_window_close=0",
            "-o", "linux_display_server=x11", *argv]


def _Konsole(title, cols, rows, argv, home):
    profiles = os.path.join(home, ".local/share/konsole")
    os.makedirs(profiles, exist_ok=True)
    with open(os.path.join(profiles, "matrix.profile"), "w") as f:
        f.write(f"[Appearance]\nFont={FONT},{FONT_SIZE},-1,5,50,0,0,0,0,0\n"
                "AntiAliasFonts=false\n[Cursor Options]\nCursorShape=0\n[General]\nName=matrix\nParent=FALLBACK/\n"
                "ShowTerminalSizeHint=false\n"
                f"TerminalColumns={cols}\nTerminalRows={rows}\n[Scrolling]\nHistoryMode=1\n"
                "HistorySize=2000\nScrollBarPosition=2\nHighlightScrolledLines=false\n[Terminal Features]\nBlinkingCursorEnabled=false\n")
    config = os.path.join(home, ".config")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "konsolerc"), "w") as f:
        f.write("[KonsoleWindow]\nShowMenuBarByDefault=false\n"
                "[MainWindow][Toolbar mainToolBar]\nHidden=true\n"
                "[MainWindow][Toolbar sessionToolbar]\nHidden=true\n"
                "[Notification Messages]\nCloseAllTabs=true\n")
    return ["konsole", "--nofork", "--separate", "--profile", "matrix", "-p", f"tabtitle={title}",
            "--hide-menubar", "--hide-tabbar", "-e", *argv]


def _GnomeTerminal(title, cols, rows, argv, home):
    # Its server is started by D-Bus, which must hand it our display first;
    # its settings live in dconf, under this run's home.
    profile = ("org.gnome.Terminal.Legacy.Profile:/org/gnome/terminal/legacy/profiles:/"
               ":b1dcc9dd-5262-4d8d-a863-c897e6d979b9/")
    settings = [("scrollbar-policy", "'never'"), ("cursor-blink-mode", "'off'"),
                ("use-system-font", "false"), ("font", f"'{FONT} {FONT_SIZE}'"),
                ("scrollback-lines", "2000"), ("audible-bell", "false")]
    script = "dbus-update-activation-environment DISPLAY LANG HOME && " + " && ".join(
        f"gsettings set {profile} {key} \"{value}\"" for key, value in settings) + \
        " && gsettings set org.gnome.Terminal.Legacy.Settings default-show-menubar false" + \
        ' && exec "$@"'
    return ["sh", "-c", script, "sh", "gnome-terminal", "--wait", f"--geometry={cols}x{rows}", "--",
            *argv]


def _Xfce4Terminal(title, cols, rows, argv, home):
    return ["xfce4-terminal", "--disable-server", "--title", title, f"--geometry={cols}x{rows}",
            f"--font={FONT} {FONT_SIZE}", "--hide-menubar", "--hide-toolbar", "--hide-scrollbar",
            "-x", *argv]


def _Lxterminal(title, cols, rows, argv, home):
    folder = os.path.join(home, ".config/lxterminal")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "lxterminal.conf"), "w") as f:
        f.write(f"[general]\nfontname={FONT} {FONT_SIZE}\ncursorblinks=false\nhidescrollbar=true\n"
                "hidemenubar=true\nscrollback=2000\ndisallowbold=false\n")
    return ["lxterminal", "--no-remote", "-t", title, f"--geometry={cols}x{rows}", "-e",
            " ".join(f"'{a}'" for a in argv)]


def _Sakura(title, cols, rows, argv, home):
    return ["sakura", "-t", title, "-c", str(cols), "-r", str(rows), "-f", f"{FONT} {FONT_SIZE}",
            "-x", " ".join(f"'{a}'" for a in argv)]


# name, launcher, the keys that page the scrollback back (None: it keeps no
# scrollback that keys reach). The command in each window also sets the
# title by OSC 2, for those that take no title option.
EMULATORS = [
    ("xterm", _Xterm, ["shift+Prior"]),
    ("urxvt", _Urxvt, ["shift+Prior"]),
    ("st", _St, None),
    ("mlterm", _Mlterm, ["shift+Prior"]),
    ("alacritty", _Alacritty, ["shift+Prior"]),
    ("kitty", _Kitty, ["ctrl+shift+Prior"]),
    ("konsole", _Konsole, ["shift+Prior"]),
    ("gnome-terminal", _GnomeTerminal, ["shift+Prior"]),
    ("xfce4-terminal", _Xfce4Terminal, ["shift+Prior"]),
    ("lxterminal", _Lxterminal, ["shift+Prior"]),
    ("sakura", _Sakura, ["shift+Prior"]),
]

# Rows of pixels at the window's top that are no part of the terminal (a tool
# bar whose buttons change with the selection): left out of every picture.
CHROME_TOP = {"konsole": 32}


def Names():
    return [name for name, _, _ in EMULATORS]


def Launcher(name):
    for entry in EMULATORS:
        if entry[0] == name:
            return entry[1]
    raise KeyError(name)


def ScrollKeys(name):
    for entry in EMULATORS:
        if entry[0] == name:
            return entry[2]
    raise KeyError(name)
