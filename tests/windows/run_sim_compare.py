#!/usr/bin/env python3
"""A whole simulation under Wine, checked against the same one on Linux.

gyrotap-sim.exe loads the Windows module under Wine, in a fresh prefix, and
drives it through its runs; the module talks through the Win32 serial
backend to the virtual gyro on a pseudo-terminal linked as COM n in the
prefix's device folder. The Linux gyrotap-sim drives the Linux module
against a second virtual gyro with the same seed, through a COMn link in
its own folder. Both modules send the same requests, so both devices send
the same replies, and the test requires:
  - the same exit status, and the same CSV on stdout, byte for byte;
  - a debug.txt from the Windows module whose every line ends with CR LF
    and whose first line names the device \\\\.\\COMn;
  - the same log lines from both once the parts that must differ are
    masked: the device path, the handle number and the time stamps.
With --no-device no virtual gyro is started: the port names no device;
--fault and --fault-after make both virtual gyros misbehave alike. With
--lost-port the device goes away mid-run: both logs must record the lost
port, and are compared without that line. Wine learns of a pseudo-terminal
hung up at its other side only when the next write fails, not in the read
that waits for the reply, so it records the loss one exchange later than
Linux; the outputs are the same either way.
With --min-run-s the Windows run must take at least that long, which a
module with the real clock does, as each start sleeps 2 s and then 8 s.

With --own-or-nan N the device's timing decides which steps are NaN (a
hostile device: jittery, late, copying its replies, streaming), and that
timing is not the same under Wine as on Linux. Each run is then judged on
its own, against its own virtual gyro's trace: every step shows the
reading of its own request's reply or NaN, its log line prints the same,
and at least N steps show their reading (own_readings.py). Both must agree
on the rest: the exit status, the CSV's rows but for the two outputs, the
log's start and its number of exchange lines.

Sole use of the port is not tested here: Wine lets a second CreateFileA of
an open COM port succeed whatever its share mode, so that test stays with
the POSIX backend's tests, on a real pseudo-terminal.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

# Nothing may be written into the source tree, not even a bytecode cache.
sys.dont_write_bytecode = True
import own_readings  # noqa: E402
import wine_prefix  # noqa: E402
from virtual_gyro import VirtualGyro  # noqa: E402

# Generous, for a machine busy with many tests at once; --max-run-s sets
# another.
RUN_DEADLINE_S = 400
TRACE = "virtual-gyro-trace.csv"
# The CSV's columns that both runs share whatever the device's timing: all
# but rate and angle.
SHARED_COLUMNS = (0, 1, 2, 3, 6)

STAMP = re.compile(rb"\d\d:\d\d:\d\d\.\d\d\d")
FIRST_LINE = re.compile(rb"fopen; (.*), 115200 baud")
SUCCESS_LINE = re.compile(rb"fopen success -?\d+")
PORT_LOST_LINE = b"port lost; closed"
# How late a late reply came is the machine's timing, not the module's.
LATE_BY = re.compile(rb"a late reply, \d+ ms after its request")


def start_gyro(args, folder):
    options = ["--seed", str(args.seed), "--trace", os.path.join(folder, TRACE)]
    if args.fault:
        options += ["--fault", args.fault, "--fault-after", str(args.fault_after)]
    return VirtualGyro(args.gyro, folder, args.com, options)


class Run:
    def __init__(self, name, folder):
        self.name = name
        self.folder = folder
        self.status = None
        self.seconds = 0.0
        self.trace = None

    def read(self, name):
        path = os.path.join(self.folder, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as data:
            return data.read()


def prepare(folder, inputs):
    os.makedirs(folder)
    if inputs:
        shutil.copy(inputs, os.path.join(folder, "inputs.csv"))


def case_arguments(args):
    extra = list(args.sim_args)
    if extra and extra[0] == "--":
        extra = extra[1:]
    if args.inputs:
        extra += ["--inputs", "inputs.csv"]
    return extra


def run_linux(args, folder):
    run = Run("Linux", folder)
    prepare(folder, args.inputs)
    gyro = None if args.no_device else start_gyro(args, folder)
    run.trace = os.path.join(folder, TRACE)
    try:
        command = [args.sim, "--module", args.module, "--port", str(args.com)] + case_arguments(args)
        with open(os.path.join(folder, "out.csv"), "wb") as out, \
                open(os.path.join(folder, "err.txt"), "wb") as err:
            began = time.monotonic()
            try:
                run.status = subprocess.run(command, cwd=folder, stdout=out, stderr=err,
                                            timeout=args.max_run_s).returncode
            except subprocess.TimeoutExpired:
                run.status = None
            run.seconds = time.monotonic() - began
    finally:
        if gyro:
            gyro.stop()
    return run


def run_windows(args, wine, folder):
    run = Run("Windows", folder)
    prepare(folder, args.inputs)
    gyro = None
    if not args.no_device:
        gyro_folder = wine.scratch("gyro")
        gyro = start_gyro(args, gyro_folder)
        run.trace = os.path.join(gyro_folder, TRACE)
        wine.link_com(args.com, gyro.slave)
    try:
        arguments = ["--module", wine.windows_path(args.win_module),
                     "--port", args.com] + case_arguments(args)
        began = time.monotonic()
        run.status = wine.run(args.win_sim, arguments, folder, os.path.join(folder, "out.csv"),
                              os.path.join(folder, "err.txt"), args.max_run_s)
        run.seconds = time.monotonic() - began
    finally:
        if gyro:
            gyro.stop()
    return run


def log_lines(content, problems, name):
    """The log's lines without their line ends; the Windows log's must all be CR LF."""
    if name == "Windows":
        if not content.endswith(b"\r\n"):
            problems.append("Windows debug.txt does not end with CR LF: %r" % content[-16:])
        lines = content.split(b"\r\n")
        for number, line in enumerate(lines, 1):
            if b"\n" in line or b"\r" in line:
                problems.append("Windows debug.txt line %d has a bare line end: %r" % (number, line))
                break
    else:
        lines = content.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


def masked(lines):
    result = []
    for line in lines:
        line = FIRST_LINE.sub(b"fopen; <device>, 115200 baud", line)
        line = SUCCESS_LINE.sub(b"fopen success <handle>", line)
        line = LATE_BY.sub(b"a late reply, <ms> ms after its request", line)
        result.append(STAMP.sub(b"<time>", line))
    return result


def first_difference(ours, theirs):
    for number, (a, b) in enumerate(zip(ours, theirs), 1):
        if a != b:
            return "line %d: %r against %r" % (number, a, b)
    return "%d lines against %d" % (len(ours), len(theirs))


def shared_columns(content):
    """The CSV's lines with the columns that do not hang on the device's
    timing."""
    return [b",".join(fields[k] for k in SHARED_COLUMNS if k < len(fields))
            for fields in (line.split(b",") for line in content.split(b"\n"))]


def judge_each(args, linux, windows, linux_lines, windows_lines, problems):
    """Each run on its own: every step its own reading or NaN, and at least
    --own-or-nan of them readings. Both alike in what timing does not
    decide. Returns each run's number of readings."""
    linux_csv = linux.read("out.csv")
    windows_csv = windows.read("out.csv")
    if shared_columns(linux_csv) != shared_columns(windows_csv):
        problems.append("the CSV's rows differ but for the outputs: " + first_difference(
            shared_columns(windows_csv), shared_columns(linux_csv)))
    counts = []
    for run, lines, content in ((linux, linux_lines, linux_csv),
                                (windows, windows_lines, windows_csv)):
        text = [line.decode("utf-8", "replace") for line in lines]
        found, readings = own_readings.judge(run.name, content, text, run.trace)
        problems.extend(found)
        if readings < args.own_or_nan:
            problems.append("%d steps of the %s run showed their reading, fewer than %d"
                            % (readings, run.name, args.own_or_nan))
        counts.append(readings)
    # The start, and one exchange line a step.
    start = 5
    if masked(linux_lines[:start]) != masked(windows_lines[:start]):
        problems.append("the logs' starts differ: " + first_difference(
            masked(windows_lines[:start]), masked(linux_lines[:start])))
    linux_exchanges = len(own_readings.exchanges([l.decode("utf-8", "replace") for l in linux_lines]))
    windows_exchanges = len(own_readings.exchanges(
        [l.decode("utf-8", "replace") for l in windows_lines]))
    if linux_exchanges != windows_exchanges:
        problems.append("%d exchange lines on Linux, %d under Wine"
                        % (linux_exchanges, windows_exchanges))
    return counts


def compare(args, linux, windows, problems):
    """Returns the number of steps that showed their reading, on Linux and
    under Wine, where each run was judged on its own; else None."""
    for run in (linux, windows):
        if run.status is None:
            problems.append("the %s run did not end within %g s" % (run.name, args.max_run_s))
    if problems:
        return None
    if linux.status != windows.status:
        problems.append("exit status %d on Linux, %d under Wine" % (linux.status, windows.status))
    if not args.no_device and linux.status != args.status:
        problems.append("the Linux run ended with %d, not %d" % (linux.status, args.status))

    linux_csv = linux.read("out.csv").split(b"\n")
    windows_csv = windows.read("out.csv").split(b"\n")
    if len(linux_csv) < 2:
        problems.append("the Linux run gave no CSV rows")
    if args.own_or_nan is None and linux_csv != windows_csv:
        problems.append("the CSV differs: " + first_difference(windows_csv, linux_csv))

    linux_log = linux.read("debug.txt")
    windows_log = windows.read("debug.txt")
    if linux_log is None or windows_log is None:
        problems.append("no debug.txt from the %s run" % ("Linux" if linux_log is None else "Windows"))
        return None
    windows_lines = log_lines(windows_log, problems, "Windows")
    linux_lines = log_lines(linux_log, problems, "Linux")
    device = rb"fopen; \\.\COM%d, 115200 baud" % args.com
    if not windows_lines or windows_lines[0] != device:
        problems.append("Windows debug.txt begins %r, not %r"
                        % (windows_lines[0] if windows_lines else b"", device))
    if args.own_or_nan is not None:
        return judge_each(args, linux, windows, linux_lines, windows_lines, problems)
    if args.lost_port:
        for name, lines in (("Linux", linux_lines), ("Windows", windows_lines)):
            if lines.count(PORT_LOST_LINE) != 1:
                problems.append("the %s log records the lost port %d times, not once"
                                % (name, lines.count(PORT_LOST_LINE)))
        windows_lines = [line for line in windows_lines if line != PORT_LOST_LINE]
        linux_lines = [line for line in linux_lines if line != PORT_LOST_LINE]
    if masked(windows_lines) != masked(linux_lines):
        problems.append("the logs differ: " + first_difference(masked(windows_lines),
                                                               masked(linux_lines)))

    if windows.seconds < args.min_run_s:
        problems.append("the Windows run took %.1f s, less than the %.1f s its starts sleep"
                        % (windows.seconds, args.min_run_s))
    return None


def show(run):
    print("---- %s run: status %s, %.1f s" % (run.name, run.status, run.seconds))
    for name in ("err.txt", "debug.txt", "out.csv"):
        content = run.read(name)
        if content:
            print("-- %s:" % name)
            print(content.decode("utf-8", "replace").rstrip())
    if run.trace and os.path.exists(run.trace):
        with open(run.trace, "rb") as trace:
            print("-- the virtual gyro's trace:")
            print(trace.read().decode("utf-8", "replace").rstrip())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True, help="the Linux gyrotap-sim")
    parser.add_argument("--module", required=True, help="the Linux module")
    parser.add_argument("--gyro", required=True, help="virtual-gyro")
    parser.add_argument("--win-sim", required=True, help="gyrotap-sim.exe")
    parser.add_argument("--win-module", required=True, help="the Windows module")
    parser.add_argument("--com", type=int, required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--inputs", help="an inputs CSV for both runs")
    parser.add_argument("--no-device", action="store_true")
    parser.add_argument("--status", type=int, default=0,
                        help="the exit status both runs must have: 1 where the port setup fails")
    parser.add_argument("--fault", help="a fault mode of virtual-gyro")
    parser.add_argument("--fault-after", type=int, default=0)
    parser.add_argument("--lost-port", action="store_true")
    parser.add_argument("--min-run-s", type=float, default=0.0)
    parser.add_argument("--max-run-s", type=float, default=RUN_DEADLINE_S,
                        help="each run must end within this, else it is killed")
    parser.add_argument("--own-or-nan", type=int, metavar="N",
                        help="judge each run on its own: each step its own reading or NaN, "
                             "at least N readings")
    parser.add_argument("sim_args", nargs=argparse.REMAINDER,
                        help="-- then further gyrotap-sim options for both runs")
    wine_prefix.add_arguments(parser)
    args = parser.parse_args()

    problems = []
    with wine_prefix.from_arguments(args) as wine:
        linux = run_linux(args, os.path.join(wine.folder, "linux"))
        windows = run_windows(args, wine, os.path.join(wine.folder, "windows"))
        readings = compare(args, linux, windows, problems)
        rows = len(linux.read("out.csv").split(b"\n")) - 2 if not problems else 0
        if problems:
            show(linux)
            show(windows)
        elif readings is not None:
            print("each step its own reading or NaN: %d of %d on Linux (%.1f s), %d under Wine "
                  "(%.1f s)" % (readings[0], rows, linux.seconds, readings[1], windows.seconds))
        else:
            print("same CSV and log from %d rows, Windows run %.1f s" % (rows, windows.seconds))
    return wine_prefix.report(problems)


if __name__ == "__main__":
    sys.exit(main())
