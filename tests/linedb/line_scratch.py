"""The files a line database test's programs work on, and the programs run on them."""

import json
import os
import subprocess
import tempfile

STEP_TIMEOUT = 60
SHORT_WAITS = ["--erase-ms", "0", "--start-interval-ms", "50"]


def make_scratch(prefix, image_bytes):
    """A scratch folder holding a bootloader image and a firmware image of image_bytes bytes:
    (folder, bootloader, firmware). The caller removes the folder."""
    work = tempfile.mkdtemp(prefix=prefix)
    boot = os.path.join(work, "kestrobin.sdb")
    with open(boot, "wb") as f:
        f.write(os.urandom(4096))
    image = os.path.join(work, "fw.spb")
    with open(image, "wb") as f:
        f.write(b"\xff" * image_bytes)
    return work, boot, image


class Tools:
    """The programs of a line database test on one server, in a scratch folder of their own."""

    def __init__(self, flash, line, simdev, server, prefix):
        self.flash, self.line, self.simdev, self.server = flash, line, simdev, server
        self.work, self.boot, self.image = make_scratch(prefix, 3000)

    def admin(self, *args):
        return subprocess.run([self.line, "--line-db", self.server.admin()] + list(args), capture_output=True,
                              text=True, timeout=STEP_TIMEOUT)

    def board(self, conninfo, pools, extra=(), faults=(), server_env=None):
        """One tarnwick-flash run on a simulated device: (exit, stderr, its --log record, what the
        device said, the bytes it received)."""
        link = os.path.join(self.work, "port")
        out = os.path.join(self.work, "out.bin")
        if os.path.exists(out):
            os.remove(out)
        device = subprocess.Popen([self.simdev, "--bootloader", self.boot, "--link", link, "--out", out,
                                   "--idle-timeout", "30"] + SHORT_WAITS + list(faults),
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        device.stdout.readline()  # the pty's path: the link is made
        log = os.path.join(self.work, "flash.jsonl")
        if os.path.exists(log):
            os.remove(log)
        args = [self.flash, "--json", "--log", log, "--port", link, "--line-db", conninfo]
        self.last_log = log
        for pool in pools:
            args += ["--pool", pool]
        run = subprocess.run(args + list(extra) + [self.image], capture_output=True, text=True, timeout=STEP_TIMEOUT,
                             cwd=self.work, env=server_env or self.server.env())
        self.last_stdout = run.stdout
        device.terminate()
        said = device.communicate(timeout=STEP_TIMEOUT)[0]
        result = None
        if os.path.exists(log):
            with open(log) as f:
                for line in f:
                    result = json.loads(line)
        received = open(out, "rb").read() if os.path.exists(out) else b""
        return run.returncode, run.stderr, result, said, received
