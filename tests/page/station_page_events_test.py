#!/usr/bin/python3
"""What the station's page makes of each sequence of events, case by case, in headless Chromium.

The page is opened from its file with the browser's fetch and EventSource replaced by stand-ins
this test drives (installed before the page's own script runs): each case gives a status and a
series of events, or a lost and found link, and waits for what the tiles must then show. No
server and no timing: every wait is for the page's text, bounded by --timeout.
"""

import argparse
import copy
import json
import os
import re
import sys

# Run from the source tree as well: the modules imported from beside this file must not leave a
# __pycache__ there.
sys.dont_write_bytecode = True

from browser import add_browser_args, check, run_in_browser
from station_page_test import Page

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = os.path.abspath(os.path.join(HERE, "..", "..", "station", "http", "page", "station.html"))

# The stand-ins: fetch answers window.__fake.status (or fails while it is null); each
# EventSource the page makes is kept in window.__fake.sources, opened, fed and failed from here.
STANDINS_JS = r"""
window.__fake = { status: null, fetches: 0, sources: [] };
window.fetch = async function (url) {
  window.__fake.fetches++;
  if (!String(url).endsWith('api/v1/status') || !window.__fake.status) throw new TypeError('Failed to fetch');
  return new Response(JSON.stringify(window.__fake.status), { status: 200, headers: { 'Content-Type': 'application/json' } });
};
class FakeEventSource {
  constructor(url) { this.url = url; this.readyState = 0; this.listeners = {}; window.__fake.sources.push(this); }
  addEventListener(type, f) { (this.listeners[type] = this.listeners[type] || []).push(f); }
  close() { this.readyState = 2; }
  open() { this.readyState = 1; if (this.onopen) this.onopen({}); }
  send(event) { if (this.onmessage) this.onmessage({ data: JSON.stringify(event) }); }
  resync() { for (const f of this.listeners.resync || []) f({ data: '{}' }); }
  fail(closed) { this.readyState = closed ? 2 : 0; if (this.onerror) this.onerror({}); }
}
FakeEventSource.CONNECTING = 0; FakeEventSource.OPEN = 1; FakeEventSource.CLOSED = 2;
window.EventSource = FakeEventSource;
"""

A, B = "/dev/ttyUSB0", "usb:A50285BJ"
SHA = "86d8e1012fb0f1aa4dd6bbcbf2c3ffb975bdeb15b3499a1a48f3b6bc25f86b1f"


def slot(name, **fields):
    s = {"slot": name, "port": name, "adapter": None, "state": "waiting", "board": 0, "phase": None,
         "block": 0, "blocks": 0, "percent": 0, "ok": 0, "failed": 0, "last": None}
    s.update(fields)
    return s


STATUS = {
    "schema": 2, "type": "station", "host": "line3-pc", "station_name": "fixture 2", "work_order": "WO-4711",
    "operator": "Kai Keller", "version": "1.2.0.0", "firmware": "/srv/line3/release-4.2.spb",
    "sha256": SHA, "started": "2026-12-16T08:00:00.000Z",
    "slots": [slot(A, adapter={"maker": "FTDI", "product": "FT232R USB UART", "serial": "A50285BI"}),
              slot(B, port="/dev/ttyUSB3", adapter={"maker": "Prolific", "product": None, "serial": None})],
}


def ev(kind, name=A, **fields):
    return {"schema": 2, "type": kind, **fields, "slot": name}


def record(board, outcome, text, seconds):
    return {"schema": 2, "outcome": outcome, "text": text, "seconds": seconds, "time": "2026-12-16T10:15:30.250Z",
            "board": board, "port": A}


def board_ok(n, ok, failed):
    return [ev("status", text="Polling...OK", phase="poll"),
            ev("progress", block=280, blocks=280, bytes=286720, total=286720, percent=100, seconds=86.8),
            ev("result", outcome="programmed", exit=0, text="Download Successful", seconds=88.9),
            ev("board", board=n, outcome="programmed", ok=ok, failed=failed, seconds=88.9,
               record=record(n, "programmed", "Download Successful", 88.9))]


def board_failed(n, ok, failed, text="XMODEM Download Failure", outcome="transfer-failed"):
    return [ev("status", text="Polling...OK", phase="poll"),
            ev("progress", block=120, blocks=280, bytes=122880, total=286720, percent=43, seconds=37.2),
            ev("result", outcome=outcome, exit=1, text=text, seconds=40.5),
            ev("board", board=n, outcome=outcome, ok=ok, failed=failed, seconds=40.5, record=record(n, outcome, text, 40.5))]


VERDICT_TIME = r"\d\d:\d\d:\d\d"

# name, status (None: STATUS), events, {slot: expected fields}. A field is the tile's text, or a
# compiled pattern, or for "verdicts" a list of patterns, one per line shown.
CASES = [
    ("a board's first line leaves the wait", None, [ev("status", text="Polling...OK", phase="poll")],
     {A: {"text": "Flashing", "detail": "Polling...OK", "board": "1", "state": "flashing"},
      B: {"text": "Waiting for a board", "state": "waiting"}}),
    ("progress in words and on the bar", None,
     [ev("status", text="Erasing Flash...OK", phase="erase"),
      ev("progress", block=120, blocks=280, bytes=122880, total=286720, percent=43, seconds=37.2)],
     {A: {"text": "Flashing 43 % (block 120 of 280)", "bar": 43, "detail": "Downloading", "icon": "#i-flashing"}}),
    ("a programmed board", None, board_ok(1, 1, 0),
     {A: {"text": "OK", "detail": "Download Successful", "ok": "1", "failed": "0", "yield": "100 %", "board": "1",
          "icon": "#i-ok", "verdicts": [re.compile(r"#1 OK %s 88\.9 s" % VERDICT_TIME)]}}),
    ("a failed board shows the result's text", None, board_failed(1, 0, 1),
     {A: {"text": "FAILED: XMODEM Download Failure", "detail": "Outcome: transfer-failed", "yield": "0 %",
          "icon": "#i-failed", "bar": 43,
          "verdicts": [re.compile(r"#1 FAILED %s 40\.5 s XMODEM Download Failure" % VERDICT_TIME)]}}),
    ("a board that could not start, with the system's reason", None,
     [ev("status", text="Polling...", phase="poll"),
      ev("result", outcome="start-failed", exit=2, text="Cannot open port",
         detail="/dev/ttyUSB0: Device or resource busy (another program holds the port)", seconds=0.1),
      ev("board", board=1, outcome="start-failed", ok=0, failed=1, seconds=0.1, record=record(1, "start-failed", "Cannot open port", 0.1))],
     {A: {"text": "FAILED: Cannot open port",
          "detail": "Outcome: start-failed — /dev/ttyUSB0: Device or resource busy (another program holds the port)"}}),
    ("a status taken after a failure keeps the system's reason", dict(STATUS, slots=[slot(A, state="failed", board=1, failed=1,
                                                                                    last=dict(record(1, "start-failed", "Cannot open port", 0.1), detail="/dev/ttyUSB0: No such file or directory"))]), [],
     {A: {"text": "FAILED: Cannot open port", "detail": "Outcome: start-failed — /dev/ttyUSB0: No such file or directory"}}),
    ("a verdict with no result before it", None,
     [ev("board", board=1, outcome="timed-out", ok=0, failed=1, seconds=120.1,
         record=record(1, "timed-out", "Timed out after 120 s", 120.1))],
     {A: {"text": "FAILED: Timed out after 120 s", "failed": "1"}}),
    ("plug: the next wait clears the verdict, the totals stay", None,
     board_ok(1, 1, 0) + [ev("wait", port=A, mode="plug")],
     {A: {"text": "Waiting for a board", "bar": 0, "ok": "1", "yield": "100 %", "verdicts": [re.compile("#1 OK")]}}),
    ("enter: the verdict stays until the next board", None,
     board_failed(1, 0, 1) + [ev("wait", port=A, mode="enter")],
     {A: {"text": "FAILED: XMODEM Download Failure", "detail": "Press Enter for the next board"}}),
    ("enter: the next board after the verdict", None,
     board_ok(1, 1, 0) + [ev("wait", port=A, mode="enter"), ev("status", text="Polling...OK", phase="poll")],
     {A: {"text": "Flashing", "board": "2", "detail": "Polling...OK"}}),
    ("boards count on, the newest verdict first", None,
     board_ok(1, 1, 0) + board_failed(2, 1, 1) + board_ok(3, 2, 1),
     {A: {"text": "OK", "board": "3", "ok": "2", "failed": "1", "yield": "66.7 %",
          "verdicts": [re.compile("#3 OK"), re.compile("#2 FAILED"), re.compile("#1 OK")]}}),
    ("five verdicts at most", None,
     sum((board_ok(n, n, 0) for n in range(1, 8)), []),
     {A: {"ok": "7", "verdicts": [re.compile("#%d OK" % n) for n in range(7, 2, -1)]}}),
    ("yield of one board in three", None,
     [ev("board", board=3, outcome="programmed", ok=1, failed=2, seconds=88.0, record=record(3, "programmed", "Download Successful", 88.0))],
     {A: {"yield": "33.3 %", "ok": "1", "failed": "2"}}),
    ("the station's end", None, board_ok(1, 1, 0) + [ev("totals", boards=1, ok=1, failed=0)],
     {A: {"text": "OK", "detail": "Slot stopped"}}),
    ("the adapter, whole, partial or unknown", dict(STATUS, slots=[STATUS["slots"][0], STATUS["slots"][1], slot("/dev/ttyS0")]), [],
     {A: {"adapter": "FTDI FT232R USB UART · serial A50285BI"}, B: {"adapter": "Prolific"},
      "/dev/ttyS0": {"adapter": "No USB adapter known"}}),
    ("a status taken while flashing, before any block", dict(STATUS, slots=[slot(A, state="flashing", board=4, phase="erase", ok=3)]), [],
     {A: {"text": "Flashing", "detail": "Erasing", "board": "4", "yield": "100 %"}}),
    ("a status taken after a failure", dict(STATUS, slots=[slot(A, state="failed", board=2, ok=1, failed=1,
                                                             last=record(2, "start-failed", "Cannot open firmware file", 0.1))]), [],
     {A: {"text": "FAILED: Cannot open firmware file", "yield": "50 %", "verdicts": [re.compile("#2 FAILED .* Cannot open firmware file")]}}),
]


CASE_NUMBER = [0]


def open_page(page, status):
    """Opens the page on a status of its own; returns once every slot has its tile and the stream is open."""
    driver = page.driver
    CASE_NUMBER[0] += 1
    number = CASE_NUMBER[0]
    # Set before the page's script runs, so that its first read finds it.
    script = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
        "source": "window.__fake.status = %s; window.__fake.case = %d;" % (json.dumps(status), number)})
    try:
        driver.get("file://" + PAGE)
        page.wait("the page of case %d and its stream" % number, lambda s: driver.execute_script(
            "return window.__fake && window.__fake.case === arguments[0] && window.__fake.sources.length > 0", number) or None)
    finally:
        driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": script["identifier"]})
    driver.execute_script("window.__fake.sources[0].open()")
    names = [s["slot"] for s in status["slots"]]
    page.wait("a tile for every slot", lambda s: s["link"] == "live" and [t["slot"] for t in s["tiles"]] == names or None)


def send(page, events):
    page.driver.execute_script("const s = window.__fake.sources.at(-1); for (const e of arguments[0]) s.send(e);", events)


def matches(tile, expected):
    for field, want in expected.items():
        got = tile.get(field)
        if field == "verdicts":
            if len(got) != len(want) or not all(w.search(g) for w, g in zip(want, got)):
                return False
        elif isinstance(want, re.Pattern):
            if not want.search(got or ""):
                return False
        elif got != want:
            return False
    return True


def expect(page, what, expected):
    def probe(snap):
        tiles = {t["slot"]: t for t in snap["tiles"]}
        return all(name in tiles and matches(tiles[name], fields) for name, fields in expected.items()) or None

    page.wait(what, probe)


def run_cases(page):
    for name, status, events, expected in CASES:
        print("case: " + name)
        open_page(page, copy.deepcopy(status or STATUS))
        send(page, events)
        expect(page, name, expected)


def run_link_cases(page):
    driver = page.driver

    print("case: the header")
    open_page(page, copy.deepcopy(STATUS))
    snap = page.snapshot()
    check((snap["name"], snap["host"], snap["workOrder"], snap["operator"], snap["version"], snap["firmware"],
           snap["firmwareTitle"]) == ("fixture 2", "line3-pc", "WO-4711", "Kai Keller", "1.2.0.0", "release-4.2.spb",
                                      "/srv/line3/release-4.2.spb"), "header: %r" % snap)
    check(snap["sha"] == SHA[:12] + "…" + SHA[-8:] and snap["shaTitle"] == SHA, "SHA-256 %r (%r)" % (snap["sha"], snap["shaTitle"]))
    driver.find_element("id", "sha").click()
    page.wait("the whole SHA-256 after a click", lambda s: s["sha"] == SHA or None)
    check(re.fullmatch(r"\d+ d \d\d:\d\d:\d\d|\d\d:\d\d:\d\d", snap["uptime"] or ""), "uptime %r" % snap["uptime"])

    print("case: the header of a station named after its host, without work order or operator")
    plain = copy.deepcopy(STATUS)
    plain.update({"station_name": "line3-pc", "work_order": None, "operator": None, "started": "2026-12-16T07:00:00.000Z"})
    open_page(page, plain)
    page.wait("the host's name alone", lambda s: s if (s["name"], s["host"], s["workOrder"], s["operator"]) ==
              ("line3-pc", None, None, None) else None)
    open_page(page, copy.deepcopy(STATUS))

    print("case: enter: a status that says waiting leaves the verdict up until the next board")
    send(page, board_failed(1, 0, 1) + [ev("wait", port=A, mode="enter")])
    expect(page, "the verdict and the hint", {A: {"text": "FAILED: XMODEM Download Failure", "detail": "Press Enter for the next board"}})
    status = copy.deepcopy(STATUS)
    # An adapter only this status names, to see that it was read.
    status["slots"][0] = slot(A, state="waiting", board=1, failed=1, adapter={"maker": "Silicon Labs", "product": "CP2102"},
                              last=record(1, "transfer-failed", "XMODEM Download Failure", 40.5))
    driver.execute_script("window.__fake.status = arguments[0]; window.__fake.sources.at(-1).resync()", status)
    expect(page, "the status read, the verdict kept", {A: {"adapter": "Silicon Labs CP2102", "bar": 43,
                                                          "text": "FAILED: XMODEM Download Failure",
                                                          "detail": "Press Enter for the next board"}})
    send(page, [ev("status", text="Polling...OK", phase="poll")])
    expect(page, "the next board", {A: {"text": "Flashing", "board": "2", "bar": 0}})

    print("case: a slot the page does not know makes it read the status again")
    status = copy.deepcopy(STATUS)
    status["slots"].append(slot("/dev/ttyUSB9", state="flashing", board=1))
    driver.execute_script("window.__fake.status = arguments[0]", status)
    send(page, [ev("progress", "/dev/ttyUSB9", block=1, blocks=280, bytes=1024, total=286720, percent=0, seconds=0.3)])
    expect(page, "a tile for the new slot", {"/dev/ttyUSB9": {"text": "Flashing", "board": "1"}})

    print("case: resync reads the status again")
    status["slots"][0] = slot(A, state="failed", board=1, failed=1, last=record(1, "start-failed", "Cannot open firmware file", 0.1))
    driver.execute_script("window.__fake.status = arguments[0]", status)
    driver.execute_script("window.__fake.sources.at(-1).resync()")
    expect(page, "the status read again", {A: {"text": "FAILED: Cannot open firmware file", "failed": "1"}})

    print("case: another run of the station forgets the last one's verdicts")
    status = copy.deepcopy(STATUS)
    status["started"] = "2026-12-16T11:00:00.000Z"
    driver.execute_script("window.__fake.status = arguments[0]", status)
    driver.execute_script("window.__fake.sources.at(-1).resync()")
    expect(page, "the new run's tiles", {A: {"text": "Waiting for a board", "failed": "0", "verdicts": []}})
    check("/dev/ttyUSB9" not in [t["slot"] for t in page.snapshot()["tiles"]], "a slot of the last run is still shown")

    print("case: the station gone, then back")
    driver.execute_script("window.__fake.status = null; window.__fake.sources.at(-1).fail(false)")
    snap = page.wait("the banner", lambda s: s if s["banner"] and s["link"] == "down" and s["offline"] else None)
    check("Station not reachable — reconnecting" in snap["banner"], "banner %r" % snap["banner"])
    driver.execute_script("window.__fake.status = arguments[0]", status)
    driver.execute_script("window.__fake.sources.at(-1).open()")
    page.wait("the banner gone", lambda s: s if s["banner"] is None and s["link"] == "live" and not s["offline"] else None)

    print("case: a stream the browser gave up on is started again")
    driver.execute_script("window.__fake.sources.at(-1).fail(true)")
    page.wait("a new stream", lambda s: driver.execute_script("return window.__fake.sources.length") == 2 or None)
    driver.execute_script("window.__fake.sources.at(-1).open()")
    page.wait("the link live again", lambda s: s["link"] == "live" or None)
    send(page, board_ok(1, 1, 0))
    expect(page, "events on the new stream", {A: {"text": "OK"}})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_browser_args(parser)
    args = parser.parse_args()

    def body(driver):
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": STANDINS_JS})
        page = Page(driver, args.timeout)
        run_cases(page)
        run_link_cases(page)

    return run_in_browser(args, body)


if __name__ == "__main__":
    sys.exit(main())
