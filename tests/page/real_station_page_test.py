#!/usr/bin/python3
"""The station's page in a real browser, served by a real station: tarnwick-flash --station with
two slots and --http, the simulated devices paced at 115200 baud so that the progress can be seen
moving. station_page_test.py watches the page; the boards are plugged in once it has seen every
slot waiting (its --start-command touches a file this script waits for): one board is programmed,
the other NAKs every block. The devices stay plugged in until the end, so the verdicts stay up.

Usage: real_station_page_test.py FLASH SIMDEV [--screenshot-dir DIR]
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TIMEOUT = 60


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("flash")
    parser.add_argument("simdev")
    parser.add_argument("--screenshot-dir")
    args = parser.parse_args()
    args.flash, args.simdev = os.path.abspath(args.flash), os.path.abspath(args.simdev)
    for tool in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.path.exists(tool):
            print("%s is missing (Debian's chromium and chromium-driver): skipped" % tool)
            return 77

    scratch = tempfile.mkdtemp(prefix="tarnwick-page-")
    processes = []
    try:
        with open(os.path.join(scratch, "kestrobin.sdb"), "wb") as f:
            f.write(os.urandom(4096))
        with open(os.path.join(scratch, "fw.spb"), "wb") as f:
            f.write(os.urandom(48 * 1024))
        links = [os.path.join(scratch, name) for name in ("fixture-a", "fixture-b")]
        # One slot named, whose tile shows its port beside the name; the other known by its port.
        station = subprocess.Popen([args.flash, "--station", "--http", "127.0.0.1:0", "--port", "left=" + links[0],
                                    "--port", links[1], "--station-name", "line3 fixture-2", "--operator",
                                    "Kai Keller", "fw.spb"], cwd=scratch, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)
        processes.append(station)
        line = station.stderr.readline()
        match = re.search(r"(http://127\.0\.0\.1:\d+/)", line)
        if not match:
            print("FAIL: the station said no address: %r" % line)
            return 1
        # The rest of its standard error is kept, for a failure's report.
        errors = []
        threading.Thread(target=lambda: errors.extend(station.stderr), daemon=True).start()

        go = os.path.join(scratch, "go")

        def plug_when_asked():
            end = time.monotonic() + 5 * TIMEOUT
            while not os.path.exists(go) and time.monotonic() < end:
                time.sleep(0.05)
            for link, faults in zip(links, ([], ["--never-ack"])):
                processes.append(subprocess.Popen(
                    [args.simdev, "--bootloader", os.path.join(scratch, "kestrobin.sdb"), "--link", link, "--runs", "0",
                     "--baud", "115200", "--erase-ms", "20", "--start-interval-ms", "100", "--idle-timeout", "300"]
                    + faults, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

        plugger = threading.Thread(target=plug_when_asked, daemon=True)
        plugger.start()
        command = [sys.executable, os.path.join(HERE, "station_page_test.py"), "--url", match.group(1),
                   "--start-command", "touch '%s'" % go]
        if args.screenshot_dir:
            command += ["--screenshot-dir", args.screenshot_dir]
        code = subprocess.run(command, timeout=10 * TIMEOUT).returncode
        if code != 0:
            print("the station's standard error:\n" + "".join(errors))
        return code
    finally:
        for p in reversed(processes):
            if p.poll() is None:
                p.send_signal(signal.SIGINT)
                try:
                    p.wait(TIMEOUT)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
