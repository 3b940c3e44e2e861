#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The terminator probe: which bytes, sent after output that may have been cut
# in the middle of a sequence, bring every emulator's parser back to its
# ground state and draw nothing themselves.
#
#   probe.py [--emulators a,b] [--out DIR] [--jobs N]
#
# For each emulator, cut state and candidate it writes the cut prefix, the
# candidate and then a whole screen, and compares the picture with that of
# the whole screen alone. The "end" cases write the whole screen, then the
# cut prefix and the candidate with nothing after it but the default
# rendition, as a program's last bytes. Each emulator runs on an Xvfb of its
# own (and a D-Bus session of its own), several at once.
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# No bytecode caches beside the sources: the tests touch nothing there.
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import emulators  # noqa: E402
import reference_writer  # noqa: E402

# Where a program's output can be cut: after ESC, after CSI, inside the
# parameters of a colour rendition, inside a 2- and a 3-byte character.
CUTS = [
    ("not cut", b""),
    ("ESC", b"\x1b"),
    ("ESC [", b"\x1b["),
    ("ESC [ 38 ; 5", b"\x1b[38;5"),
    ("UTF-8 1 of 2", "ä".encode()[:1]),
    ("UTF-8 2 of 3", "─".encode()[:2]),
]

CANDIDATES = [
    ("CAN", b"\x18"),
    ("ESC \\", b"\x1b\\"),
    ("CAN ESC \\", b"\x18\x1b\\"),
    ("ESC \\ CAN", b"\x1b\\\x18"),
    ("DEL", b"\x7f"),
    ("CAN DEL", b"\x18\x7f"),
    ("ESC \\ DEL", b"\x1b\\\x7f"),
    ("CAN ESC \\ DEL", b"\x18\x1b\\\x7f"),
    ("ZWSP", "\u200b".encode()),
    ("ESC \\ ZWSP", b"\x1b\\" + "\u200b".encode()),
    ("ESC \\ WJ", b"\x1b\\" + "\u2060".encode()),
    ("CAN ZWSP", b"\x18" + "\u200b".encode()),
    ("WJ", "\u2060".encode()),
    ("ZWNBSP", "\ufeff".encode()),
    ("C1 ST", "\u009c".encode()),
    ("ESC \\ C1 ST", b"\x1b\\" + "\u009c".encode()),
    ("CAN C1 ST", b"\x18" + "\u009c".encode()),
    ("CGJ", "\u034f".encode()),
    ("ESC \\ CGJ", b"\x1b\\" + "\u034f".encode()),
    ("ZWJ", "\u200d".encode()),
    ("ZWNJ", "\u200c".encode()),
    ("ESC 7 ZWSP ESC 8", b"\x1b7" + "\u200b".encode() + b"\x1b8"),
    ("ESC \\ ESC 7 ZWSP ESC 8", b"\x1b\\\x1b7" + "\u200b".encode() + b"\x1b8"),
    ("ESC 7 WJ ESC 8", b"\x1b7" + "\u2060".encode() + b"\x1b8"),
    ("ZWSP ESC 7 ESC 8", "\u200b".encode() + b"\x1b7\x1b8"),
]

# Puts the terminal back in a known state between cases: ends a string, a
# sequence, then resets it whole.
RESET = b"\x1b\\\x18\x1b\\\x1bc\x1b[0m\x1b[H\x1b[2J"


def KnownScreen(rows, cols):
    """The screen every case redraws: the dialogue's title at column 33, lines
    that start in column 1, box drawing and an umlaut."""
    text = [" " * 32 + "Velmarot"]
    text.append("")
    text.append("Datei:      KOMP204.EXE")
    text.append("            KOMPAKT 2.04, Packer für DOS ─┤├─")
    text.append("Laenge:     202574")
    text.append("-" * 60)
    text.append("Size   : 202.6 kB")
    text.append("Bisher :  0.0 kB")
    text.append("Bestellen? (J/N) >")
    text += [""] * (rows - len(text))
    text = [line.ljust(cols)[:cols] for line in text]
    return {"rows": rows, "cols": cols, "cursor": [len([1 for _ in text[:9]]), 0], "text": text}


def OtherScreen(rows, cols):
    text = [("#" * (cols // 2) + "~" * cols)[:cols] for _ in range(rows)]
    return {"rows": rows, "cols": cols, "cursor": [rows - 1, cols - 1], "text": text}


def Terminals(emulator, out):
    """Opens one probe terminal per call (a window, or a tmux or screen
    session); returns the opener and what closes everything after."""
    if emulator in ("tmux", "screen"):
        import screen_host
        import tmux_host
        tmux = tmux_host.Tmux(os.path.join(out, "tmux"))
        screen = screen_host.Screen(out, tmux) if emulator == "screen" else None

        def Open(number):
            folder = os.path.join(out, f"relay{number}")
            if screen:
                return screen_host.ScreenRelay(tmux, screen, f"probe{number}", folder)
            return tmux_host.TmuxRelay(tmux, f"probe{number}", folder)

        return Open, tmux.KillServer
    import terminal_window
    import x_display
    display = x_display.Display()
    env = display.env(os.environ)
    env["HOME"] = os.path.join(out, "home")
    env["LANG"] = os.environ.get("PROBE_LANG", "C.UTF-8")
    os.makedirs(env["HOME"], exist_ok=True)

    def OpenWindow(number):
        return terminal_window.RelayWindow(env, emulator, os.path.join(out, f"relay{number}"),
                                           f"probe-{emulator}-{number}", 80, 25)

    return OpenWindow, display.close


def ProbeOne(emulator, out):
    """Runs every case in one emulator; returns {candidate: {case: verdict}}."""
    results = {}
    open_terminal, close_all = Terminals(emulator, out)
    try:
        for number, (name, candidate) in enumerate(CANDIDATES):
            # A fresh terminal for each candidate: nothing one leaves behind in
            # the emulator (Konsole keeps something of a cut character at its
            # cursor) counts against the next.
            terminal = open_terminal(number)
            try:
                results[name] = ProbeCandidate(terminal, out, number, candidate)
            finally:
                terminal.close()
    finally:
        close_all()
    return results


def ProbeCandidate(window, out, number, candidate):
    known = reference_writer.Encode(KnownScreen(25, 80))
    other = reference_writer.Encode(OtherScreen(25, 80))
    window.Send("bytes", RESET + known)
    reference = window.Picture()
    reference.Save(os.path.join(out, f"candidate{number}-reference.png"))
    verdicts = {}
    for cut_number, (cut_name, cut) in enumerate(CUTS):
        for where in ("then redraw", "at the end"):
            if where == "then redraw":
                case = cut + candidate + known
                before = RESET + other
            else:
                case = cut + candidate + b"\x1b[0m"
                before = RESET + known
            window.Send("bytes", before)
            answer = window.Send("bytes", case)
            picture = window.Picture()
            key = f"{cut_name} / {where}"
            if answer[0] != "ok":
                verdicts[key] = "no reply"
            elif picture == reference:
                verdicts[key] = "same"
            elif hasattr(picture, "Visible") and picture.Visible() == reference:
                verdicts[key] = "zero-width in a cell"
            else:
                verdicts[key] = "differs"
            if verdicts[key] != "same":
                slug = "redraw" if where == "then redraw" else "end"
                picture.Save(os.path.join(out, f"candidate{number}-cut{cut_number}-{slug}.png"))
    return verdicts


def Passed(verdict):
    return verdict in ("same", "zero-width in a cell")


def Required(case):
    """A terminator must bring every cut state back before a redraw and show
    nothing when nothing was cut; output cut at the very end with nothing
    after it is told apart (the program never leaves its own output cut)."""
    return case.endswith("then redraw") or case == "not cut / at the end"


def RunIsolated(emulator, out):
    # Pictures of an earlier run's differences would pass for this run's.
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    result_path = os.path.join(out, "result.json")
    with open(os.path.join(out, "probe.log"), "w") as log:
        subprocess.run(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__),
                        "--one", emulator, "--out", out], stdout=log, stderr=log, check=False,
                       timeout=1200)
    if not os.path.exists(result_path):
        return {"error": f"no result, see {out}/probe.log"}
    with open(result_path) as f:
        return json.load(f)


def Table(all_results):
    lines = []
    names = [n for n, _ in CANDIDATES]
    lines.append("| candidate | " + " | ".join(all_results) + " |")
    lines.append("|---" * (len(all_results) + 1) + "|")
    for name in names:
        cells = []
        for results in all_results.values():
            if "error" in results:
                cells.append("skipped")
                continue
            verdicts = results[name]
            required = [c for c, v in verdicts.items() if not Passed(v) and Required(c)]
            end_cut = [c for c, v in verdicts.items() if not Passed(v) and not Required(c)]
            cell = "ok" if not required else f"**{len(required)} bad**"
            if any(v == "zero-width in a cell" for v in verdicts.values()):
                cell += "\u2020"
            if end_cut:
                cell += f" ({len(end_cut)} end)"
            cells.append(cell)
        lines.append(f"| {name} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def Details(all_results):
    lines = []
    for emulator, results in all_results.items():
        if "error" in results:
            lines.append(f"- {emulator}: {results['error']}")
            continue
        for name, verdicts in results.items():
            failed = [f"{case} ({v})" for case, v in verdicts.items() if v != "same"]
            if failed:
                lines.append(f"- {emulator}, {name}: " + "; ".join(failed))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulators", default=",".join(emulators.Names() + ["tmux", "screen"]))
    parser.add_argument("--out", default="build/matrix/probe")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--one")
    parser.add_argument("--candidates", help="names of the candidates to try, by |")
    args = parser.parse_args()
    if args.candidates:
        wanted = args.candidates.split("|")
        CANDIDATES[:] = [c for c in CANDIDATES if c[0] in wanted]
        os.environ["PROBE_CANDIDATES"] = args.candidates
    elif os.environ.get("PROBE_CANDIDATES"):
        wanted = os.environ["PROBE_CANDIDATES"].split("|")
        CANDIDATES[:] = [c for c in CANDIDATES if c[0] in wanted]
    if args.one:
        results = ProbeOne(args.one, args.out)
        with open(os.path.join(args.out, "result.json"), "w") as f:
            json.dump(results, f, indent=1)
        return 0
    chosen = args.emulators.split(",")
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {e: pool.submit(RunIsolated, e, os.path.join(args.out, e)) for e in chosen}
        all_results = {e: futures[e].result() for e in chosen}
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(all_results, f, indent=1)
    report = Table(all_results) + "\n\n" + Details(all_results) + "\n"
    with open(os.path.join(args.out, "table.md"), "w") as f:
        f.write(report)
    print(report)
    print(f"probe took {time.monotonic() - started:.0f} s")
    good = [n for n, _ in CANDIDATES
            if all("error" not in r and all(Passed(v) for c, v in r[n].items() if Required(c))
                   for r in all_results.values())]
    print("works everywhere: " + (", ".join(good) if good else "none"))
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
