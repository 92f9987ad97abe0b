#!/usr/bin/env python3
"""gyrotap-check.exe under Wine, checked against gyrotap-check on Linux.

In a fresh prefix, a virtual gyro on a pseudo-terminal is linked as
<prefix>/dosdevices/comN (or a regular file is, or nothing), and:
  - `gyrotap-check.exe ports` must list COM N as linked there (and must not
    when nothing is);
  - `gyrotap-check.exe probe N`, through the Win32 backend, must give the
    verdict that the Linux gyrotap-check gives against a second virtual
    gyro of the same options behind a COMn link in a folder, with the same
    exit status.
Verdicts are compared without what must differ: the heading (the device
path), the measured round trips and the system's own text for an error. A
file that is no serial port fails at the open on Linux (not a tty) and at
the line settings under Wine; both verdicts say that it is not a serial
device. Wine learns of a pseudo-terminal hung up at its other side only
when the next write fails, not in the read that waits for the reply, so
under Wine a device that goes away is found one exchange later.
"""
import argparse
import os
import re
import subprocess
import sys

# Nothing may be written into the source tree, not even a bytecode cache.
sys.dont_write_bytecode = True
import wine_prefix  # noqa: E402
from virtual_gyro import VirtualGyro  # noqa: E402

RUN_DEADLINE_S = 120

ROUND_TRIP = re.compile(r"[0-9]+\.[0-9]+ ms")
NOT_SERIAL = re.compile(r"not a serial device.*")
PORT_FAILED = re.compile(r"the port failed at exchange ([0-9]+) of ([0-9]+) \(.*\): (.*)")


def verdict_of(output):
    lines = output.decode("utf-8", "replace").replace("\r\n", "\n").strip().split("\n")
    return lines[-1] if lines else ""


def normalised(verdict):
    """The verdict without its heading, round trips, error texts; and the
    exchange at which the port failed, if it did."""
    text = verdict.split("): ", 1)[1] if "): " in verdict else verdict
    text = ROUND_TRIP.sub("<ms>", text)
    text = NOT_SERIAL.sub("not a serial device", text)
    failed = PORT_FAILED.fullmatch(text)
    if failed:
        return "the port failed at exchange <n> of %s: %s" % failed.group(2, 3), int(failed.group(1))
    return text, None


def arrange(args, folder, link):
    """Puts the case's device behind COM n; `link(target)` makes the link.
    Returns the virtual gyro, if one was started."""
    if args.device == "gyro":
        gyro = VirtualGyro(args.gyro, folder, args.com, args.gyro_options)
        link(gyro.slave)
        return gyro
    if args.device == "file":
        path = os.path.join(folder, "data.txt")
        with open(path, "wb") as data:
            data.write(b"00830001FFB8\r\n")
        link(path)
    return None


def run_linux(args, folder):
    os.makedirs(folder)
    link_path = os.path.join(folder, "COM%d" % args.com)

    def link(target):
        if not os.path.lexists(link_path):
            os.symlink(target, link_path)

    gyro = arrange(args, folder, link)
    try:
        done = subprocess.run([args.check, "probe", str(args.com), "--quick"] + args.probe_options,
                              cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=RUN_DEADLINE_S)
    finally:
        if gyro:
            gyro.stop()
    return done.returncode, done.stdout


def run_windows(args, wine, problems):
    folder = wine.scratch("windows")
    gyro = arrange(args, wine.scratch("device"), lambda target: wine.link_com(args.com, target))
    out = os.path.join(folder, "out.txt")
    err = os.path.join(folder, "err.txt")
    try:
        status = wine.run(args.win_check, ["ports"], folder, out, err, RUN_DEADLINE_S)
        with open(out, "rb") as listing:
            ports = listing.read().decode("utf-8", "replace").replace("\r\n", "\n")
        heading = "COM%d  \\\\.\\COM%d: " % (args.com, args.com)
        entry = [line for line in ports.split("\n") if line.startswith(heading)]
        linked = "dosdevices\\com%d" % args.com
        if args.device == "none":
            if entry:
                problems.append("ports lists a COM%d that names nothing: %r" % (args.com, entry))
        elif len(entry) != 1 or linked not in entry[0]:
            problems.append("ports (status %s) does not list COM%d as linked in dosdevices:\n%s"
                            % (status, args.com, ports))
        status = wine.run(args.win_check, ["probe", args.com, "--quick"] + args.probe_options,
                          folder, out, err, RUN_DEADLINE_S)
        with open(out, "rb") as probe:
            output = probe.read()
    finally:
        if gyro:
            gyro.stop()
    return status, output


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", required=True, help="the Linux gyrotap-check")
    parser.add_argument("--win-check", required=True, help="gyrotap-check.exe")
    parser.add_argument("--gyro", required=True, help="virtual-gyro")
    parser.add_argument("--com", type=int, required=True)
    parser.add_argument("--device", choices=["gyro", "file", "none"], default="gyro")
    parser.add_argument("--gyro-options", default="", help="options of both virtual gyros")
    parser.add_argument("--probe-options", default="", help="options of both probes")
    wine_prefix.add_arguments(parser)
    args = parser.parse_args()
    args.gyro_options = args.gyro_options.split()
    args.probe_options = args.probe_options.split()

    problems = []
    with wine_prefix.from_arguments(args) as wine:
        linux_status, linux_out = run_linux(args, os.path.join(wine.folder, "linux"))
        windows_status, windows_out = run_windows(args, wine, problems)
    linux_verdict = verdict_of(linux_out)
    windows_verdict = verdict_of(windows_out)
    linux_text, linux_failed_at = normalised(linux_verdict)
    windows_text, windows_failed_at = normalised(windows_verdict)
    if windows_status != linux_status:
        problems.append("exit status %s under Wine, %s on Linux" % (windows_status, linux_status))
    if windows_text != linux_text:
        problems.append("the verdicts differ")
    if linux_failed_at is not None and windows_failed_at not in (linux_failed_at, linux_failed_at + 1):
        problems.append("the port failed at exchange %s under Wine, %s on Linux"
                        % (windows_failed_at, linux_failed_at))
    print("Linux:   %s (status %s)" % (linux_verdict, linux_status))
    print("Windows: %s (status %s)" % (windows_verdict, windows_status))
    if problems:
        print("---- Linux output:\n" + linux_out.decode("utf-8", "replace"))
        print("---- Windows output:\n" + windows_out.decode("utf-8", "replace"))
    return wine_prefix.report(problems)


if __name__ == "__main__":
    sys.exit(main())
