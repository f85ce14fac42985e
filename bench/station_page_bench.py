#!/usr/bin/env python3
"""A station's page under load: one tarnwick-flash --station with four slots, four paced simulated
devices (115200 baud) taking a 256 KiB image each, first with nothing watching, then with --http,
the page open in three headless Chromium browsers and /metrics scraped every second. Reports each
device's XMODEM efficiency against the wire bound and the station's CPU and peak memory (the
parent and its slot processes, from /proc just before the station is stopped) side by side.

Usage: bench/station_page_bench.py [--build build/release] [--size-kib 256] [--slots 4]
                                   [--browsers 3] [--runs 2] [--results bench/results.md]
Needs Debian's chromium, chromium-driver and python3-selenium for the browsers.
"""

import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from flash_bench import Sim, bound_seconds, make_images, xmodem_bytes

TICK = os.sysconf("SC_CLK_TCK")


def proc_figures(pid):
    """CPU seconds (user + system) and peak RSS in KiB of one live process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICK
    with open("/proc/%d/status" % pid) as f:
        hwm = int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1))
    return cpu, hwm


def children_of(pid):
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        return [int(p) for p in f.read().split()]


class Browsers:
    """count headless Chromium windows with the page open, kept live by its event stream."""

    def __init__(self, url, count):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        self.drivers = []
        for _ in range(count):
            options = webdriver.ChromeOptions()
            options.binary_location = "/usr/bin/chromium"
            for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1280,800"):
                options.add_argument(arg)
            driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
            driver.set_page_load_timeout(30)
            try:
                driver.get(url)
            except Exception:  # a page kept open by its stream may never report "loaded"
                pass
            self.drivers.append(driver)

    def close(self):
        for driver in self.drivers:
            driver.quit()


class Scraper(threading.Thread):
    """GET /metrics once a second, as Prometheus would."""

    def __init__(self, url):
        super().__init__(daemon=True)
        self.url = url
        self.stop = threading.Event()
        self.scrapes = 0
        self.failures = 0

    def run(self):
        while not self.stop.wait(1.0):
            try:
                with urllib.request.urlopen(self.url, timeout=5) as reply:
                    reply.read()
                self.scrapes += 1
            except OSError:
                self.failures += 1


def station_run(build, size, slots, browsers):
    """One board on each of slots ports at once. Returns per-device efficiencies and the station's
    CPU seconds and peak RSS (parent, and the largest slot process)."""
    simdev = os.path.abspath(os.path.join(build, "tools/tarnwick-simdev"))
    flash = os.path.abspath(os.path.join(build, "cli/tarnwick-flash"))
    with tempfile.TemporaryDirectory() as folder:
        make_images(folder, size)
        links = [os.path.join(folder, "slot%d" % i) for i in range(slots)]
        args = [flash, "--station", "--quiet"]
        for link in links:
            args += ["--port", link]
        if browsers is not None:
            args += ["--http", "127.0.0.1:0"]
        station = subprocess.Popen(args + ["fw.spb"], cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   text=True)
        viewers, scraper = None, None
        try:
            if browsers is not None:
                line = station.stderr.readline()
                match = re.search(r"(http://[^/\s]+/)", line)
                if not match:
                    sys.exit("the station said no address: %r" % line)
                url = match.group(1)
                viewers = Browsers(url, browsers)
                scraper = Scraper(url + "metrics")
                scraper.start()
            sims = []
            for i, link in enumerate(links):
                sub = os.path.join(folder, str(i))
                os.mkdir(sub)
                sims.append(Sim(simdev, sub, ["--bootloader", os.path.join(folder, "kestrobin.sdb"), "--link", link]))
            logs = [sim.finish(timeout=600) for sim in sims]
            cpu, rss = proc_figures(station.pid)
            slot_rss = 0
            for child in children_of(station.pid):
                child_cpu, child_rss = proc_figures(child)
                cpu += child_cpu
                slot_rss = max(slot_rss, child_rss)
        finally:
            if scraper:
                scraper.stop.set()
            if viewers:
                viewers.close()
            station.send_signal(signal.SIGINT)
            station.wait(60)
        if scraper and (scraper.failures or scraper.scrapes == 0):
            sys.exit("/metrics: %d scrapes, %d failed" % (scraper.scrapes, scraper.failures))
        bound = bound_seconds(xmodem_bytes(size))
        efficiencies = []
        for i, log in enumerate(logs):
            start, end = Sim.stamp(log, "simdev: xmodem start"), Sim.stamp(log, "simdev: eot acked")
            if start is None or end is None:
                sys.exit("device %d did not take the image:\n%s" % (i, log))
            efficiencies.append(bound / (end - start))
        return efficiencies, cpu, rss, slot_rss


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--size-kib", type=int, default=256)
    parser.add_argument("--slots", type=int, default=4)
    parser.add_argument("--browsers", type=int, default=3)
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--results", help="append the table to this file")
    args = parser.parse_args()
    size = args.size_kib * 1024

    rows = []
    for label, browsers in (("nothing watching", None), ("page in %d browsers, /metrics every 1 s" % args.browsers,
                                                         args.browsers)):
        effs, cpus, rsss, slot_rsss = [], [], [], []
        for _ in range(args.runs):
            e, cpu, rss, slot_rss = station_run(args.build, size, args.slots, browsers)
            effs += e
            cpus.append(cpu)
            rsss.append(rss)
            slot_rsss.append(slot_rss)
            print("%s: efficiency %s, station CPU %.2f s, parent %d KiB, slot %d KiB" %
                  (label, ", ".join("%.4f" % x for x in e), cpu, rss, slot_rss), file=sys.stderr)
        rows.append("| %s | %d × %d | %.4f (%.4f–%.4f) | %.2f | %.1f | %.1f |" % (
            label, args.runs, args.slots, statistics.median(effs), min(effs), max(effs), statistics.median(cpus),
            max(rsss) / 1024, max(slot_rsss) / 1024))
    table = ["## A station's page under load", "",
        "`bench/station_page_bench.py --runs %d` (%s, %s, %d CPUs): " % (
            args.runs, time.strftime("%Y-%m-%d"), os.uname().nodename, os.cpu_count()) +
        "one `tarnwick-flash --station` with %d slots against %d simulated devices paced at 115200 baud (erase 0 ms, "
        "start request every 100 ms), one board each, started together. Efficiency = XMODEM wire bound / XMODEM "
        "phase as the device timed it; CPU is the station's in all (parent and slot processes), peak RSS its "
        "parent's and its largest slot's, read from /proc before it is stopped. The browsers' own CPU is not "
        "counted. The browsers are Debian's Chromium, headless, on the same computer as the station; the "
        "image is %d KiB." % (args.slots, args.slots, args.size_kib),
        "",
        "| watched by | runs × devices | efficiency median (min–max) | station CPU s | parent peak RSS MiB | slot peak RSS MiB |",
        "|---|---|---|---|---|---|"] + rows
    print("\n".join(table))
    if args.results:
        # The section replaced where it stands, the rest of the file kept.
        with open(args.results, encoding="utf-8") as f:
            old = f.read()
        old = re.sub(r"\n## A station's page under load\n.*?(?=\n## |\Z)", "\n", old, flags=re.S).rstrip("\n")
        with open(args.results, "w", encoding="utf-8") as f:
            f.write(old + "\n\n" + "\n".join(table) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
