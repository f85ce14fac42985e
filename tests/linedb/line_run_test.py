#!/usr/bin/env python3
"""A line of stations on one line database: four station processes of two slots each, boards
plugged into every slot (simulated devices, some that hang up mid-transfer), one station killed
with SIGKILL in the middle of a board, the server restarted once and stopped (SIGSTOP) until the
stations have found it not answering.

Afterwards: every programmed board's values, read from what its simulated device received, are
distinct and used in the database; values given back by failed boards were handed out again; the
values missing from the used ones are exactly those in doubt (listed by tarnwick-line in-doubt)
and those given back at the end; boards refused while the server did not answer were recorded,
and boards were programmed again once it answered. Every board's record in the stations' logs is
in the database once, as logged; each used value has one record of a programmed board; each
slot's records arrived in its log's order, those written while the server was stopped after it
came back, those in the outbox of a station killed then (and started again) included.

Exit 77 (skipped) without PostgreSQL 15, openssl or psql.
Usage: line_run_test.py FLASH LINE SIMDEV
"""
import datetime
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# Nothing written into the source tree.
sys.dont_write_bytecode = True
import line_scratch  # noqa: E402
import pg_server  # noqa: E402

STEP_TIMEOUT = 60
BOARDS = 400
STATIONS = 4
SLOTS = 2
FAIL_EVERY = 9          # every ninth board hangs up after its first block
SERIAL_FIRST = 100000
SHORT_WAITS = ["--erase-ms", "0", "--start-interval-ms", "50"]


failed = threading.Event()


def fail(text):
    """Fails the test: from the main thread at once, from a feeder through wait_for."""
    print("FAILED: " + text, file=sys.stderr)
    failed.set()
    if threading.current_thread() is threading.main_thread():
        raise SystemExit(1)
    sys.exit(1)


def wait_for(what, check, timeout=STEP_TIMEOUT):
    end = time.monotonic() + timeout
    while True:
        if failed.is_set():
            raise SystemExit(1)
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            fail("waited %d s for %s" % (timeout, what))
        time.sleep(0.05)


class Station:
    def __init__(self, t, index):
        self.t, self.index = t, index
        self.name = "st%d" % (index + 1)
        self.links = [os.path.join(t.work, "%s-slot%d" % (self.name, s)) for s in range(SLOTS)]
        self.log = os.path.join(t.work, self.name + ".jsonl")
        self.generation = 0
        self.killed = False
        # The board the station is killed in: asked for by the main thread, plugged into the first
        # slot by its feeder with a device that falls silent at the transfer, so that the kill
        # lands while the board is certainly under way.
        self.hold_wanted = False
        self.hold_mark = None
        self.address = None
        self.start()

    def start(self):
        self.lock = threading.Lock()
        self.objects = []
        self.errors = []
        args = [self.t.flash, "--station", "--json", "--timeout", "30", "--log", self.log,
                "--line-db", self.t.server.station(self.name), "--pool", "serials@0x10", "--pool", "macs@0x100"]
        if self.index == 0:
            args += ["--http", "127.0.0.1:0"]
        for link in self.links:
            args += ["--port", link]
        self.proc = subprocess.Popen(args + [self.t.image], cwd=self.t.work, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, env=self.t.server.env(),
                                     start_new_session=True)
        threading.Thread(target=self._read, args=(self.proc.stdout, self.objects, True), daemon=True).start()
        threading.Thread(target=self._read, args=(self.proc.stderr, self.errors, False), daemon=True).start()
        self.generation += 1
        self.killed = False
        if self.index == 0:
            self.address = wait_for("the station's address", self._address)

    def _read(self, stream, into, is_json):
        for line in stream:
            with self.lock:
                into.append(json.loads(line) if is_json else line.rstrip("\n"))

    def _address(self):
        with self.lock:
            for line in self.errors:
                match = re.search(r"http://(127\.0\.0\.1:\d+)/", line)
                if match:
                    return match.group(1)
        return None

    def verdicts(self, slot):
        """How many boards of the slot have ended, a board tried again (the database not answering)
        aside, and whether the station waits for the next since the last of them."""
        label = self.links[slot]
        with self.lock:
            ended, waiting = 0, False
            for o in self.objects:
                if o.get("slot") != label:
                    continue
                if o.get("type") == "board" and not o["record"]["text"].startswith("line database not answering"):
                    ended, waiting = ended + 1, False
                elif o.get("type") == "wait":
                    waiting = True
            return ended, waiting

    def held_in_transfer(self):
        """Whether the held board has reached its transfer's start request (values handed out)."""
        with self.lock:
            if self.hold_mark is None:
                return False
            return any(o.get("slot") == self.links[0] and o.get("type") == "status" and
                       o.get("phase") == "start_request" for o in self.objects[self.hold_mark:])

    def kill(self):
        self.killed = True
        os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait(STEP_TIMEOUT)

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            fail(self.name + " did not end on Ctrl+C")


class Line:
    def __init__(self, flash, line, simdev, server):
        self.flash, self.line, self.simdev, self.server = flash, line, simdev, server
        self.work, self.boot, self.image = line_scratch.make_scratch("tarnwick-line-run-", 2000)
        self.lock = threading.Lock()
        self.boards = 0        # device runs begun
        self.programmed = []   # out files of the boards whose device acknowledged the end
        self.cut_short = []    # the same, of a board whose station was killed before the board ended
        self.stopping = False

    def admin(self, *args):
        r = subprocess.run([self.line, "--line-db", self.server.admin()] + list(args), capture_output=True,
                           text=True, timeout=STEP_TIMEOUT)
        if r.returncode != 0:
            fail("tarnwick-line %s: %s" % (" ".join(args), r.stderr))
        return r.stdout

    def feed(self, station, slot):
        """Board after board into one slot until the line has had its boards."""
        while True:
            with self.lock:
                if self.boards >= BOARDS or self.stopping:
                    return
                self.boards += 1
                number = self.boards
            out = os.path.join(self.work, "board-%d.bin" % number)
            faults = ["--hangup-after", "1"] if number % FAIL_EVERY == 0 else []
            held = slot == 0 and station.hold_wanted and station.hold_mark is None
            if held:
                faults = ["--silent-from", "xmodem"]
            generation = station.generation
            # A board is plugged in only once the station has seen the one before leave.
            wait_for(station.name + " waiting for a board", lambda: station.verdicts(slot)[1] or
                     station.generation != generation, timeout=300)
            generation = station.generation
            ended_before = station.verdicts(slot)[0]
            device = subprocess.Popen([self.simdev, "--bootloader", self.boot, "--link", station.links[slot], "--out",
                                       out, "--idle-timeout", "120"] + SHORT_WAITS + faults,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if held:
                with station.lock:
                    station.hold_mark = len(station.objects)
            said = []
            reader = threading.Thread(target=lambda: said.extend(device.stdout), daemon=True)
            reader.start()
            end = time.monotonic() + 120
            while device.poll() is None and station.generation == generation and time.monotonic() < end:
                if station.proc.poll() is not None and station.generation == generation and not station.killed:
                    device.terminate()
                    with station.lock:
                        fail("%s ended with %s:\n%s" % (station.name, station.proc.returncode, "\n".join(station.errors)))
                time.sleep(0.05)
            if device.poll() is None:
                device.terminate()  # its station was killed, or it waited too long: the board is pulled
            device.wait(STEP_TIMEOUT)
            reader.join(STEP_TIMEOUT)
            if any("eot acked" in line for line in said):
                with self.lock:
                    # A board whose station died before it had ended: programmed, but its values
                    # were never settled (in doubt).
                    (self.cut_short if station.generation != generation else self.programmed).append(out)
            wait_for(station.name + "'s verdict", lambda: station.verdicts(slot)[0] > ended_before or
                     station.generation != generation, timeout=300)


def iso_seconds(text):
    """A record's "time" (UTC, ISO 8601 with milliseconds) in seconds since 1970."""
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=datetime.timezone.utc).timestamp()


def outbox_gauge(page):
    match = re.search(r"^tarnwick_outbox_records (\d+)$", page, re.M)
    return int(match.group(1)) if match else 0


def outbox_entries(station):
    """The record ids waiting in the outboxes of a station's slots (entries not marked sent)."""
    waiting = []
    folder = os.path.dirname(station.log)
    for name in sorted(os.listdir(folder)):
        if not name.startswith(os.path.basename(station.log) + ".outbox."):
            continue
        entries = []
        with open(os.path.join(folder, name)) as f:
            for line in f:
                obj = json.loads(line)
                if "sent" in obj:
                    entries.remove(obj["sent"])
                else:
                    entries.append(obj["record"]["record_id"])
        waiting += entries
    return waiting


def metrics(address):
    try:
        with urllib.request.urlopen("http://%s/metrics" % address, timeout=5) as reply:
            return reply.read().decode()
    except OSError:
        return ""


def main():
    flash, line, simdev = (os.path.abspath(a) for a in sys.argv[1:4])
    return pg_server.run_tests(lambda server: run_line(flash, line, simdev, server))


def run_line(flash, line, simdev, server):
    stations = []
    t = None
    try:
        t = Line(flash, line, simdev, server)
        t.admin("init")
        t.admin("pool", "add", "serials", "--format", "u32le", "--range", "%d-%d" % (SERIAL_FIRST, SERIAL_FIRST + 999))
        t.admin("pool", "add", "macs", "--format", "mac", "--range", "02:00:00:00:10:00-02:00:00:00:1F:FF")
        for i in range(STATIONS):
            server.add_station_role("st%d" % (i + 1), "pw-%d-%s" % (i, os.urandom(6).hex()))
        stations = [Station(t, i) for i in range(STATIONS)]
        feeders = [threading.Thread(target=t.feed, args=(s, slot)) for s in stations for slot in range(SLOTS)]
        started = time.monotonic()
        for f in feeders:
            f.start()

        def boards_done():
            with t.lock:
                return t.boards
        # One station killed in the middle of a board, then started again.
        wait_for("a quarter of the boards", lambda: boards_done() >= BOARDS // 4, timeout=300)
        victim = stations[3]
        victim.hold_wanted = True
        wait_for("a board held in its transfer on " + victim.name, victim.held_in_transfer, timeout=300)
        victim.kill()
        killed_slots = set(victim.links)
        victim.start()
        # The server restarted once.
        wait_for("half of the boards", lambda: boards_done() >= BOARDS // 2, timeout=300)
        server.restart()
        # The server stopped, holding its sockets, until a station has found it not answering.
        wait_for("three quarters of the boards", lambda: boards_done() >= 3 * BOARDS // 4, timeout=300)
        server.freeze()
        frozen_at = time.monotonic()
        frozen_wall = time.time()
        wait_for("the station's page saying the database is down",
                 lambda: "tarnwick_line_db_up 0" in metrics(stations[0].address))
        # A station killed with records in its outbox, and started again while the server is still
        # stopped: they are sent once it answers.
        wait_for("records waiting in the outbox of " + stations[0].name,
                 lambda: outbox_gauge(metrics(stations[0].address)) > 0, timeout=120)
        stations[0].kill()
        waiting_at_kill = outbox_entries(stations[0])
        stations[0].start()
        frozen_for = time.monotonic() - frozen_at
        thaw_wall = time.time()
        server.thaw()
        with t.lock:
            programmed_at_thaw = len(t.programmed)
        for f in feeders:
            f.join(600)
        seconds = time.monotonic() - started
        wait_for("the station's page saying the database is up",
                 lambda: "tarnwick_line_db_up 1" in metrics(stations[0].address))
        page = metrics(stations[0].address)
        for s in stations:
            s.stop()

        # What the devices received.
        def values_of(outs):
            serials, macs = [], []
            for out in outs:
                data = open(out, "rb").read()
                serials.append(int.from_bytes(data[0x10:0x14], "little"))
                macs.append(int.from_bytes(data[0x100:0x106], "big"))
            return serials, macs
        serials, macs = values_of(t.programmed)
        cut_serials, cut_macs = values_of(t.cut_short)
        print("%d boards (%d programmed) in %.0f s; the server stopped for %.1f s"
              % (t.boards, len(t.programmed), seconds, frozen_for))
        checks = []

        def check(what, ok, detail=""):
            print(("ok   " if ok else "FAIL ") + what + ("" if ok else ": " + detail))
            checks.append(ok)

        check("at least %d boards, some failed" % BOARDS, t.boards >= BOARDS and len(t.programmed) < t.boards,
              "%d boards, %d programmed" % (t.boards, len(t.programmed)))
        check("every programmed board's serial number is its own",
              len(set(serials + cut_serials)) == len(serials + cut_serials))
        check("every programmed board's MAC address is its own", len(set(macs + cut_macs)) == len(macs + cut_macs))

        def states(pool):
            rows = server.psql(server.admin(), "SELECT v.value, v.state FROM tarnwick.pool_values v JOIN "
                               "tarnwick.pools p ON p.id = v.pool_id WHERE p.name = '%s'" % pool).stdout.split()
            return {int(r.split("|")[0]): r.split("|")[1] for r in rows}
        in_doubt = [json.loads(l) for l in t.admin("in-doubt", "--json").splitlines()]
        records = []
        for s in stations:
            with open(s.log) as f:
                records += [json.loads(l) for l in f]
        given_back = {(v["pool"], v["value"]) for r in records for v in (r.get("values") or []) if not v["kept"]}
        for pool, received, cut in (("serials", serials, cut_serials), ("macs", macs, cut_macs)):
            db = states(pool)
            used = {v for v, s in db.items() if s == "used"}
            check(pool + ": the values used in the database are exactly the programmed boards'",
                  used - set(cut) == set(received), "%d used, %d received; %s" % (len(used), len(received),
                                                                     sorted(used ^ set(received))[:10]))
            doubt = {int(d["value"].replace(":", ""), 16) if pool == "macs" else int(d["value"])
                     for d in in_doubt if d["pool"] == pool}
            handed_out = {v for v, s in db.items() if s == "handed_out"}
            check(pool + ": a board programmed while its station was killed holds a value in doubt (or used)",
                  set(cut) <= doubt | used, "%s %s" % (cut, sorted(doubt)))
            check(pool + ": in-doubt lists every value handed out without a board's end", doubt == handed_out,
                  "%s %s" % (sorted(doubt), sorted(handed_out)))
            top = max(used)
            missing = {v for v in db if v < top and db[v] != "used"}
            back_at_end = {v for v in missing if db[v] == "available"}
            check(pool + ": the values missing below the highest used are in doubt, or given back at the end",
                  missing == doubt | back_at_end and all((pool, str(v)) in given_back for v in back_at_end),
                  "%s" % sorted(missing - doubt - back_at_end)[:10])
            reissued = {v for (p, v) in given_back if p == pool} & {str(v) for v in used}
            check(pool + ": values given back by failed boards were handed out again", len(reissued) > 0)
        check("the station killed mid-board left its value in doubt, with its slot",
              any(d["slot"] in killed_slots for d in in_doubt), json.dumps(in_doubt))
        refused = [r for r in records if r["text"].startswith("line database not answering")]
        check("boards refused while the server did not answer were recorded, nothing sent",
              len(refused) > 0 and all(r["sent_sha256"] is None and r["exit"] == 2 for r in refused),
              "%d refused" % len(refused))
        check("boards were programmed again once the server answered", len(t.programmed) > programmed_at_thaw)
        check("the page's metrics show the database up and each pool's values left",
              "tarnwick_line_db_up 1" in page and 'tarnwick_pool_remaining{pool="serials"}' in page and
              'tarnwick_pool_remaining{pool="macs"}' in page, page[-600:])
        check("the page's metrics show no record waiting in the outbox at the end", outbox_gauge(page) == 0 and
              "tarnwick_outbox_records 0" in page, page[-600:])

        # Every board's record in the database, once, as in its station's --log.
        stored = {}
        order = []
        for line in server.psql(server.admin(), "SELECT record::text || '|' || extract(epoch FROM received_at) "
                                "FROM tarnwick.records ORDER BY id").stdout.splitlines():
            text, received = line.rsplit("|", 1)
            record = json.loads(text)
            stored.setdefault(record["record_id"], []).append((record, float(received)))
            order.append(record["record_id"])
        logged = {r["record_id"]: r for r in records}
        fields = ("outcome", "values", "sha256", "sent_sha256", "port", "text")
        differ = [rid for rid, r in logged.items()
                  if len(stored.get(rid, [])) != 1 or any(stored[rid][0][0].get(k) != r.get(k) for k in fields)]
        check("every board in the local logs is in the database exactly once, as logged",
              len(records) == len(logged) and not differ and set(stored) == set(logged),
              "%d logged, %d stored; %s" % (len(logged), len(stored), differ[:5]))
        for pool in ("serials", "macs"):
            used = [v for v, st in states(pool).items() if st == "used"]
            programmed = {}
            for r in records:
                if r["outcome"] == "programmed":
                    for v in r.get("values") or []:
                        if v["pool"] == pool:
                            programmed[int(v["value"])] = programmed.get(int(v["value"]), 0) + 1
            check(pool + ": each used value has exactly one record with outcome programmed",
                  all(programmed.get(v) == 1 for v in used) and set(programmed) == set(used),
                  "%s" % sorted(v for v in used if programmed.get(v) != 1)[:10])
        # Each slot's records reach the database in the order of its --log.
        position = {rid: i for i, rid in enumerate(order)}
        out_of_order = []
        for s in stations:
            with open(s.log) as f:
                mine = [json.loads(l) for l in f]
            for port in s.links:
                ids = [r["record_id"] for r in mine if r["port"] == port]
                if [position.get(i) for i in ids] != sorted(position.get(i, -1) for i in ids):
                    out_of_order.append(port)
        check("each slot's records arrived in the order of its --log", not out_of_order, str(out_of_order))
        while_down = [rid for rid, r in logged.items() if frozen_wall < iso_seconds(r["time"]) < thaw_wall - 1]
        check("records written while the server was stopped arrived after it came back",
              len(while_down) > 0 and all(stored[rid][0][1] >= thaw_wall - 1 for rid in while_down),
              "%d while down; %s" % (len(while_down), [stored[rid][0][1] - thaw_wall for rid in while_down][:5]))
        check("a station restarted with records in its outbox sent them, each once",
              len(waiting_at_kill) > 0 and all(len(stored.get(rid, [])) == 1 and rid in logged
                                               for rid in waiting_at_kill), "%s" % waiting_at_kill[:5])
        return 0 if all(checks) else 1
    finally:
        for s in stations:
            if s.proc.poll() is None:
                os.killpg(s.proc.pid, signal.SIGKILL)
        if t:
            shutil.rmtree(t.work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
