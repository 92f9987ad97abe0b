#!/usr/bin/env python3
"""Runs a Windows test program under Wine, in a fresh prefix, from an empty
folder of its own; passes when the program ends in time with status 0.

The program prints its own checks; its output is shown as it ran.
"""
import argparse
import sys
import time

# Nothing may be written into the source tree, not even a bytecode cache.
sys.dont_write_bytecode = True
import wine_prefix  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--deadline-s", type=float, default=120)
    wine_prefix.add_arguments(parser)
    args = parser.parse_args()

    problems = []
    with wine_prefix.from_arguments(args) as wine:
        work = wine.scratch("work")
        program, lines = wine.start(args.exe, [], cwd=work)
        deadline = time.monotonic() + args.deadline_s
        while program.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        if program.poll() is None:
            program.kill()
            problems.append("%s did not finish within %d s" % (args.exe, args.deadline_s))
        status = program.wait()
        time.sleep(0.2)
        for line in wine_prefix.drain(lines):
            print(line)
        if status != 0:
            problems.append("%s exited with %d" % (args.exe, status))
    for problem in problems:
        print("problem:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
