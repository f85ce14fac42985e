#!/usr/bin/env python3
"""The line database's cost: hand-out and settle latency from 8 and from 64 processes at once on
the loopback (64 stands for a line of 8 stations of 8 slots), and a station's CPU time and peak
memory with --line-db and without, over the same boards.

Starts its own PostgreSQL 15 server (tests/linedb/pg_server.py: TLS, scram-sha-256).
Usage: bench/line_db_bench.py BUILD [--cycles N] [--boards N]
  BUILD: a build folder with tarnwick-flash, tarnwick-line, tarnwick-simdev and
  tarnwick-line-latency (ninja -C BUILD tarnwick_line_latency)
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "linedb"))
import pg_server  # noqa: E402


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def latency(build, server, processes, cycles):
    procs = [subprocess.Popen([os.path.join(build, "bench", "tarnwick-line-latency"), server.station("st1"), "serials",
                               str(cycles), "slot%d" % i], stdout=subprocess.PIPE, text=True, env=server.env())
             for i in range(processes)]
    take, settle = [], []
    for p in procs:
        out, _ = p.communicate(timeout=600)
        if p.returncode != 0:
            sys.exit("tarnwick-line-latency failed")
        obj = json.loads(out)
        take += obj["take_ms"]
        settle += obj["settle_ms"]
    return take, settle


def station_cost(build, server, work, boards, line_db):
    """CPU seconds and peak memory (KiB) of one single-slot station over boards boards."""
    boot = os.path.join(work, "kestrobin.sdb")
    link = os.path.join(work, "slot")
    args = [os.path.join(build, "cli", "tarnwick-flash"), "--station=enter", "--quiet", "--port", link]
    if line_db:
        args += ["--line-db", server.station("st1"), "--pool", "serials@0x10"]
    device = subprocess.Popen([os.path.join(build, "tools", "tarnwick-simdev"), "--bootloader", boot, "--link", link,
                               "--runs", str(boards), "--erase-ms", "0", "--start-interval-ms", "50"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    device.stdout.readline()
    station = subprocess.Popen(args + [os.path.join(work, "fw.spb")], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, cwd=work, env=server.env())
    started = time.monotonic()
    # Enter for every board after the first, then the end of input ends the station.
    # Each Enter once the board before has ended (a pipe keeps it until the station asks).
    for _ in range(boards - 1):
        line = device.stdout.readline()
        while line and "run complete" not in line:
            line = device.stdout.readline()
        station.stdin.write(b"\n")
        station.stdin.flush()
    line = device.stdout.readline()
    while line and "run complete" not in line:
        line = device.stdout.readline()
    station.stdin.close()
    # The station's own CPU time and peak memory, not its neighbours'.
    _, _, usage = os.wait4(station.pid, 0)
    station.returncode = 0
    seconds = time.monotonic() - started
    device.wait(60)
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss, seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--cycles", type=int, default=200)
    parser.add_argument("--boards", type=int, default=50)
    a = parser.parse_args()
    build = os.path.abspath(a.build)
    server = pg_server.PgServer()
    work = None
    try:
        line = os.path.join(build, "line", "tarnwick-line")
        subprocess.run([line, "--line-db", server.admin(), "init"], check=True, capture_output=True)
        subprocess.run([line, "--line-db", server.admin(), "pool", "add", "serials", "--format", "u32le", "--range",
                        "0-99999"], check=True, capture_output=True)
        server.add_station_role("st1", "bench-" + os.urandom(6).hex())
        print("| processes | hand-outs | hand-out median ms | hand-out p99 ms | settle median ms | settle p99 ms |")
        print("|---|---|---|---|---|---|")
        for n in (8, 64):
            take, settle = latency(build, server, n, a.cycles)
            print("| %d | %d | %.2f | %.2f | %.2f | %.2f |" % (n, len(take), statistics.median(take),
                                                            percentile(take, 99), statistics.median(settle),
                                                            percentile(settle, 99)))
        work = tempfile.mkdtemp(prefix="tarnwick-line-bench-")
        with open(os.path.join(work, "kestrobin.sdb"), "wb") as f:
            f.write(os.urandom(4096))
        with open(os.path.join(work, "fw.spb"), "wb") as f:
            f.write(b"\xff" * 16384)
        print()
        print("| station, %d boards | CPU s | CPU ms per board | peak RSS KiB | wall s |" % a.boards)
        print("|---|---|---|---|---|")
        for line_db in (False, True):
            cpu, rss, seconds = station_cost(build, server, work, a.boards, line_db)
            print("| %s | %.3f | %.2f | %d | %.1f |" % ("--line-db" if line_db else "no database", cpu,
                                                     1000 * cpu / a.boards, rss, seconds))
    finally:
        server.stop()
        if work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
