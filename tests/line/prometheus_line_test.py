#!/usr/bin/env python3
"""A line of two stations watched by Debian's Prometheus, as docs/production-line.md sets it up.

Two plug stations with --http on ports of the system's choosing, found by Prometheus through a
targets file (file-based discovery); boards are plugged into each (simulated devices, some that
NAK every block), and Prometheus' HTTP API must then say per station how many boards ended how,
exactly as the stations' own logs say. Prometheus loads the shipped alert rules: every rule is
healthy, and once the stations are stopped each one's TarnwickStationDown is under way. Exit 77
(skipped) when prometheus is not installed.

Usage: prometheus_line_test.py FLASH SIMDEV
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

STEP_TIMEOUT = 60  # seconds for any one thing to happen; a stuck step fails, it never hangs
ALERT_RULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res", "prometheus",
                           "tarnwick-alerts.yml")
SHORT_WAITS = ["--erase-ms", "20", "--start-interval-ms", "100"]


def fail(text):
    print("FAILED: " + text, file=sys.stderr)
    sys.exit(1)


def wait_for(what, check, timeout=STEP_TIMEOUT):
    """Polls check() until it returns something true; fails naming what was awaited."""
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            fail("waited %d s for %s" % (timeout, what))
        time.sleep(0.1)


class Station:
    """tarnwick-flash --station --json --http 127.0.0.1:0 on one port (a link the boards make)."""

    def __init__(self, flash, name, work, scratch):
        self.name = name
        self.link = os.path.join(scratch, name + "-port")
        self.log = os.path.join(scratch, name + ".jsonl")
        self.objects = []
        self.stderr = []
        self.lock = threading.Lock()
        self.proc = subprocess.Popen(
            [flash, "--station", "--json", "--timeout", "60", "--log", self.log, "--http", "127.0.0.1:0",
             "--port", self.link, "fw.spb"],
            cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        threading.Thread(target=self._read, args=(self.proc.stdout, True), daemon=True).start()
        threading.Thread(target=self._read, args=(self.proc.stderr, False), daemon=True).start()
        self.address = wait_for(name + "'s address", self._address)

    def _read(self, stream, is_json):
        for line in stream:
            with self.lock:
                if is_json:
                    self.objects.append(json.loads(line))
                else:
                    self.stderr.append(line.rstrip("\n"))

    def _address(self):
        if self.proc.poll() is not None:
            fail("%s ended with %s:\n%s" % (self.name, self.proc.returncode, "\n".join(self.stderr)))
        with self.lock:
            for line in self.stderr:
                match = re.search(r"http://(127\.0\.0\.1:\d+)/", line)
                if match:
                    return match.group(1)
        return None

    def count(self, kind):
        with self.lock:
            return sum(1 for o in self.objects if o.get("type") == kind)

    def logged_outcomes(self):
        outcomes = {}
        with open(self.log, encoding="utf-8") as f:
            for line in f:
                outcome = json.loads(line)["outcome"]
                outcomes[outcome] = outcomes.get(outcome, 0) + 1
        return outcomes

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        try:
            return self.proc.wait(STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail(self.name + " did not end on Ctrl+C")


def plug_board(simdev, station, boot, faults):
    """One board into the station's port: waits for its verdict, then unplugs it."""
    boards = station.count("board")
    wait_for(station.name + " waiting for board %d" % (boards + 1), lambda: station.count("wait") > boards)
    device = subprocess.Popen([simdev, "--bootloader", boot, "--link", station.link, "--runs", "0", "--idle-timeout",
                               "120"] + SHORT_WAITS + faults, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(station.name + "'s verdict on board %d" % (boards + 1), lambda: station.count("board") > boards)
    finally:
        device.terminate()
        device.wait(STEP_TIMEOUT)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def api(prometheus, path):
    """Prometheus' answer's data, or None while it does not answer."""
    try:
        with urllib.request.urlopen("http://%s/api/v1/%s" % (prometheus, path), timeout=10) as reply:
            answer = json.load(reply)
    except OSError:
        return None
    if answer.get("status") != "success":
        fail("Prometheus refused %r: %s" % (path, answer))
    return answer["data"]


def query(prometheus, promql):
    data = api(prometheus, "query?" + urllib.parse.urlencode({"query": promql}))
    return data["result"] if data else None


def main():
    flash, simdev = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    prometheus_exe = shutil.which("prometheus")
    if not prometheus_exe:
        print("prometheus is not installed (Debian's package prometheus): skipped")
        return 77
    scratch = tempfile.mkdtemp(prefix="tarnwick-line-")
    processes = []
    try:
        work = os.path.join(scratch, "work")
        os.makedirs(work)
        boot = os.path.join(work, "kestrobin.sdb")
        with open(boot, "wb") as f:
            f.write(os.urandom(4096))
        with open(os.path.join(work, "fw.spb"), "wb") as f:
            f.write(os.urandom(3 * 1024 + 100))

        stations = [Station(flash, name, work, scratch) for name in ("bench1", "bench2")]
        processes += [s.proc for s in stations]

        # The line's monitoring finds its stations in a file the line keeps.
        targets = os.path.join(scratch, "stations.json")
        with open(targets, "w") as f:
            json.dump([{"targets": [s.address for s in stations], "labels": {"line": "test"}}], f)
        config = os.path.join(scratch, "prometheus.yml")
        with open(config, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n  evaluation_interval: 1s\n"
                    "rule_files: ['%s']\n"
                    "scrape_configs:\n  - job_name: tarnwick\n    file_sd_configs:\n"
                    "      - files: ['%s']\n        refresh_interval: 1s\n" % (os.path.abspath(ALERT_RULES), targets))
        check = subprocess.run(["promtool", "check", "config", config], capture_output=True, text=True)
        if check.returncode != 0:
            fail("promtool check config:\n" + check.stdout + check.stderr)
        address = "127.0.0.1:%d" % free_port()
        prometheus = subprocess.Popen(
            [prometheus_exe, "--config.file=" + config, "--storage.tsdb.path=" + os.path.join(scratch, "tsdb"),
             "--web.listen-address=" + address, "--log.level=warn"],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(scratch, "prometheus.err"), "w"))
        processes.append(prometheus)
        # Both stations scraped before any board, so the first board counts as an increase too.
        wait_for("Prometheus scraping both stations",
                 lambda: len(query(address, 'up{job="tarnwick"} == 1') or []) == 2)

        plans = {"bench1": [[], ["--never-ack"], []], "bench2": [[], []]}
        threads = []
        for station in stations:
            def plug_all(station=station):
                for faults in plans[station.name]:
                    plug_board(simdev, station, boot, faults)
            threads.append(threading.Thread(target=plug_all))
        for t in threads:
            t.start()
        for t in threads:
            t.join()

        expected = {s.address: s.logged_outcomes() for s in stations}
        if sorted(expected["%s" % stations[0].address].items()) != [("programmed", 2), ("transfer-failed", 1)]:
            fail("bench1's log: %s" % expected[stations[0].address])
        if expected[stations[1].address] != {"programmed": 2}:
            fail("bench2's log: %s" % expected[stations[1].address])

        def scraped():
            result = query(address, "sum by (instance, outcome) (tarnwick_boards_total)") or []
            seen = {}
            for sample in result:
                count = int(float(sample["value"][1]))
                if count:
                    seen.setdefault(sample["metric"]["instance"], {})[sample["metric"]["outcome"]] = count
            return seen == expected and seen
        wait_for("Prometheus' counts to match the logs %s" % expected, scraped)

        # The documented yield query answers per station.
        yield_query = ('sum by (instance) (tarnwick_boards_total{outcome="programmed"})'
                       ' / sum by (instance) (tarnwick_boards_total)')
        yields = {r["metric"]["instance"]: float(r["value"][1]) for r in query(address, yield_query)}
        if abs(yields[stations[0].address] - 2 / 3) > 1e-9 or yields[stations[1].address] != 1.0:
            fail("yield per station: %s" % yields)

        # The shipped rules, evaluated on what was scraped: all healthy, none firing on a line that
        # is up (bench1's one failure in three boards is too few to judge its yield). Pending is
        # let be: a scrape missed on a loaded machine starts one, and its hold time is for that.
        def evaluated():
            groups = (api(address, "rules") or {}).get("groups", [])
            rules = [r for g in groups for r in g["rules"]]
            return (len(rules) == shipped and all(r.get("lastEvaluation", "").startswith("20") for r in rules)
                    and rules)
        with open(ALERT_RULES) as f:
            shipped = sum(1 for line in f if line.strip().startswith("- alert:"))
        rules = wait_for("Prometheus evaluating the shipped rules", evaluated)
        unwell = [(r["name"], r["health"], r.get("lastError")) for r in rules if r["health"] != "ok"]
        if unwell:
            fail("rules not healthy: %s" % unwell)
        firing = [a["labels"] for a in api(address, "alerts")["alerts"] if a["state"] == "firing"]
        if firing:
            fail("alerts firing on a line that is up: %s" % firing)

        for station in stations:
            code = station.stop()
            if code != (1 if station.name == "bench1" else 0):
                fail("%s ended with %d" % (station.name, code))

        def down_alerts():
            alerts = (api(address, "alerts") or {}).get("alerts", [])
            down = sorted(a["labels"]["instance"] for a in alerts if a["labels"]["alertname"] == "TarnwickStationDown"
                          and a["labels"].get("severity") == "critical")
            return down == sorted(s.address for s in stations)
        wait_for("TarnwickStationDown under way for both stopped stations", down_alerts)
        print("Prometheus counted %s, as the logs say, and the alert rules saw the stations go" % expected)
        return 0
    finally:
        for p in processes:
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
