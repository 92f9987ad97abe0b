#!/usr/bin/env python3
"""Runs port_smoke.exe under Wine against a pseudo-terminal linked as COM n.

This script plays the device: it stays silent until the greeting arrives,
checks the bytes and the line settings Wine put on the terminal, answers
with one reply line, and hangs up on "bye\\r\\n".
"""
import argparse
import datetime
import os
import pty
import re
import select
import sys
import termios
import time

# Nothing may be written into the source tree, not even a bytecode cache.
sys.dont_write_bytecode = True
import wine_prefix  # noqa: E402

GREETING = b"***\r\n"
BYE = b"bye\r\n"
# Must match port_smoke.cpp.
REPLY = b"0123456789AB\x00\x03\x04\x7f\xff\r\n"
RUN_DEADLINE_S = 60
CLOCK_SKEW_S = 5


class Device:
    """The master side of the pseudo-terminal, stepping through the script."""

    def __init__(self, master, slave):
        self.master = master
        # Held for the whole run: a master reads EIO once no process holds
        # the slave open, and Wine opens and closes it more than once.
        self.slave = slave
        self.state = "greeting"
        self.pending = b""
        self.problems = []

    def check_line_settings(self):
        iflag, _oflag, cflag, _lflag, ispeed, ospeed, _cc = termios.tcgetattr(self.slave)
        if ispeed != termios.B115200 or ospeed != termios.B115200:
            self.problems.append("terminal speed is not 115200: %r %r" % (ispeed, ospeed))
        if cflag & termios.CSIZE != termios.CS8:
            self.problems.append("terminal is not set to 8 data bits")
        if cflag & termios.CSTOPB:
            self.problems.append("terminal is set to two stop bits")
        if iflag & termios.INPCK:
            self.problems.append("terminal checks parity")

    def on_readable(self):
        try:
            data = os.read(self.master, 256)
        except OSError as error:
            self.problems.append("device read failed: %s" % error)
            self.hang_up()
            return
        self.pending += data
        if self.state == "greeting" and len(self.pending) >= len(GREETING):
            if self.pending != GREETING:
                self.problems.append("greeting arrived as %r" % self.pending)
            self.check_line_settings()
            self.pending = b""
            os.write(self.master, REPLY)
            self.state = "bye"
        elif self.state == "bye" and len(self.pending) >= len(BYE):
            if self.pending != BYE:
                self.problems.append("bye arrived as %r" % self.pending)
            self.hang_up()

    def hang_up(self):
        if self.master >= 0:
            os.close(self.master)
            self.master = -1
        self.state = "gone"


def check_local_time(text, problems):
    """The program's GetLocalTime against this process's local clock."""
    match = re.fullmatch(r"localtime (\d\d):(\d\d):(\d\d)\.(\d\d\d)", text)
    if not match:
        problems.append("malformed local time line %r" % text)
        return
    hour, minute, second, _ms = (int(g) for g in match.groups())
    now = datetime.datetime.now()
    theirs = hour * 3600 + minute * 60 + second
    ours = now.hour * 3600 + now.minute * 60 + now.second
    skew = min((theirs - ours) % 86400, (ours - theirs) % 86400)
    if skew > CLOCK_SKEW_S:
        problems.append("local time %s is %d s from the host's" % (text, skew))


def run(args, wine):
    master, slave = pty.openpty()
    device = Device(master, slave)
    wine.link_com(args.com, os.ttyname(slave))
    program, lines = wine.start(args.exe, [args.com])
    problems = device.problems

    def take_output():
        # Read as it comes, so that the local time is compared on arrival.
        for line in wine_prefix.drain(lines):
            print(line)
            if line.startswith("FAIL"):
                problems.append(line)
            elif line.startswith("localtime "):
                check_local_time(line, problems)

    deadline = time.monotonic() + RUN_DEADLINE_S
    while program.poll() is None and time.monotonic() < deadline:
        if device.master >= 0:
            readable, _, _ = select.select([device.master], [], [], 0.05)
            if readable:
                device.on_readable()
        else:
            time.sleep(0.05)
        take_output()
    if program.poll() is None:
        program.kill()
        problems.append("port_smoke.exe did not finish within %d s" % RUN_DEADLINE_S)
    status = program.wait()
    time.sleep(0.2)
    take_output()
    if status != 0:
        problems.append("port_smoke.exe exited with %d" % status)
    if device.state != "gone":
        problems.append("the device script stopped at step %r" % device.state)
    device.hang_up()
    os.close(slave)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--com", type=int, default=7)
    wine_prefix.add_arguments(parser)
    args = parser.parse_args()

    with wine_prefix.from_arguments(args) as wine:
        problems = run(args, wine)
    return wine_prefix.report(problems)


if __name__ == "__main__":
    sys.exit(main())
