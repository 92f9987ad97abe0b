"""A fresh Wine prefix in a temporary folder, for one test.

Each test makes its own, so tests may run in parallel; the prefix's server
is stopped and its files removed when the test ends.
"""
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time

BOOT_DEADLINE_S = 120
# On a busy machine a fresh prefix's first boot can fail (wineboot exits
# 53); one more, once the first and its server have ended, has done.
BOOT_TRIES = 2
# The end of wineboot's own error output kept in a failure's message.
BOOT_ERROR_TAIL_CHARS = 2000


class WineBootFailed(RuntimeError):
    pass


class WinePrefix:
    def __init__(self, wine="wine", wineboot="wineboot", wineserver="wineserver"):
        self.wine = wine
        self.wineboot = wineboot
        self.wineserver = wineserver
        self.folder = None
        self.prefix = None

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="gyrotap-wine-")
        self.prefix = os.path.join(self.folder, "prefix")
        try:
            self.boot()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def boot(self):
        """Makes the prefix; a boot that fails is tried once more in a fresh
        prefix, after the first and its server have ended. Raises
        WineBootFailed with each try's status and error output."""
        failures = []
        for attempt in range(1, BOOT_TRIES + 1):
            failure = self.boot_once()
            if failure is None:
                return
            failures.append("try %d: %s" % (attempt, failure))
            self.stop_server()
            shutil.rmtree(self.prefix, ignore_errors=True)
        raise WineBootFailed("wineboot --init failed %d times in %s:\n%s"
                             % (BOOT_TRIES, self.prefix, "\n".join(failures)))

    def boot_once(self):
        """One wineboot --init: None when it made the prefix, else what went
        wrong. Its error output goes to a file, not a pipe: Wine's helper
        processes may hold a pipe open after wineboot ends."""
        errors = os.path.join(self.folder, "wineboot.err")
        env = self.env()
        env["WINEDEBUG"] = "-all,err+all"  # its errors, for a failure's message
        with open(errors, "wb") as err:
            try:
                status = subprocess.run([self.wineboot, "--init"], env=env,
                                        timeout=BOOT_DEADLINE_S, stdout=subprocess.DEVNULL,
                                        stderr=err).returncode
                outcome = None if status == 0 else "exit status %d" % status
            except subprocess.TimeoutExpired:
                outcome = "still running after %d s" % BOOT_DEADLINE_S
        with open(errors, "rb") as err:
            said = err.read().decode("utf-8", "replace").strip()
        os.remove(errors)
        if outcome is None:
            return None
        if len(said) > BOOT_ERROR_TAIL_CHARS:
            said = "..." + said[-BOOT_ERROR_TAIL_CHARS:]
        return "%s; it said: %s" % (outcome, said if said else "nothing")

    def stop_server(self):
        """Stops this prefix's server and waits for it to end."""
        for flag in ("-k", "-w"):
            subprocess.run([self.wineserver, flag], env=self.env(), timeout=60,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def __exit__(self, *_):
        # Stop this prefix's server, and wait for it before removing its files.
        self.stop_server()
        shutil.rmtree(self.folder, ignore_errors=True)

    def env(self):
        env = dict(os.environ)
        # No dialogs for the missing .NET and HTML engines, no debug chatter.
        env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        env.pop("DISPLAY", None)
        return env

    def scratch(self, name):
        """A new folder of the test's own, beside the prefix."""
        path = os.path.join(self.folder, name)
        os.makedirs(path)
        return path

    def link_com(self, number, device):
        """Makes COM `number` of this prefix the Unix device `device`."""
        dosdevices = os.path.join(self.prefix, "dosdevices")
        os.makedirs(dosdevices, exist_ok=True)
        os.symlink(device, os.path.join(dosdevices, "com%d" % number))

    def start(self, program, args, cwd=None):
        """Starts a Windows program; returns it and a queue of its output lines.

        Wine's helper processes may inherit the output pipe and hold it open
        after the program ends, so the output is read aside and the program's
        end is learned from poll(), not from the end of its output.
        """
        process = subprocess.Popen([self.wine, program] + [str(a) for a in args],
                                   env=self.env(), cwd=cwd, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
        lines = queue.Queue()

        def read():
            for line in iter(process.stdout.readline, b""):
                lines.put(line.decode("utf-8", "replace").rstrip("\r\n"))

        threading.Thread(target=read, daemon=True).start()
        return process, lines

    def run(self, program, args, cwd, stdout_path, stderr_path, deadline_s):
        """Runs a Windows program to its end, its output into two files.

        Files, not pipes: Wine's helper processes may hold a pipe open after
        the program ends. Returns the exit status, or None when the program
        was still running at the deadline and had to be killed.
        """
        with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
            process = subprocess.Popen([self.wine, program] + [str(a) for a in args],
                                       env=self.env(), cwd=cwd, stdout=out, stderr=err)
            try:
                return process.wait(timeout=deadline_s)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                return None

    def run_shown(self, program, cwd, deadline_s, problems):
        """Runs a Windows program that prints its own checks to its end,
        showing its output; a program that does not end in time, or ends
        with another status than 0, is a problem."""
        name = os.path.basename(program)
        process, lines = self.start(program, [], cwd=cwd)
        deadline = time.monotonic() + deadline_s
        while process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        if process.poll() is None:
            process.kill()
            problems.append("%s did not finish within %d s" % (name, deadline_s))
        status = process.wait()
        time.sleep(0.2)  # the last lines, read aside
        for line in drain(lines):
            print(line)
        if status != 0:
            problems.append("%s exited with %d" % (name, status))

    def windows_path(self, path):
        """The path under which Windows programs in this prefix see a Unix
        path: drive Z: is the Unix root in a fresh prefix."""
        return "Z:" + os.path.abspath(path).replace("/", "\\")


def drain(lines):
    """The output lines received so far."""
    received = []
    while not lines.empty():
        received.append(lines.get())
    return received


def add_arguments(parser):
    parser.add_argument("--wine", default="wine")
    parser.add_argument("--wineboot", default="wineboot")
    parser.add_argument("--wineserver", default="wineserver")


def from_arguments(args):
    return WinePrefix(args.wine, args.wineboot, args.wineserver)


def report(problems):
    """Prints each problem; the test's exit status."""
    for problem in problems:
        print("problem:", problem)
    return 1 if problems else 0
