#!/usr/bin/python3
"""A stand-in for a station's HTTP view, for working on the station's page without a station.

Serves station/http/page/station.html at /, a status at /api/v1/status and an event stream at
/api/v1/events, and plays a scripted run of two slots:

  boards 1 and 2 of /dev/ttyUSB0 and board 1 of /dev/ttyUSB1 already done, both waiting
  -> [gate] -> progress to 40 % / 35 % -> [gate] -> 80 % / 70 % -> [gate] -> /dev/ttyUSB0
  ends OK, /dev/ttyUSB1 ends "XMODEM Download Failure".

A gate holds the run until POST /fake/advance releases it (a release that comes early is kept),
so that whoever watches the page decides when the run moves on and never races it.
POST /fake/resync takes the first slot's board away without an event and asks the readers to
read the status again. With --scenario done the run starts where the one above ends (a station that comes back).

The first line on standard output is "listening on URL" once the port is bound.
"""

import argparse
import copy
import datetime
import http.server
import json
import os
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = os.path.join(HERE, "..", "..", "station", "http", "page", "station.html")

HOST = "line3-pc"
VERSION = "1.2.0.0"
FIRMWARE = "/srv/line3/release-4.2.spb"
SHA256 = "86d8e1012fb0f1aa4dd6bbcbf2c3ffb975bdeb15b3499a1a48f3b6bc25f86b1f"
BLOCKS = 280
SLOTS = [
    ("/dev/ttyUSB0", {"maker": "FTDI", "product": "FT232R USB UART", "serial": "A50285BI"}),
    ("/dev/ttyUSB1", {"maker": "Prolific", "product": None, "serial": None}),
]


SECONDS_PER_BLOCK = 0.31  # the times reported are those of a real line, not of this fake's pace


def iso(moment):
    return moment.isoformat(timespec="milliseconds").replace("+00:00", "Z")


def now_iso():
    return iso(datetime.datetime.now(datetime.timezone.utc))


class Station:
    """The fake's state: the status it answers and every event it has sent, under one lock."""

    def __init__(self, started):
        self.lock = threading.Condition()
        self.events = []  # (id, json text)
        self.first_id = int(time.time() * 1000)  # ids of another run of the fake never collide
        self.released = 0  # gates opened so far (POST /fake/advance)
        self.pace = 0.02
        self.status = {
            "schema": 2, "type": "station", "host": HOST, "station_name": "fixture 2", "work_order": "WO-4711",
            "operator": None, "version": VERSION, "firmware": FIRMWARE,
            "sha256": SHA256, "started": started, "slots": [],
            # The line's database away, with records waiting for it.
            "line_db": {"up": False, "pools": {"macs": 4094}, "outbox": 3},
        }
        for name, adapter in SLOTS:
            self.status["slots"].append({
                "slot": name, "port": name, "adapter": adapter, "state": "waiting", "board": 0,
                "phase": None, "block": 0, "blocks": 0, "percent": 0, "ok": 0, "failed": 0, "last": None,
            })

    def slot(self, name):
        return next(s for s in self.status["slots"] if s["slot"] == name)

    def snapshot(self):
        with self.lock:
            return copy.deepcopy(self.status)

    def emit(self, name, kind, publish=True, **fields):
        """Sends one event and folds it into the status, as a station's view does; without
        publish it is folded in alone, as for a reader too slow to be sent everything."""
        event = {"schema": 2, "type": kind, **fields, "slot": name}
        with self.lock:
            s = self.slot(name)
            if kind == "wait":
                s.update(state="waiting", phase=None, block=0, blocks=0, percent=0)
            elif kind in ("status", "progress"):
                if s["state"] != "flashing":
                    s.update(state="flashing", board=s["ok"] + s["failed"] + 1, block=0, blocks=0, percent=0)
                if kind == "status" and fields.get("phase"):
                    s["phase"] = fields["phase"]
                if kind == "progress":
                    s.update(phase="transfer", block=fields["block"], blocks=fields["blocks"],
                             percent=fields["percent"])
            elif kind == "result":
                s["state"] = "ok" if fields["outcome"] == "programmed" else "failed"
            elif kind == "board":
                s.update(ok=fields["ok"], failed=fields["failed"], last=fields["record"])
            if publish:
                self.events.append((self.first_id + len(self.events), json.dumps(event), None))
                self.lock.notify_all()

    def resync(self):
        """Tells every reader to read the status again."""
        with self.lock:
            self.events.append((self.first_id + len(self.events), "{}", "resync"))
            self.lock.notify_all()

    def wait_gate(self, gate):
        with self.lock:
            self.lock.wait_for(lambda: self.released >= gate)

    def advance(self):
        with self.lock:
            self.released += 1
            self.lock.notify_all()

    def events_after(self, last_id):
        with self.lock:
            return [e for e in self.events if e[0] > last_id]


def board(station, name, outcome, text, stop_at=None):
    """One board on one slot; with stop_at, a list of (percent, gate) points where it waits."""
    s = station.slot(name)
    number = s["ok"] + s["failed"] + 1
    station.emit(name, "status", text="Polling...OK", phase="poll")
    station.emit(name, "status", text="Erasing Flash...OK", phase="erase")
    last_block = BLOCKS if outcome == "programmed" else BLOCKS * 3 // 4
    stops = list(stop_at or [])  # (percent, gate)
    for block in range(1, last_block + 1, 7):
        percent = block * 100 // BLOCKS
        station.emit(name, "progress", block=block, blocks=BLOCKS, bytes=block * 1024,
                     total=BLOCKS * 1024, percent=percent, seconds=round(block * SECONDS_PER_BLOCK, 3))
        while stops and percent >= stops[0][0]:
            station.wait_gate(stops.pop(0)[1])
        time.sleep(station.pace)
    if outcome == "programmed":
        station.emit(name, "progress", block=BLOCKS, blocks=BLOCKS, bytes=BLOCKS * 1024,
                     total=BLOCKS * 1024, percent=100, seconds=round(BLOCKS * SECONDS_PER_BLOCK, 3))
    seconds = 120.1 if outcome == "timed-out" else round(2.1 + last_block * SECONDS_PER_BLOCK, 2)
    ok = outcome == "programmed"
    station.emit(name, "result", outcome=outcome, exit=0 if ok else 1, text=text, seconds=seconds)
    totals = (s["ok"] + (1 if ok else 0), s["failed"] + (0 if ok else 1))
    record = {
        "schema": 2, "outcome": outcome, "exit": 0 if ok else 1, "text": text, "seconds": seconds,
        "time": now_iso(), "host": HOST, "version": VERSION, "board": number, "port": name,
        "device": name, "adapter": s["adapter"], "firmware": FIRMWARE,
    }
    station.emit(name, "board", board=number, outcome=outcome, ok=totals[0], failed=totals[1],
                 seconds=seconds, record=record)


def earlier_boards(station):
    """The boards of the shift so far, played at once before anyone connects: a page opened now
    knows them from the status alone, and sees nothing move until the first gate."""
    a, b = SLOTS[0][0], SLOTS[1][0]
    pace, station.pace = station.pace, 0
    board(station, a, "programmed", "Download Successful")
    board(station, b, "programmed", "Download Successful")
    board(station, a, "timed-out", "Timed out after 120 s")
    for name in (a, b):
        station.emit(name, "wait", port=name, mode="plug")
    station.pace = pace


def run(station):
    a, b = SLOTS[0][0], SLOTS[1][0]
    station.wait_gate(1)
    # The next boards, side by side: one thread each, both held by the same gates.
    slow_b = threading.Thread(target=board, args=(station, b, "transfer-failed", "XMODEM Download Failure",
                                                    [(35, 2), (70, 3)]), daemon=True)
    slow_b.start()
    board(station, a, "programmed", "Download Successful", [(40, 2), (80, 3)])
    slow_b.join()


class Handler(http.server.BaseHTTPRequestHandler):
    station = None
    page = PAGE
    refuse_streams = 0

    def log_message(self, fmt, *args):
        pass

    def send_body(self, code, kind, body):
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/":
            with open(self.page, "rb") as f:
                self.send_body(200, "text/html; charset=utf-8", f.read())
        elif self.path == "/api/v1/status":
            self.send_body(200, "application/json", json.dumps(self.station.snapshot()).encode())
        elif self.path == "/api/v1/events" and Handler.refuse_streams > 0:
            # A server still starting: an answer that is not a stream ends EventSource's retries.
            Handler.refuse_streams -= 1
            self.send_body(503, "text/plain", b"starting\n")
        elif self.path == "/api/v1/events":
            self.stream()
        else:
            self.send_body(404, "text/plain", b"not found\n")

    def do_POST(self):
        if self.path == "/fake/advance":
            self.station.advance()
            self.send_body(200, "text/plain", b"ok\n")
        elif self.path == "/fake/resync":
            # The first slot's board taken away, told only by the status.
            name = SLOTS[0][0]
            self.station.emit(name, "wait", publish=False, port=name, mode="plug")
            self.station.resync()
            self.send_body(200, "text/plain", b"ok\n")
        else:
            self.send_body(404, "text/plain", b"not found\n")

    def stream(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        station = self.station
        try:
            last = int(self.headers.get("Last-Event-ID", ""))
        except ValueError:
            last = None
        try:
            self.wfile.write(b"retry: 1000\n\n")
            if last is not None and not (station.first_id - 1 <= last < station.first_id + len(station.events)):
                # An id of another run: what it missed cannot be replayed.
                self.wfile.write(b"event: resync\ndata: {}\n\n")
                last = station.first_id + len(station.events) - 1
            if last is None:
                # A new reader starts from now and reads the rest from the status.
                last = station.first_id + len(station.events) - 1
            while True:
                with station.lock:
                    station.lock.wait_for(lambda: station.events and station.events[-1][0] > last, timeout=10)
                pending = station.events_after(last)
                out = b"".join(b"id: %d\n%sdata: %s\n\n" % (i, b"event: %s\n" % kind.encode() if kind else b"",
                                                               text.encode()) for i, text, kind in pending)
                self.wfile.write(out or b": still here\n\n")
                self.wfile.flush()
                if pending:
                    last = pending[-1][0]
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="TCP port on 127.0.0.1 (0: any free one)")
    parser.add_argument("--scenario", choices=["run", "done"], default="run")
    parser.add_argument("--started", default=None, help="the station's start time (default: a shift's start, 2 h 14 min ago)")
    parser.add_argument("--page", default=PAGE)
    parser.add_argument("--refuse-streams", type=int, default=0, metavar="N",
                        help="answer the first N event stream requests with 503")
    args = parser.parse_args()

    shift = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(hours=2, minutes=14, seconds=5)
    station = Station(args.started or iso(shift))
    Handler.station = station
    Handler.page = args.page
    Handler.refuse_streams = args.refuse_streams
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    earlier_boards(station)
    if args.scenario == "done":
        # Straight to where the scripted run ends, before the first request: nobody sees it half way.
        station.released = 3
        station.pace = 0
        run(station)
    else:
        threading.Thread(target=run, args=(station,), daemon=True).start()
    print("listening on http://127.0.0.1:%d/" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
