"""The virtual gyro as the Windows tests start it: on a pseudo-terminal of
its own, published as COMn in a folder, stopped with SIGTERM."""

import os
import select
import signal
import subprocess
import time

READY_DEADLINE_S = 30
# A virtual gyro left behind by a killed test ends itself; longer than any
# silence of a run (a start's 8 s sleep).
IDLE_EXIT_S = 600


class VirtualGyro:
    """virtual-gyro publishing COM`com` in `folder`, with `options`; its
    stderr goes to `folder`/virtual-gyro.err."""

    def __init__(self, gyro, folder, com, options=()):
        self.errors_path = os.path.join(folder, "virtual-gyro.err")
        command = [gyro, "--dir", folder, "--port", str(com),
                   "--exit-after-idle", str(IDLE_EXIT_S)] + list(options)
        with open(self.errors_path, "wb") as errors:
            self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=errors)
        self.slave = self._wait_ready(com)

    def _wait_ready(self, com):
        deadline = time.monotonic() + READY_DEADLINE_S
        line = b""
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            readable = select.select([self.process.stdout], [], [], max(left, 0))[0]
            chunk = os.read(self.process.stdout.fileno(), 256) if readable else b""
            if not chunk:
                self.stop()
                raise RuntimeError("virtual-gyro did not get ready: %r" % self.errors())
            line += chunk
        fields = line.decode().split()
        if len(fields) != 3 or fields[:2] != ["ready", "COM%d" % com]:
            self.stop()
            raise RuntimeError("virtual-gyro said %r" % line)
        return fields[2]

    def errors(self):
        with open(self.errors_path, "rb") as errors:
            return errors.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
