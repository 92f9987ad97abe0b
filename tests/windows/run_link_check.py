#!/usr/bin/env python3
"""Runs link_check.exe under Wine and checks the debug.txt it leaves.

The log is written as text, as the Windows C runtime's text mode writes it,
so every line must end with a carriage return and a line feed.
"""
import argparse
import os
import re
import sys

# Nothing may be written into the source tree, not even a bytecode cache.
sys.dont_write_bytecode = True
import wine_prefix  # noqa: E402

RUN_DEADLINE_S = 60
EXPECTED = [
    re.escape(rb"fopen; \\.\COM-128, 115200 baud"),
    re.escape(b"fopen failure 1"),
    rb"0\.250000\(-1\.000000\)\t\d\d:\d\d:\d\d\.\d\d\d\t\t:\d\d:\d\d:\d\d\.\d\d\d\t\t:"
    rb"===> nan dps, nan deg",
]


def check_log(path, problems):
    with open(path, "rb") as log:
        content = log.read()
    if not content.endswith(b"\r\n"):
        problems.append("debug.txt does not end with CR LF: %r" % content[-8:])
    lines = content.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    for number, line in enumerate(lines, 1):
        if b"\n" in line or b"\r" in line:
            problems.append("line %d has a bare line end: %r" % (number, line))
    if len(lines) != len(EXPECTED):
        problems.append("debug.txt has %d lines, not %d: %r" % (len(lines), len(EXPECTED), content))
        return
    for number, (line, pattern) in enumerate(zip(lines, EXPECTED), 1):
        if not re.fullmatch(pattern, line):
            problems.append("line %d is %r" % (number, line))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    wine_prefix.add_arguments(parser)
    args = parser.parse_args()

    problems = []
    with wine_prefix.from_arguments(args) as wine:
        work = wine.scratch("work")
        wine.run_shown(args.exe, work, RUN_DEADLINE_S, problems)
        log = os.path.join(work, "debug.txt")
        if os.path.exists(log):
            check_log(log, problems)
        else:
            problems.append("no debug.txt in the current folder")
    return wine_prefix.report(problems)

if __name__ == "__main__":
    sys.exit(main())
