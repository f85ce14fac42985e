#!/usr/bin/env python3
"""Secret pools (device keys) against a real PostgreSQL 15 server (tests/linedb/pg_server.py).

- import: a file of 16-byte keys becomes a secret pool; bad lines, a key twice, a key another
  secret pool holds, and the format out of its place are refused, each naming the line, none
  quoting a key;
- rights: a member of the readers' role (tarnwick_reader) and the stations' role are refused the
  keys, each tried;
- a station (simulated devices) writes the keys into its boards: each device received its key at
  the pool's offset, the record's sha256 is the key's, a failed board's key goes to the next;
- then every output (the station's stdout, stderr, --json, --log, /api/v1/status, the page,
  /api/v1/events, /metrics, the devices' own output, tarnwick-line's outputs and the server's
  log, every statement logged with its parameters) is searched for every key, as hex in either
  case and as raw bytes: none is found.

Exit 77 (skipped) without PostgreSQL 15, openssl or psql.
Usage: line_secret_test.py FLASH LINE SIMDEV
"""
import hashlib
import http.client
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
SHORT_WAITS = ["--erase-ms", "0", "--start-interval-ms", "50"]
KEY_OFFSET = 0x20
SERIAL_OFFSET = 0x10
KEYS = [os.urandom(16) for _ in range(6)]
failures = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)
        if detail:
            print("     " + str(detail).replace("\n", "\n     "))


class Outputs:
    """Everything the programs said, kept to be searched for the keys at the end."""

    def __init__(self):
        self.texts = []

    def add(self, where, data):
        self.texts.append((where, data if isinstance(data, bytes) else data.encode("utf-8", "surrogateescape")))
        return data

    def leaks(self, keys):
        found = []
        for where, data in self.texts:
            lower = data.lower()
            for i, key in enumerate(keys):
                if key.hex().encode() in lower or key in data:
                    found.append("key %d in %s" % (i, where))
        return found


class Tools:
    def __init__(self, flash, line, simdev, server, outputs):
        self.flash, self.line, self.simdev, self.server, self.outputs = flash, line, simdev, server, outputs
        self.work, self.boot, self.image = line_scratch.make_scratch("tarnwick-secret-", 3000)

    def admin(self, *args):
        r = subprocess.run([self.line, "--line-db", self.server.admin()] + list(args), capture_output=True,
                           text=True, timeout=STEP_TIMEOUT)
        self.outputs.add("tarnwick-line %s: stdout" % " ".join(args), r.stdout)
        self.outputs.add("tarnwick-line %s: stderr" % " ".join(args), r.stderr)
        return r

    def write_keys(self, name, lines):
        path = os.path.join(self.work, name)
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path


def import_refusals(t):
    good = [k.hex() for k in KEYS]
    cases = [
        ("a line that is not hex", ["--format", "hex:16", "--secret", t.write_keys("bad-hex.txt", [
            good[0], good[1][:30] + "zz", good[2]])], 2, ["bad-hex.txt: line 2: not hex digits alone"]),
        ("a line of the wrong length", ["--format", "hex:16", "--secret", t.write_keys("short.txt", [
            good[0], good[1], good[2][:30]])], 2, ["short.txt: line 3: not 32 hex digits (hex:16: 16 bytes), but 30"]),
        ("a key twice, in another case", ["--format", "hex:16", "--secret", t.write_keys("twice.txt", [
            good[0], "", good[1], good[0].upper()])], 2, ["twice.txt: line 4: the same value as line 1"]),
        ("an empty file", ["--format", "hex:16", "--secret", t.write_keys("empty.txt", [""])], 2, ["no value in it"]),
        ("--secret with a format of numbers", ["--format", "u32le", "--secret", t.write_keys("numbers.txt", [
            good[0]])], 2, ["--secret takes the format hex:N"]),
        ("hex:N without --secret", ["--format", "hex:16", t.write_keys("plain.txt", [good[0]])], 2,
         ["format hex:16 is a secret pool's alone: pool import wrong --format hex:16 --secret FILE"]),
    ]
    for what, args, code, texts in cases:
        r = t.admin("pool", "import", "wrong", *args)
        check("import refuses " + what + " (exit %d), saying why" % code,
              r.returncode == code and all(text in r.stderr for text in texts), "exit %d: %s" % (r.returncode, r.stderr))
        # The bad line too is a key, if a mistyped one: no part of the file is quoted.
        with open(next(a for a in args if a.startswith(t.work))) as f:
            lines = [line.strip() for line in f if line.strip()]
        quoted = [i + 1 for i, line in enumerate(lines) if line[:12].lower() in (r.stdout + r.stderr).lower()]
        check("import refusing " + what + " quotes no line of the file", not quoted, "lines %s" % quoted)
    keys = t.write_keys("keys-again.txt", good)
    commands = [
        ("pool add refuses hex:N, naming the import", ["pool", "add", "wrong", "--format", "hex:16", "--range", "1-5"],
         "format hex:16 is a secret pool's alone: pool import wrong --format hex:16 --secret FILE"),
        ("pool add refuses --secret", ["pool", "add", "wrong", "--format", "hex:16", "--range", "1-5", "--secret", keys],
         "--secret goes with pool import"),
        ("pool import refuses a FILE beside --secret FILE", ["pool", "import", "wrong", "--format", "hex:16", "--secret",
                                                            keys, keys], "usage: tarnwick-line pool import NAME"),
    ]
    for what, args, text in commands:
        r = t.admin(*args)
        check(what + " (exit 2)", r.returncode == 2 and text in r.stderr, "exit %d: %s" % (r.returncode, r.stderr))
    pools = [json.loads(line)["pool"] for line in t.admin("pools", "--json").stdout.splitlines()]
    check("no refused import left a pool", "wrong" not in pools, pools)


def reader_refused(t):
    s = t.server
    s.psql(s.admin(), "CREATE ROLE reader1 LOGIN PASSWORD 'pw-reader' IN ROLE tarnwick_reader")
    with open(s.pgpass, "a") as f:
        f.write("127.0.0.1:%d:postgres:reader1:pw-reader\n" % s.port)
    reader, station = s.station("reader1"), s.station("st1")
    rows = s.psql(reader, "SELECT v.value FROM tarnwick.pool_values v JOIN tarnwick.pools p ON p.id = v.pool_id "
                  "WHERE p.name = 'keys' ORDER BY v.seq").stdout.split()
    t.outputs.add("psql as the reader", "\n".join(rows))
    check("a reader reads a secret pool's values as their indexes", rows == [str(i + 1) for i in range(len(KEYS))], rows)
    cases = [
        ("a reader", reader, "SELECT * FROM tarnwick.secret_values"),
        ("a reader", reader, "SELECT secret FROM tarnwick.hand_out('keys', 'h', 's')"),
        ("the stations' role", station, "SELECT * FROM tarnwick.secret_values"),
        ("the stations' role", station, "SELECT sha256 FROM tarnwick.secret_values"),
    ]
    for who, conninfo, sql in cases:
        r = s.psql(conninfo, sql, check=False)
        t.outputs.add("psql as %s: %s" % (who, sql), r.stdout + r.stderr)
        check("%s cannot run %r (refused by the server)" % (who, sql),
              r.returncode != 0 and "permission denied" in r.stderr, r.stdout + r.stderr)


class Station:
    """tarnwick-flash --station on one slot, its --json objects and stderr lines kept."""

    def __init__(self, t):
        self.t = t
        self.link = os.path.join(t.work, "slot")
        self.log = os.path.join(t.work, "station.jsonl")
        self.lock = threading.Lock()
        self.objects, self.raw, self.errors = [], [], []
        args = [t.flash, "--station", "--json", "--log", self.log, "--http", "127.0.0.1:0", "--port", self.link,
                "--line-db", t.server.station("st1"), "--pool", "keys@%d" % KEY_OFFSET,
                "--pool", "serials@%d" % SERIAL_OFFSET, t.image]
        self.proc = subprocess.Popen(args, cwd=t.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=t.server.env())
        self.readers = [threading.Thread(target=self._read, args=(self.proc.stdout, True), daemon=True),
                        threading.Thread(target=self._read, args=(self.proc.stderr, False), daemon=True)]
        for reader in self.readers:
            reader.start()
        self.address = self.wait("the station's address", self._address)

    def _read(self, stream, is_json):
        for line in stream:
            with self.lock:
                self.raw.append(line)
                if is_json:
                    self.objects.append(json.loads(line))
                else:
                    self.errors.append(line.decode("utf-8", "replace"))

    def _address(self):
        with self.lock:
            for line in self.errors:
                match = re.search(r"http://(127\.0\.0\.1:\d+)/", line)
                if match:
                    return match.group(1)
        return None

    def wait(self, what, test):
        end = time.monotonic() + STEP_TIMEOUT
        while time.monotonic() < end:
            value = test()
            if value:
                return value
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError("waited for %s: %s" % (what, "".join(self.errors)))

    def boards(self):
        with self.lock:
            return [o for o in self.objects if o.get("type") == "board"]

    def waiting(self, ended):
        with self.lock:
            seen, waiting = 0, False
            for o in self.objects:
                if o.get("type") == "board":
                    seen, waiting = seen + 1, False
                elif o.get("type") == "wait":
                    waiting = True
            return seen == ended and waiting

    def board(self, faults=()):
        """One board plugged into the slot: what its device received and said."""
        ended = len(self.boards())
        self.wait("the station waiting for board %d" % (ended + 1), lambda: self.waiting(ended))
        out = os.path.join(self.t.work, "board-%d.bin" % ended)
        device = subprocess.run([self.t.simdev, "--bootloader", self.t.boot, "--link", self.link, "--out", out,
                                 "--idle-timeout", "30"] + SHORT_WAITS + list(faults),
                                capture_output=True, timeout=STEP_TIMEOUT)
        self.t.outputs.add("simulated device %d" % ended, device.stdout + device.stderr)
        self.wait("board %d's record" % (ended + 1), lambda: len(self.boards()) > ended)
        return open(out, "rb").read() if os.path.exists(out) else b""

    def get(self, path):
        with urllib.request.urlopen("http://%s%s" % (self.address, path), timeout=STEP_TIMEOUT) as reply:
            return self.t.outputs.add("GET " + path, reply.read())

    def events(self, boards):
        """The event stream from its start, read until it has told each board."""
        conn = http.client.HTTPConnection(self.address, timeout=STEP_TIMEOUT)
        conn.request("GET", "/api/v1/events", headers={"Last-Event-ID": "0"})
        reply = conn.getresponse()
        data, told = b"", 0
        while told < boards:
            line = reply.fp.readline()
            if not line:
                break
            data += line
            told += line.startswith(b"data:") and b'"type":"board"' in line
        conn.close()
        return self.t.outputs.add("GET /api/v1/events", data)

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait(STEP_TIMEOUT)
        for reader in self.readers:
            reader.join(STEP_TIMEOUT)
        with self.lock:
            self.t.outputs.add("station stdout (--json)", b"".join(self.raw))
            self.t.outputs.add("station stderr", "".join(self.errors))
        with open(self.log, "rb") as f:
            self.t.outputs.add("station --log", f.read())


def sha(key):
    return hashlib.sha256(key).hexdigest()


def boards_get_keys(t):
    station = Station(t)
    try:
        first = station.board()
        failed = station.board(faults=["--hangup-after", "1"])
        second = station.board()
        status = json.loads(station.get("/api/v1/status"))
        station.get("/")
        metrics = station.get("/metrics").decode()
        events = station.events(3)
    finally:
        station.stop()
    check("each programmed board's device received its key at the pool's offset, in the file's order",
          first[KEY_OFFSET:KEY_OFFSET + 16] == KEYS[0] and second[KEY_OFFSET:KEY_OFFSET + 16] == KEYS[1],
          "%s %s" % (first[KEY_OFFSET:KEY_OFFSET + 16].hex()[:4], second[KEY_OFFSET:KEY_OFFSET + 16].hex()[:4]))
    check("the failed board's key went to the next board", failed[KEY_OFFSET:KEY_OFFSET + 16] == KEYS[1])
    check("a board takes its serial number from another pool beside its key",
          int.from_bytes(second[SERIAL_OFFSET:SERIAL_OFFSET + 4], "little") == 1001)
    with open(station.log) as f:
        records = [json.loads(line) for line in f]
    keys = [r["values"][0] for r in records]
    expected = [{"pool": "keys", "secret": True, "sha256": sha(KEYS[0]), "offset": KEY_OFFSET, "format": "hex:16",
                 "kept": True},
                {"pool": "keys", "secret": True, "sha256": sha(KEYS[1]), "offset": KEY_OFFSET, "format": "hex:16",
                 "kept": False},
                {"pool": "keys", "secret": True, "sha256": sha(KEYS[1]), "offset": KEY_OFFSET, "format": "hex:16",
                 "kept": True}]
    check("each record holds its key's pool, sha256, offset, format and kept, and nothing more", keys == expected,
          json.dumps(keys))
    check("a record's serial number is shown as before", records[2]["values"][1]["text"] == "1001",
          json.dumps(records[2]["values"][1]))
    last = status["slots"][0]["last"]
    check("the page's status shows the last record's key by its sha256",
          last["values"][0] == expected[2], json.dumps(last.get("values")))
    check("the event stream told the boards", events.count(b'"type":"board"') >= 3, events[-300:])
    check("/metrics shows the pool's keys left", 'tarnwick_pool_remaining{pool="keys"} %d' % (len(KEYS) - 2) in metrics,
          metrics[-400:])
    s = t.server
    states = s.psql(s.admin(), "SELECT v.value, v.state FROM tarnwick.pool_values v JOIN tarnwick.pools p "
                    "ON p.id = v.pool_id WHERE p.name = 'keys' ORDER BY v.value").stdout.split()
    check("the keys used are used in the database, the rest available",
          states == ["1|used", "2|used"] + ["%d|available" % (i + 1) for i in range(2, len(KEYS))], states)


def admin_shows_digests(t):
    s = t.server
    handed = s.psql(s.station("st1"), "SELECT value FROM tarnwick.hand_out('keys', 'h1', 'left')").stdout.strip()
    check("a station's role is handed key #3", handed == "3", handed)
    r = t.admin("in-doubt")
    check("in-doubt shows a key by its index and sha256",
          r.returncode == 0 and "keys #3 sha256 %s station h1 slot left" % sha(KEYS[2]) in r.stdout, r.stdout + r.stderr)
    r = t.admin("in-doubt", "--json")
    obj = json.loads(r.stdout.splitlines()[0]) if r.returncode == 0 and r.stdout else {}
    check("in-doubt --json shows a key by its index and sha256, no value",
          obj.get("secret") is True and obj.get("index") == 3 and obj.get("sha256") == sha(KEYS[2]) and
          "value" not in obj, r.stdout + r.stderr)
    r = t.admin("release", "keys", "#3")
    check("release takes a key by its index and shows its sha256",
          r.returncode == 0 and r.stdout.strip() == "pool keys: #3 (sha256 %s) is available" % sha(KEYS[2]),
          r.stdout + r.stderr)
    r = t.admin("void", "keys", "6")
    check("void takes a key by its index", r.returncode == 0 and "#6 (sha256 %s) is void" % sha(KEYS[5]) in r.stdout,
          r.stdout + r.stderr)
    r = t.admin("release", "keys", "#6")
    check("a refusal shows the key by its index and sha256",
          r.returncode == 1 and "#6 (sha256 %s) is void, not handed out" % sha(KEYS[5]) in r.stderr, r.stderr)
    r = t.admin("void", "keys", "#99")
    check("a key not there is refused by its index", r.returncode == 1 and "holds no value #99" in r.stderr, r.stderr)
    pools = {json.loads(line)["pool"]: json.loads(line) for line in t.admin("pools", "--json").stdout.splitlines()}
    check("pools says which pool is secret", pools["keys"]["secret"] is True and pools["serials"]["secret"] is False and
          pools["keys"]["used"] == 2 and pools["keys"]["void"] == 1, json.dumps(pools))
    t.admin("pools")
    r = t.admin("pool", "import", "again", "--format", "hex:16", "--secret",
                t.write_keys("again.txt", [os.urandom(16).hex(), KEYS[4].hex().upper()]))
    check("a key another secret pool holds is refused, naming both indexes",
          r.returncode == 1 and "pool again would share a value with pool keys: its #2 is #5 there" in r.stderr,
          r.stderr)


def secrecy_disagrees(t):
    """A pool whose secrecy and format disagree is refused at the station's start: a hex:N value
    written as a number would put no key into the board, a number taken for a key a wrong one."""
    s = t.server
    cases = [("a hex:16 pool not marked secret", "keys", "false", "pool keys is not secret but of the format hex:16"),
             ("a u32le pool marked secret", "serials", "true", "pool serials is secret but of the format u32le")]
    for what, pool, secret, text in cases:
        s.psql(s.admin(), "UPDATE tarnwick.pools SET secret = %s WHERE name = '%s'" % (secret, pool))
        r = subprocess.run([t.flash, "--port", os.path.join(t.work, "no-board"), "--line-db", s.station("st1"),
                            "--pool", "%s@%d" % (pool, KEY_OFFSET), t.image], capture_output=True, text=True,
                           timeout=STEP_TIMEOUT, env=s.env())
        t.outputs.add("tarnwick-flash with " + what, r.stdout + r.stderr)
        s.psql(s.admin(), "UPDATE tarnwick.pools SET secret = NOT secret WHERE name = '%s'" % pool)
        check("the station refuses %s at its start (exit 2)" % what, r.returncode == 2 and text in r.stderr,
              "exit %d: %s" % (r.returncode, r.stderr))


def main():
    flash, line, simdev = (os.path.abspath(a) for a in sys.argv[1:4])
    if not pg_server.available():
        print("PostgreSQL 15 (postgresql), openssl or psql not installed: skipped")
        return 77
    server = pg_server.PgServer()
    outputs = Outputs()
    t = None
    try:
        t = Tools(flash, line, simdev, server, outputs)
        t.admin("init")
        # Every statement logged with its parameters, for the admin and the station alike: the
        # server's log is searched for the keys at the end.
        server.psql(server.admin(), "ALTER ROLE admin SET log_statement = 'all'")
        server.add_station_role("st1", "pw-one")
        server.psql(server.admin(), "ALTER ROLE st1 SET log_statement = 'all'")
        t.admin("pool", "add", "serials", "--format", "u32le", "--range", "1000-1999")
        r = t.admin("pool", "import", "keys", "--format", "hex:16", "--secret",
                    t.write_keys("keys.txt", [k.hex() for k in KEYS]))
        check("a file of 16-byte keys is imported as a secret pool",
              r.returncode == 0 and r.stdout.strip() == "pool keys: %d secret values (hex:16)" % len(KEYS), r.stderr)
        import_refusals(t)
        reader_refused(t)
        boards_get_keys(t)
        admin_shows_digests(t)
        secrecy_disagrees(t)
        with open(os.path.join(server.folder, "log"), "rb") as f:
            log = outputs.add("the server's log", f.read())
        check("the server's log was searched, every statement in it", b"tarnwick.hand_out" in log and
              b"INSERT INTO tarnwick.secret_values" in log, log[-300:])
        leaks = outputs.leaks(KEYS)
        check("no key in any output, as hex in either case or as bytes (%d outputs searched)" % len(outputs.texts),
              not leaks, leaks)
    finally:
        server.stop()
        if t:
            shutil.rmtree(t.work, ignore_errors=True)
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
