#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The terminal matrix: the program walked in every emulator, tmux and GNU
# screen, each screen the user waits at compared with the same screen drawn
# whole by the reference writer in the same terminal.
#
#   matrix.py --program build/release/velmarot [--terminals a,b] [--out DIR]
#
# Prints a table terminal x step (same, differs, skipped or failed with the
# reason) and exits 1 on any difference or failure. The pictures (or text
# captures) of every differing screen are kept under DIR/TERMINAL/. Each X
# emulator runs on an Xvfb and a D-Bus session of its own, several at once.
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# No bytecode caches beside the sources: the tests touch nothing there.
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import emulators  # noqa: E402
import walk_session  # noqa: E402

TEXT_HOSTS = ["tmux", "screen"]


def Missing(terminal):
    """Why a terminal cannot run here, or None."""
    if terminal == "tmux":
        return None if shutil.which("tmux") else "tmux is not installed"
    if terminal == "screen":
        if not shutil.which("screen"):
            return "GNU screen is not installed"
        return None if shutil.which("tmux") else "tmux (screen's terminal here) is not installed"
    command = emulators.Launcher(terminal)("t", 80, 25, ["true"], "/tmp")
    program = command[0] if command[0] != "sh" else "gnome-terminal"
    if not shutil.which(program):
        return f"{program} is not installed"
    if not shutil.which("Xvfb"):
        return "Xvfb is not installed"
    return None


def RunOne(terminal, program, out):
    """The walk and the break in one terminal; returns {step: [verdict, note]}."""
    scratch = tempfile.mkdtemp(prefix=f"matrix-{terminal}-")
    display = None
    try:
        if terminal == "tmux":
            import tmux_host
            host = tmux_host.TmuxHost(os.path.join(scratch, "host"))
        elif terminal == "screen":
            import screen_host
            host = screen_host.ScreenHost(os.path.join(scratch, "host"))
        else:
            import x_display
            import x_host
            display = x_display.Display()
            env = display.env(os.environ)
            env["HOME"] = os.path.join(scratch, "home")
            env["LANG"] = "C.UTF-8"
            os.makedirs(env["HOME"])
            host = x_host.XHost(terminal, env, os.path.join(scratch, "host"))
        try:
            host.OpenReference()
            session = walk_session.WalkSession(host, out, program, scratch)
            session.Walk()
            session.Break()
            return session.results
        finally:
            host.close()
    finally:
        if display:
            display.close()
        shutil.rmtree(scratch, ignore_errors=True)


def RunIsolated(terminal, program, out):
    reason = Missing(terminal)
    if reason:
        return {step: ["skipped", reason] for step in walk_session.STEPS}
    # Pictures of an earlier run's differences would pass for this run's.
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    result = os.path.join(out, "result.json")
    command = [sys.executable, os.path.abspath(__file__), "--one", terminal, "--program", program,
               "--out", out]
    if terminal not in TEXT_HOSTS:
        command = ["dbus-run-session", "--"] + command
    with open(os.path.join(out, "matrix.log"), "w") as log:
        try:
            subprocess.run(command, stdout=log, stderr=log, check=False, timeout=900,
                           stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            pass
    if not os.path.exists(result):
        return {step: ["failed", f"no result, see {out}/matrix.log"] for step in walk_session.STEPS}
    with open(result) as f:
        return json.load(f)


def Known(path):
    with open(path) as f:
        return {line.strip() for line in f if line.strip() and not line.startswith("#")}


def Table(results):
    width = max(len(t) for t in results) + 2
    lines = ["| terminal | " + " | ".join(walk_session.STEPS) + " |",
             "|---" * (len(walk_session.STEPS) + 1) + "|"]
    for terminal, steps in results.items():
        cells = [steps.get(step, ["failed", "not run"])[0] for step in walk_session.STEPS]
        lines.append(f"| {terminal:<{width}} | " + " | ".join(cells) + " |")
    notes = []
    for terminal, steps in results.items():
        for step in walk_session.STEPS:
            verdict, note = steps.get(step, ["failed", "not run"])
            if verdict != "same" and note:
                notes.append(f"- {terminal}, {step}: {verdict}: {note}")
    return "\n".join(lines) + "\n\n" + "\n".join(notes) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--terminals", default=",".join(emulators.Names() + TEXT_HOSTS))
    parser.add_argument("--out", default="build/matrix")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--one")
    parser.add_argument("--known", help="a list of known differences that do not fail")
    parser.add_argument("--skip-code", type=int,
                        help="exit with this code when every terminal chosen is missing")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    if args.one:
        results = RunOne(args.one, program, args.out)
        with open(os.path.join(args.out, "result.json"), "w") as f:
            json.dump(results, f, indent=1)
        return 0
    if not os.access(program, os.X_OK):
        print(f"no program at {program}", file=sys.stderr)
        return 2
    chosen = args.terminals.split(",")
    os.makedirs(args.out, exist_ok=True)
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {t: pool.submit(RunIsolated, t, program, os.path.join(args.out, t)) for t in chosen}
        results = {t: futures[t].result() for t in chosen}
    report = Table(results)
    with open(os.path.join(args.out, "table.md"), "w") as f:
        f.write(report)
    print(report)
    known = Known(args.known) if args.known else set()
    bad = [f"{t}: {step}" for t, steps in results.items() for step, (verdict, _) in steps.items()
           if verdict in ("differs", "failed")]
    for cell in sorted(known & set(f"{t}: {s}" for t in results for s in walk_session.STEPS)):
        if cell not in bad:
            print(f"no longer differs, take it out of {args.known}: {cell}")
    failing = [cell for cell in bad if cell not in known]
    print(f"matrix took {time.monotonic() - started:.0f} s: {len(bad)} differing or failed screens"
          + (f", {len(bad) - len(failing)} of them known" if known else "")
          + f" (table in {args.out}/table.md)")
    if args.skip_code is not None and all(
            verdict == "skipped" for steps in results.values() for verdict, _ in steps.values()):
        print("skipped: " + "; ".join(f"{t}: {Missing(t)}" for t in chosen))
        return args.skip_code
    return 1 if failing else 0


if __name__ == "__main__":
    sys.exit(main())
