#!/usr/bin/env python3
"""Runs a Windows test program under Wine, in a fresh prefix, from an empty
folder of its own; passes when the program ends in time with status 0.

The program prints its own checks; its output is shown as it ran.
"""
import argparse
import sys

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
        wine.run_shown(args.exe, wine.scratch("work"), args.deadline_s, problems)
    return wine_prefix.report(problems)

if __name__ == "__main__":
    sys.exit(main())
