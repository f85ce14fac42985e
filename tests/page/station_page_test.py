#!/usr/bin/python3
"""The station's page in a real browser (headless Chromium through Selenium).

Against --url (a running station) or, without it, against tests/page/fake_station.py, which it
starts itself. It watches what the page shows, never how long things take:

  1. every slot waiting, the station's facts shown, the uptime ticking;
  2. a slot flashing, its percent (and the bar) rising from one look to the next;
  3. one slot OK and another "FAILED: ...", each with the totals and yield the status reports,
     told apart by shape as well as words (icon, border style);
  4. one column on a narrow screen, several side by side on a wide one;
  5. (fake station only) the station gone: the banner; the station back: no banner, the tiles
     as its status says; a resync the stream asks for: the status read again.

Every wait is for the page's text, bounded by --timeout. With --url the run must reach its
end states by itself; --start-command (run once every slot is seen waiting) can start it, such as
by plugging the simulated devices in.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import urllib.request

# Run from the source tree as well: the modules imported from beside this file must not leave a
# __pycache__ there.
sys.dont_write_bytecode = True

from selenium.common.exceptions import TimeoutException
from selenium.webdriver.support.ui import WebDriverWait

from browser import Failure, add_browser_args, check, run_in_browser

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE = os.path.join(HERE, "fake_station.py")

FLASHING = re.compile(r"^Flashing (\d+) % \(block (\d+) of (\d+)\)$")
BANNER = "Station not reachable — reconnecting"

# Everything a check needs from the page, read in one go so that it is one moment's view.
SNAPSHOT_JS = r"""
const q = (el, sel) => { const e = el.querySelector(sel); return e ? e.innerText.trim() : null; };
// A header entry's text while it is shown, else null.
const shown = (sel) => { const e = document.querySelector(sel); return e && !e.closest('[hidden]') ? e.innerText.trim() : null; };
const tiles = [...document.querySelectorAll('#tiles .tile')].map((t) => {
  const r = t.getBoundingClientRect();
  const style = getComputedStyle(t);
  return {
    slot: t.dataset.slot, state: t.dataset.state, text: q(t, '.state-text'),
    icon: t.querySelector('.band use').getAttribute('href'),
    border: style.borderTopStyle, adapter: q(t, '.adapter'), port: q(t, '.port'), detail: q(t, '.detail'),
    bar: Number(t.querySelector('.bar').getAttribute('aria-valuenow')),
    board: q(t, '.board'), ok: q(t, '.ok'), failed: q(t, '.failed'), yield: q(t, '.yield'),
    verdicts: [...t.querySelectorAll('.verdicts li')].map((li) => li.innerText.replace(/\s+/g, ' ').trim()),
    announce: t.querySelector('.announce').textContent, left: r.left, top: r.top, width: r.width,
  };
});
const banner = document.getElementById('banner');
return {
  tiles: tiles, banner: banner && !banner.hidden ? banner.innerText.trim() : null,
  offline: !!document.body && document.body.classList.contains('offline'),
  link: document.body ? document.body.dataset.link : null,
  name: q(document, '#name'), host: shown('#host'), workOrder: shown('#work-order'), operator: shown('#operator'),
  title: document.title, version: q(document, '#version'), firmware: q(document, '#firmware'),
  firmwareTitle: document.getElementById('firmware') ? document.getElementById('firmware').title : null,
  lineDb: shown('#linedb'), sha: q(document, '#sha'), shaTitle: document.getElementById('sha') ? document.getElementById('sha').title : null,
  uptime: q(document, '#uptime'),
};
"""


class FakeStation:
    """tests/page/fake_station.py as a child process; stop() and start() keep its port."""

    def __init__(self):
        self.proc = None
        self.port = 0
        self.url = None

    def start(self, *extra):
        self.proc = subprocess.Popen([sys.executable, FAKE, "--port", str(self.port), *extra],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        match = re.match(r"listening on (http://127\.0\.0\.1:(\d+)/)", line)
        check(match, "the fake station did not start: %r" % line)
        self.url, self.port = match.group(1), int(match.group(2))

    def post(self, what):
        urllib.request.urlopen(urllib.request.Request(self.url + "fake/" + what, method="POST"), timeout=5).read()

    def advance(self):
        self.post("advance")

    def stop(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait(timeout=10)
            self.proc = None


def status(url):
    with urllib.request.urlopen(url + "api/v1/status", timeout=5) as response:
        return json.load(response)


def yield_text(ok, failed):
    if ok + failed == 0:
        return "—"
    pct = ok * 100 / (ok + failed)
    return ("%d %%" % pct) if pct == int(pct) else ("%.1f %%" % pct)


class Page:
    def __init__(self, driver, timeout):
        self.driver = driver
        self.timeout = timeout

    def snapshot(self):
        return self.driver.execute_script(SNAPSHOT_JS)

    def wait(self, what, predicate):
        """Waits until predicate(snapshot) returns something true, and returns that."""
        seen = {}

        def probe(_):
            snap = self.snapshot()
            seen["last"] = snap
            return predicate(snap)

        try:
            return WebDriverWait(self.driver, self.timeout, poll_frequency=0.1).until(probe)
        except TimeoutException:
            raise Failure("timed out after %g s waiting for %s; the page showed:\n%s"
                          % (self.timeout, what, json.dumps(seen.get("last"), indent=1, ensure_ascii=False)))

    def viewport(self, width, height):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})


def flashing(tile):
    match = FLASHING.match(tile["text"] or "")
    return int(match.group(1)) if match and tile["state"] == "flashing" else None


def step_waiting(page, url):
    print("step: every slot waiting")
    st = status(url)
    names = [s["slot"] for s in st["slots"]]
    check(len(names) >= 2, "the station should have two slots or more for this test, it has %r" % names)
    snap = page.wait("every slot waiting", lambda s: s if [t["slot"] for t in s["tiles"]] == names and all(
        t["text"] == "Waiting for a board" and t["state"] == "waiting" for t in s["tiles"]) else None)
    check(snap["banner"] is None, "banner shown while the station is there: %r" % snap["banner"])
    name = st.get("station_name") or st["host"]
    check(snap["name"] == name and snap["title"].startswith(name + " — "),
          "name %r (title %r), status says %r" % (snap["name"], snap["title"], name))
    header = (snap["host"], snap["workOrder"], snap["operator"])
    check(header == (st["host"] if st["host"] != name else None, st.get("work_order"), st.get("operator")),
          "host, work order, operator %r, status says %r" % (header, st))
    check(snap["version"] == st["version"], "version %r, status says %r" % (snap["version"], st["version"]))
    check(snap["firmware"] == os.path.basename(st["firmware"]) and snap["firmwareTitle"] == st["firmware"],
          "firmware %r (%r), status says %r" % (snap["firmware"], snap["firmwareTitle"], st["firmware"]))
    line = st.get("line_db")
    if line:
        pools = ", ".join("%s: %d left" % item for item in line["pools"].items())
        waiting = line.get("outbox", 0)
        said = ("answering" if line["up"] else "NOT ANSWERING") + (" (%s)" % pools if pools else "") + \
            (", %d record%s waiting" % (waiting, "" if waiting == 1 else "s") if waiting else "")
        check(snap["lineDb"] == said, "line database shown %r, status says %r" % (snap["lineDb"], line))
    else:
        check(snap["lineDb"] is None, "line database shown %r without one" % snap["lineDb"])
    sha = st["sha256"]
    check(snap["shaTitle"] == sha and snap["sha"].startswith(sha[:12]) and len(snap["sha"]) < len(sha),
          "SHA-256 shown %r (title %r), status says %r" % (snap["sha"], snap["shaTitle"], sha))
    for tile, slot in zip(snap["tiles"], st["slots"]):
        # A tile shows its port where it differs from the slot's name.
        port = "Port " + slot["port"] if slot["port"] != slot["slot"] else ""
        check(tile["port"] == port, "%s: port shown %r, status says %r" % (tile["slot"], tile["port"], slot["port"]))
        adapter = slot.get("adapter") or {}
        for known in (adapter.get("maker"), adapter.get("product"), adapter.get("serial")):
            check(not known or known in tile["adapter"], "%s: adapter %r lacks %r" % (tile["slot"], tile["adapter"], known))
    check(re.fullmatch(r"(\d+ d )?\d\d:\d\d:\d\d", snap["uptime"] or ""), "uptime %r" % snap["uptime"])
    first = snap["uptime"]
    page.wait("the uptime to tick", lambda s: s["uptime"] != first)
    return names


def step_progress(page, advance):
    print("step: progress rising")
    # Any slot will do: one may fail at its first block and never move, another may not have
    # started yet when the first is seen. Each slot's first percent seen is kept; the step ends
    # when one of them is seen higher.
    first_seen = {}

    def sighted(s):
        for tile in s["tiles"]:
            p = flashing(tile)
            if p is not None and p < 100:
                first_seen.setdefault(tile["slot"], (p, tile))
        return next(iter(first_seen.values()), None)

    p1, first = page.wait("a slot flashing below 100 %", sighted)
    check(first["bar"] == p1, "%s: bar at %r while the text says %d %%" % (first["slot"], first["bar"], p1))
    check(first["board"] not in ("", "—"), "%s: no board number while flashing" % first["slot"])
    advance()

    def risen(s):
        sighted(s)
        for tile in s["tiles"]:
            p = flashing(tile)
            if p is not None and tile["slot"] in first_seen and p > first_seen[tile["slot"]][0]:
                return tile
        return None

    later = page.wait("a slot's percent to rise from %r" % {k: v[0] for k, v in first_seen.items()}, risen)
    check(later["bar"] == flashing(later), "%s: bar at %r while the text says %r" % (later["slot"], later["bar"], later["text"]))
    print("  %s: %d %% then %d %%" % (later["slot"], first_seen[later["slot"]][0], flashing(later)))


def verdicts_shown(s):
    states = [t["state"] for t in s["tiles"]]
    if all(x in ("ok", "failed") for x in states) and "ok" in states and "failed" in states:
        return s
    return None


def step_verdicts(page, url, fake):
    print("step: one slot OK, one FAILED")
    snap = page.wait("every slot ended, one OK and one FAILED", verdicts_shown)
    st = status(url)
    by_slot = {s["slot"]: s for s in st["slots"]}
    borders = {}
    for tile in snap["tiles"]:
        slot = by_slot[tile["slot"]]
        name = tile["slot"]
        if tile["state"] == "ok":
            check(tile["text"] == "OK", "%s: %r for a board that was programmed" % (name, tile["text"]))
        else:
            check(re.fullmatch(r"FAILED: .+", tile["text"] or ""), "%s: %r for a failed board" % (name, tile["text"]))
            check(tile["text"] == "FAILED: " + slot["last"]["text"],
                  "%s: %r, the last record says %r" % (name, tile["text"], slot["last"]["text"]))
        check(tile["icon"] == "#i-" + tile["state"], "%s: icon %r for %s" % (name, tile["icon"], tile["state"]))
        borders[tile["state"]] = tile["border"]
        check(tile["ok"] == str(slot["ok"]) and tile["failed"] == str(slot["failed"]),
              "%s: totals %s OK / %s failed, status says %d / %d" % (name, tile["ok"], tile["failed"], slot["ok"], slot["failed"]))
        check(tile["yield"] == yield_text(slot["ok"], slot["failed"]),
              "%s: yield %r for %d OK, %d failed" % (name, tile["yield"], slot["ok"], slot["failed"]))
        check(tile["board"] == str(slot["last"]["board"]), "%s: board %r, last record's is %r" % (name, tile["board"], slot["last"]["board"]))
        check(tile["verdicts"] and tile["verdicts"][0].startswith("#%d %s" % (slot["last"]["board"], tile["text"][:2])),
              "%s: last verdicts %r" % (name, tile["verdicts"]))
        check(all(re.search(r"\d\d:\d\d:\d\d", v) for v in tile["verdicts"]), "%s: a verdict without its time: %r" % (name, tile["verdicts"]))
        check(tile["text"].split(":")[0] in tile["announce"], "%s: the live region says %r" % (name, tile["announce"]))
    check(borders["ok"] != borders["failed"], "OK and FAILED tiles have the same border style %r" % borders["ok"])
    if fake:
        # A page knows of the boards before it opened only the last, from the status.
        expected = {"/dev/ttyUSB0": ("OK", "2", "1", "66.7 %", 2), "/dev/ttyUSB1": ("FAILED: XMODEM Download Failure", "1", "1", "50 %", 2)}
        for tile in snap["tiles"]:
            text, ok, failed, yld, boards = expected[tile["slot"]]
            check((tile["text"], tile["ok"], tile["failed"], tile["yield"], len(tile["verdicts"])) == (text, ok, failed, yld, boards),
                  "%s: %r" % (tile["slot"], tile))
    for tile in snap["tiles"]:
        print("  %s: %s, %s OK, %s failed, yield %s" % (tile["slot"], tile["text"], tile["ok"], tile["failed"], tile["yield"]))
    return snap


def step_layout(page):
    print("step: wide and narrow layouts")
    page.viewport(1280, 800)
    wide = page.wait("two tiles side by side at 1280 px", lambda s: s if len({round(t["top"]) for t in s["tiles"][:2]}) == 1 else None)
    check(wide["tiles"][0]["left"] < wide["tiles"][1]["left"], "wide: tiles %r" % [(t["left"], t["top"]) for t in wide["tiles"]])
    page.viewport(600, 1000)
    page.wait("one column at 600 px", lambda s: s if len({round(t["left"]) for t in s["tiles"]}) == 1
              and all(a["top"] < b["top"] for a, b in zip(s["tiles"], s["tiles"][1:])) else None)


def step_outage(page, fake, url):
    print("step: station gone, then back")
    started = status(url)["started"]
    fake.stop()
    snap = page.wait("the banner", lambda s: s if s["banner"] and BANNER in s["banner"] else None)
    check(snap["offline"], "the tiles are not marked as the last known state while the station is away")
    check(verdicts_shown(snap), "the tiles lost their last known state: %r" % snap["tiles"])
    # Back, but the first stream answered with an error, as a server still starting may do.
    fake.start("--scenario", "done", "--started", started, "--refuse-streams", "1")
    page.wait("the banner gone, the stream back and the verdicts shown", lambda s: s if s["banner"] is None and
              not s["offline"] and s["link"] == "live" and verdicts_shown(s) else None)
    step_verdicts(page, url, True)


def step_resync(page, fake, url):
    print("step: a resync the stream asks for")
    fake.post("resync")
    name = status(url)["slots"][0]["slot"]
    page.wait("%s waiting, as only the status says" % name, lambda s: s if s["tiles"][0]["slot"] == name and
              s["tiles"][0]["text"] == "Waiting for a board" and s["tiles"][1]["state"] == "failed" else None)


def screenshots(page, directory):
    os.makedirs(directory, exist_ok=True)
    for name, (width, height) in (("station-wide.png", (1280, 800)), ("station-narrow.png", (600, 1000))):
        page.viewport(width, height)
        page.wait("the tiles laid out at %d px" % width, lambda s: s if s["tiles"] and s["tiles"][0]["width"] <= width else None)
        path = os.path.join(directory, name)
        check(page.driver.save_screenshot(path), "could not write " + path)
        print("  wrote " + path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--url", help="a running station's page (default: start the fake station)")
    parser.add_argument("--start-command", help="with --url: a shell command run once every slot is seen waiting")
    parser.add_argument("--screenshot-dir", help="write station-wide.png and station-narrow.png here at the end")
    add_browser_args(parser)
    args = parser.parse_args()

    fake = None
    if args.url:
        url = args.url if args.url.endswith("/") else args.url + "/"

        def advance():
            pass

        def start():
            if args.start_command:
                subprocess.run(args.start_command, shell=True, check=True)
    else:
        fake = FakeStation()
        fake.start()
        url = fake.url
        advance = start = fake.advance

    def body(driver):
        page = Page(driver, args.timeout)
        page.viewport(1280, 800)
        driver.get(url)
        step_waiting(page, url)
        start()
        step_progress(page, advance)
        advance()
        step_verdicts(page, url, fake is not None)
        step_layout(page)
        if fake:
            page.viewport(1280, 800)
            step_outage(page, fake, url)
        if args.screenshot_dir:
            screenshots(page, args.screenshot_dir)
        if fake:
            step_resync(page, fake, url)

    try:
        return run_in_browser(args, body)
    finally:
        if fake:
            fake.stop()


if __name__ == "__main__":
    sys.exit(main())
