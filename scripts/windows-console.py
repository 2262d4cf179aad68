#!/usr/bin/env python3
"""The Windows programs at a console, against the Linux programs at a terminal.

Each scene runs a program twice on a pseudo-terminal: the Linux build as it
is, and the Windows build under Wine, which makes the terminal the
program's console (keys come through ReadConsoleInputW, texts go out through
WriteConsoleW). The keys of a scene are typed one at a time, each once the
program has shown the text it waits behind, so nothing depends on how fast
either side runs. What each side showed, and its exit code, must be the
same in what the console's drawing cannot change: the exit code, the files
left, the entries before and after the page pause and its key, the
questions of a replacement answered key by key and its counts, and Ctrl-C,
which ends the program with 255 at the pause.

Wine draws its console itself: cursor controls of its own, lines cut at its
width, the blanks that end a line left out, and a key typed before the
program reads it echoed; so the texts are compared by those facts, not
byte for byte (the redirected output is, by scripts/windows-e2e.sh).

usage: scripts/windows-console.py LINUX_BIN_DIR WINDOWS_BIN_DIR
"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.join(HERE, "..", "examples", "project")
WINE_CONTROLS = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def lines(shown):
    """The lines shown, without the blanks that end a line (Wine's console
    leaves them out)."""
    return [line.rstrip(b" ") for line in shown.replace(b"\r", b"").split(b"\n")]


def entries_before_pause(shown):
    """The names of the entries listed before the first page pause."""
    names = []
    for line in lines(shown):
        if b"press a key" in line:
            return names
        if re.match(rb"F\d\d\.TXT ", line):
            names.append(line.split(b" ")[0])
    return None


# What each side must show alike: facts of the transcript that neither the
# console's drawing nor the moment a key is typed can move.
FACTS = [
    ("entries before the page pause", entries_before_pause),
    ("entries listed", lambda shown: [l.split(b" ")[0] for l in lines(shown) if re.match(rb"F\d\d\.TXT ", l)]),
    ("summary", lambda shown: [re.sub(rb"\d+ \[\d+k\d+\] bytes free", b"FREE", l) for l in lines(shown)
                               if b"file(s)" in l]),
    ("questions asked", lambda shown: [l[l.index(b"["):].split(b"]")[0] for l in lines(shown)
                                       if b"Replace (Y/N/D/C/A) ?" in l]),
    ("counts", lambda shown: [l for l in lines(shown)
                              if re.match(rb"(Lines read|Items found|Replacements|Files inserted):", l)]),
]
PATIENCE = 60  # seconds a side may take to show what a key waits behind


def run(argv, env, cwd, keys):
    """Runs argv on a pseudo-terminal, typing each key once `wait` was shown."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execvpe(argv[0], argv, env)
    shown = b""
    seen = 0  # what the keys so far have waited behind

    def read(timeout):
        nonlocal shown
        ready, _, _ = select.select([fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(fd, 65536)
        except OSError:
            return None
        if not data:
            return None
        shown += data
        return True

    for wait, key in keys:
        deadline = time.monotonic() + PATIENCE
        while True:
            at = WINE_CONTROLS.sub(b"", shown).find(wait, seen)
            if at >= 0:
                seen = at + len(wait)
                break
            if time.monotonic() > deadline or read(0.5) is None:
                raise SystemExit(f"{argv[0]}: {wait!r} never shown; shown so far:\n{shown!r}")
        os.write(fd, key)
    while read(PATIENCE):
        pass
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return WINE_CONTROLS.sub(b"", shown), os.waitstatus_to_exitcode(status)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    linux_bin, windows_bin = (os.path.abspath(d) for d in sys.argv[1:])
    wine = os.path.join(HERE, "wine-run.sh")
    scratch = tempfile.mkdtemp(prefix="dostools_windows_console.")
    failed = False
    try:
        pause = os.path.join(scratch, "pause")
        os.mkdir(pause)
        for i in range(1, 31):
            with open(os.path.join(pause, f"F{i:02d}.TXT"), "wb") as file:
                file.write(b"x" * i)
        press = b"press a key..."
        question = b"Replace (Y/N/D/C/A) ?"
        scenes = [
            # What a scene is about, which the Linux side must show.
            ("a page pause and its key", "pause", ["ordix-en", "C:\\*.TXT"], [(press, b"x")],
             "entries before the page pause"),
            ("Ctrl-C at a page pause", "pause", ["ordix-en", "C:\\*.TXT"], [(press, b"\x03")],
             "entries before the page pause"),
            ("questions answered key by key", "project",
             ["swaptext", "MONITOR", "ConOut", "PutChar"],
             [(question, b"y"), (question, b"n"), (question, b"y"), (question, b"d")], "counts"),
            ("an abort at a question", "project",
             ["swaptext", "MONITOR", "ConOut", "PutChar", "/U"], [(question, b"n"), (question, b"a")],
             "questions asked"),
        ]
        for number, (what, folder, command, keys, about) in enumerate(scenes, 1):
            results = {}
            for side in ("linux", "windows"):
                place = os.path.join(scratch, f"{number}.{side}")
                if folder == "project":
                    shutil.copytree(PROJECT, place)
                else:
                    shutil.copytree(pause, place)
                subprocess.run(["touch", "-d", "1989-12-19 10:30"] + [os.path.join(place, n) for n in os.listdir(place)],
                               check=True)
                env = dict(os.environ, LC_ALL="C", TERM="xterm", DOS_CURRENT="C:\\", DOS_LABELS="C=CONSOLE")
                if side == "linux":
                    env["DOS_DRIVES"] = "C=" + place
                    argv = [os.path.join(linux_bin, command[0])] + command[1:]
                else:
                    env["DOS_DRIVES"] = "C=" + windows_path(place)
                    argv = [wine, os.path.join(windows_bin, command[0] + ".exe")] + command[1:]
                shown, code = run(argv, env, place, keys)
                files = {}
                for name in sorted(os.listdir(place)):
                    with open(os.path.join(place, name), "rb") as file:
                        files[name] = file.read()
                results[side] = (shown, code, files)
            linux, windows = results["linux"], results["windows"]
            problems = []
            if linux[1] != windows[1]:
                problems.append(f"exit code {windows[1]}, not {linux[1]}")
            if linux[2] != windows[2]:
                problems.append("the files left differ")
            for fact, tell in FACTS:
                if tell(linux[0]) != tell(windows[0]):
                    problems.append(f"{fact}: {tell(windows[0])!r}, not {tell(linux[0])!r}")
            if not any(tell(linux[0]) for fact, tell in FACTS if fact == about):
                problems.append("the Linux side showed none of what the scene is about")
            if problems:
                failed = True
                print(f"scene {number} ({what}): " + "; ".join(problems))
                print("  the Windows side showed:", windows[0][-800:])
            else:
                print(f"scene {number} ({what}): exit code {linux[1]}, the same files and the same " +
                      ", ".join(fact for fact, _ in FACTS))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failed:
        sys.exit("FAILED: the Windows programs at a console are not the Linux programs at a terminal")


if __name__ == "__main__":
    main()
