#!/usr/bin/env python3
"""gyrotap-sim.exe's command line under Wine: its --help is its own, and
what the Windows build cannot do is a bad command line that says so.

The Windows build has no virtual gyro and drives a serial port only: its
help names gyrotap.mexw64 and \\\\.\\COMn, and none of the Linux build's
virtual gyro, pseudo-terminal, gyrotap.mexa64 or /dev mapping.
"""
import argparse
import os
import sys

# Nothing may be written into the source tree, not even a bytecode cache.
sys.dont_write_bytecode = True
import wine_prefix  # noqa: E402

RUN_DEADLINE_S = 120

# Each case: arguments, exit status, texts that must be in stdout and in
# stderr, texts that must be in neither.
CASES = [
    (["--help"], 0,
     ["Usage: gyrotap-sim.exe --port N", "gyrotap.mexw64", "\\\\.\\COMN", "libmx.dll",
      "gnuplot.exe on PATH", "Ctrl-C"],
     [],
     ["virtual", "pseudo-terminal", "mexa64", "/dev", "--seed", "--gyro", "SIGTERM"]),
    ([], 2, [], ["give --port N: this build has no virtual gyro"], []),
    (["--port", "3", "--seed", "1"], 2, [],
     ["--seed sets up the virtual gyro, which this build does not have"], []),
    (["--help", "--port", "3"], 2, [], ["--help takes no other arguments"], []),
]


def run(args, wine):
    problems = []
    folder = wine.scratch("run")
    for number, (arguments, status, in_out, in_err, nowhere) in enumerate(CASES):
        out_path = os.path.join(folder, "out%d.txt" % number)
        err_path = os.path.join(folder, "err%d.txt" % number)
        got = wine.run(args.exe, arguments, folder, out_path, err_path, RUN_DEADLINE_S)
        with open(out_path, "rb") as f:
            out = f.read().decode("utf-8", "replace")
        with open(err_path, "rb") as f:
            err = f.read().decode("utf-8", "replace")
        name = " ".join(arguments) or "(no arguments)"
        if got != status:
            problems.append("%s: exit status %s, expected %d; stderr: %s" % (name, got, status, err))
        for text in in_out:
            if text not in out:
                problems.append("%s: %r not on stdout" % (name, text))
        for text in in_err:
            if text not in err:
                problems.append("%s: %r not on stderr: %s" % (name, text, err))
        for text in nowhere:
            if text in out or text in err:
                problems.append("%s: %r is not this build's" % (name, text))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    wine_prefix.add_arguments(parser)
    args = parser.parse_args()

    with wine_prefix.from_arguments(args) as wine:
        problems = run(args, wine)
    return wine_prefix.report(problems)


if __name__ == "__main__":
    sys.exit(main())
