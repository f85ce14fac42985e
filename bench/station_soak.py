#!/usr/bin/env python3
"""Soak of tarnwick-flash --station: board after board against the simulated device, each board a
fresh device that appears (its --link made) and goes away (the link removed when it ends), every
tenth board failing on purpose (it never acknowledges a block and is stopped by --timeout).
Samples the station's open descriptors, threads and resident memory as the boards go by, checks
the verdicts, the totals and the log, and writes the figures into bench/results.md (its own
section, "## Station soak", replaced on each run)."""

import argparse
import datetime
import json
import os
import platform
import re
import signal
import subprocess
import sys
import tempfile
import time


def proc_figures(pid):
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    threads = rss_kib = 0
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("Threads:"):
                threads = int(line.split()[1])
            elif line.startswith("VmRSS:"):
                rss_kib = int(line.split()[1])
    children = 0
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            children = len(f.read().split())
    except OSError:
        pass
    return fds, threads, rss_kib, children


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise RuntimeError("timed out waiting for " + what)
        time.sleep(0.02)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--boards", type=int, default=1000)
    parser.add_argument("--fail-every", type=int, default=10)
    parser.add_argument("--sample-every", type=int, default=100)
    parser.add_argument("--results", default="bench/results.md", help="'' leaves it alone")
    args = parser.parse_args()

    flash = os.path.abspath(os.path.join(args.build, "cli", "tarnwick-flash"))
    simdev = os.path.abspath(os.path.join(args.build, "tools", "tarnwick-simdev"))
    work = tempfile.mkdtemp(prefix="tarnwick-soak-")
    boot = os.path.join(work, "kestrobin.sdb")
    image = os.path.join(work, "fw.spb")
    with open(boot, "wb") as f:
        f.write(os.urandom(4096))
    with open(image, "wb") as f:
        f.write(os.urandom(16 * 1024))
    link = os.path.join(work, "slot")
    log = os.path.join(work, "station.log")
    out_path = os.path.join(work, "station.out")

    out = open(out_path, "wb")
    station = subprocess.Popen([flash, "--station", "--timeout", "4", "--log", log, "--port", link, image],
                               cwd=work, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def text():
        with open(out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def waits():
        return text().count("waiting for a board")

    samples = []
    expected_failed = 0
    t0 = time.monotonic()
    try:
        wait_for(lambda: waits() >= 1, 30, "the first wait")
        samples.append((0,) + proc_figures(station.pid))
        for board in range(1, args.boards + 1):
            fail = args.fail_every > 0 and board % args.fail_every == 0
            expected_failed += fail
            device_args = [simdev, "--bootloader", boot, "--link", link, "--start-interval-ms", "50", "--idle-timeout", "60"]
            if fail:
                device_args.append("--never-ack")
            device = subprocess.Popen(device_args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: f"board {board}: " in text(), 60, f"board {board}'s verdict")
            if fail:
                device.send_signal(signal.SIGTERM)  # unplugged: the device removes its link
            device.wait(timeout=30)
            wait_for(lambda: waits() >= board + 1, 30, f"the wait after board {board}")
            if board % args.sample_every == 0 or board == args.boards:
                samples.append((board,) + proc_figures(station.pid))
                print("board %5d: %d descriptors, %d threads, %d KiB resident, %d children" % samples[-1], flush=True)
    finally:
        station.send_signal(signal.SIGINT)
        status = station.wait(timeout=30)
        out.close()
    elapsed = time.monotonic() - t0

    lines = text().splitlines()
    verdicts = [l for l in lines if re.match(r"board \d+: ", l)]
    ok = sum(1 for l in verdicts if ": OK in " in l)
    with open(log, encoding="utf-8") as f:
        records = [json.loads(l) for l in f]
    outcomes = {}
    for r in records:
        outcomes[r["outcome"]] = outcomes.get(r["outcome"], 0) + 1
    totals = lines[-1] if lines else ""
    problems = []
    if len(verdicts) != args.boards:
        problems.append(f"{len(verdicts)} verdicts for {args.boards} boards")
    if ok != args.boards - expected_failed:
        problems.append(f"{ok} OK, expected {args.boards - expected_failed}")
    if len(records) != args.boards or outcomes.get("timed-out", 0) != expected_failed:
        problems.append(f"log: {len(records)} records, outcomes {outcomes}")
    if status != (1 if expected_failed else 0):
        problems.append(f"exit status {status}")
    first, last = samples[0], samples[-1]
    if last[1] != first[1] or last[2] != first[2] or last[4] != 0:
        problems.append("descriptors, threads or children not flat")

    print(totals)
    print(f"{args.boards} boards in {elapsed:.0f} s; exit status {status}; log outcomes {outcomes}")
    for p in problems:
        print("PROBLEM:", p)

    if args.results:
        rows = "\n".join(f"| {b} | {fds} | {thr} | {rss} | {ch} |" for b, fds, thr, rss, ch in samples)
        rss_growth = last[3] - samples[min(1, len(samples) - 1)][3]
        section = f"""## Station soak

`bench/station_soak.py --boards {args.boards}` ({datetime.date.today()}, {platform.node()}, {os.cpu_count()} CPUs):
one `tarnwick-flash --station --timeout 4 --log FILE` on a link that each board's simulated
device makes when it starts and removes when it ends (a new pseudo-terminal per board, as a new USB
adapter gets a new device); every {args.fail_every}th board never acknowledges a block and is cancelled
by the time limit. The station's own figures, sampled in the wait after the board:

| Boards done | Descriptors | Threads | Resident KiB | Children |
|---:|---:|---:|---:|---:|
{rows}

{args.boards} boards in {elapsed:.0f} s: {ok} OK, {len(verdicts) - ok} failed ({expected_failed} made to fail), the
totals line "{totals}", exit status {status}, {len(records)} log records ({", ".join(f"{v} {k}" for k, v in sorted(outcomes.items()))}).
Resident memory from the first sample after boards to the last: {rss_growth:+d} KiB.
{"Descriptors, threads and children stayed flat." if not problems else "PROBLEMS: " + "; ".join(problems)}
"""
        try:
            with open(args.results, encoding="utf-8") as f:
                old = f.read()
        except OSError:
            old = "# Benchmark results\n"
        old = re.sub(r"\n## Station soak\n.*?(?=\n## |\Z)", "\n", old, flags=re.S).rstrip("\n")
        with open(args.results, "w", encoding="utf-8") as f:
            f.write(old + "\n\n" + section)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
