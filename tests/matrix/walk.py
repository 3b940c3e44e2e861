# SPDX-License-Identifier: MIT
# The list the matrix walks and the screens it should leave: long, wrapped
# and scrolling entries, entries for the narrow and wide windows, a long run
# of entries without a size (the lag), and a last separator (one more pass).
# The screens are those of the PC dialogue on a screen of the window's size,
# drawn by pc_screen, never by the program.
from pc_screen import PcScreen

TITLE = b" " * 32 + b"Velmarot"
SEPARATOR = b"-" * 60
FILLERS = 30000


def _Text(text):
    return text.encode("cp437")


def _Offer(name, lines, size):
    body = [_Text(f"Datei:      {name}")] + [_Text(line) for line in lines]
    body += [_Text(f"Request:    {name}"), _Text(f"Laenge:     {size}"), SEPARATOR]
    return {"name": name, "lines": body, "size": size}


def _Long(name, count, size):
    lines = [f"Zeile {n:02d} von {count} des langen Eintrags {name}, mit Text bis hierher"
             for n in range(1, count + 1)]
    return _Offer(name, lines, size)


def _Widths(name, widths, size):
    lines = []
    for width in widths:
        text = f"{width} Zeichen: "
        text += "".join("abcdefghijklmnopqrstuvwxyz0123456789"[n % 36] for n in range(width - len(text)))
        lines.append(text)
    return _Offer(name, lines, size)


ENTRIES = {
    "first": _Offer("KOMP204.EXE", ["            KOMPAKT 2.04, Packer für DOS",
                                    "            ╔══╗ ─┤├─ Größe ½ ü ä ö ß"], 202600),
    "wrapped": _Widths("BREIT.TXT", [100, 80, 200, 79, 81], 7000),
    "long": _Long("LANG.TXT", 60, 15000),
    "passed": {"name": "LIESMICH.TXT", "lines": [_Text("Datei:      LIESMICH.TXT"),
                                                 _Text("            ohne Laenge"), SEPARATOR],
               "size": None},
    "long after passed": _Long("LANG2.TXT", 60, 16000),
    "at 40": _Widths("SCHMAL.TXT", [50, 40, 39, 100], 4000),
    "at 60": _Widths("MITTEL.TXT", [70, 60, 130], 6000),
    "at 132": _Widths("WEIT.TXT", [140, 132, 200, 80], 13200),
    "after the lag": _Offer("NACHLAG.ZIP", ["            nach dem langen Lauf"], 30000),
    "last": _Offer("LETZTE.ARJ", ["            der letzte Eintrag"], 1000),
}

ORDER = ["first", "wrapped", "long", "passed", "long after passed", "at 40", "at 60", "at 132"]


def ListBytes():
    """The list as a DOS editor wrote it: code page 437, CR LF; the fillers
    (entries without a size) come before "after the lag"."""
    lines = []
    for key in ORDER:
        lines += ENTRIES[key]["lines"]
    for n in range(FILLERS):
        lines += [f"Datei:      FUELL{n:05d}.TXT".encode(), SEPARATOR]
    lines += ENTRIES["after the lag"]["lines"] + ENTRIES["last"]["lines"]
    return b"".join(line + b"\r\n" for line in lines)


def _Kilo(size):
    return f"{size / 1000:4.1f}".encode()


def Screen(key, rows, cols):
    """The screen an entry leaves at its prompt (nothing ordered before)."""
    entry = ENTRIES[key]
    screen = PcScreen(rows, cols)
    screen.Clear()
    screen.WriteLine(TITLE)
    screen.WriteLine()
    for line in entry["lines"]:
        screen.WriteLine(line)
    if entry["size"]:
        screen.WriteLine(b"Size   : " + _Kilo(entry["size"]) + b" kB")
        screen.WriteLine(b"Bisher : " + _Kilo(0) + b" kB")
        screen.WriteLine(b"Bestellen? (J/N) >")
    return screen


def EndScreen(rows, cols):
    """The pass after the last separator: title, an empty line and the one
    empty line of the list's end."""
    screen = PcScreen(rows, cols)
    screen.Clear()
    screen.WriteLine(TITLE)
    screen.WriteLine()
    screen.WriteLine()
    return screen


# The list from a pipe that keeps coming: two lines by turns, so that every
# line moves every row and the program's output never stops.
STREAM_LINES = (b"Zeile A eines Eintrags aus der Pipe, die nicht endet: 0123456789 ABCDEFGHIJ",
                b"Zeile B eines Eintrags aus der Pipe, die nicht endet: 9876543210 JIHGFEDCBA")


def StreamArgument():
    """What `yes` repeats: both lines, each ended by CR LF (yes adds the LF)."""
    return (STREAM_LINES[0] + b"\r\n" + STREAM_LINES[1] + b"\r").decode()


def BreakScreens(rows, cols):
    """The break typed while the stream scrolls: once the title is gone the
    screen is one of two (which line came last), then "^C" and a line end."""
    screens = []
    for last in (0, 1):
        screen = PcScreen(rows, cols)
        screen.Clear()
        screen.WriteLine(TITLE)
        screen.WriteLine()
        count = rows * 2 + last
        for n in range(count):
            screen.WriteLine(STREAM_LINES[n % 2])
        screen.WriteLine(b"^C")
        screens.append(screen)
    return screens
