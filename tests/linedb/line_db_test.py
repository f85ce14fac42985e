#!/usr/bin/env python3
"""The line's database against a real PostgreSQL 15 server (tests/linedb/pg_server.py).

- the stations' role: cannot change a pool, read values it was not handed, or settle a value it
  was not handed, each tried and refused by the server;
- TLS: sslmode=verify-full against the test's CA works, a server certificate of another CA fails;
- bad input, each a clear error, exit status 2, and nothing sent to the simulated device;
- a board: its values written at their offsets, used up when programmed, given back when not.

Exit 77 (skipped) without PostgreSQL 15, openssl or psql.
Usage: line_db_test.py FLASH LINE SIMDEV
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# Nothing written into the source tree.
sys.dont_write_bytecode = True
import line_scratch  # noqa: E402
import pg_server  # noqa: E402

STEP_TIMEOUT = 60
check = pg_server.Checks()


def role_refusals(t):
    s = t.server
    s.add_station_role("st1", "pw-one")
    s.add_station_role("st2", "pw-two")
    st1, st2 = s.station("st1"), s.station("st2")
    handed = s.psql(st1, "SELECT value, token FROM tarnwick.hand_out('serials', 'h1', 's1')").stdout.strip()
    check("a station's role is handed a value", "|" in handed, handed)
    value, token = handed.split("|")
    cases = [
        ("cannot change a pool", st1, "UPDATE tarnwick.pools SET last_value = last_value + 1000"),
        ("cannot add values to a pool", st1, "INSERT INTO tarnwick.pool_values (pool_id, value, seq) VALUES (1, 1, 99999)"),
        ("cannot read a list's values", st1, "SELECT value FROM tarnwick.pool_values"),
        ("cannot settle another station's value", st2, "SELECT tarnwick.settle('%s', true)" % token),
        ("cannot settle a value never handed out", st1, "SELECT tarnwick.settle(gen_random_uuid(), true)"),
        ("cannot read the admin's functions' tables through a view", st1, "SELECT * FROM tarnwick.meta"),
    ]
    for what, conninfo, sql in cases:
        r = s.psql(conninfo, sql, check=False)
        check("the stations' role " + what + " (refused by the server)",
              r.returncode != 0 and ("permission denied" in r.stderr or "no value handed out" in r.stderr),
              r.stdout + r.stderr)
    state = s.psql(s.admin(), "SELECT state FROM tarnwick.pool_values WHERE value = %s AND pool_id = "
                   "(SELECT id FROM tarnwick.pools WHERE name = 'serials')" % value).stdout.strip()
    check("the value stays handed out after the refused settles", state == "handed_out", state)
    r = s.psql(st1, "SELECT tarnwick.settle('%s', false)" % token, check=False)
    check("the station that was handed it settles it", r.returncode == 0, r.stderr)


def tls(t, flash_pools):
    code, err, result, _, received = t.board(t.server.station("st1"), flash_pools)
    check("sslmode=verify-full against the test's CA: the board is programmed",
          code == 0 and result and result["outcome"] == "programmed", err)
    other = pg_server.PgServer(cert_ca="other")
    try:
        other.psql(other.admin(), "SELECT 1")
        conninfo = ("host=127.0.0.1 port=%d user=st1 dbname=postgres sslmode=verify-full sslrootcert=%s"
                    % (other.port, t.server.ca))
        code, err, result, said, received = t.board(conninfo, flash_pools)
        check("a server certificate of another CA is refused, nothing sent",
              code == 2 and "certificate" in err and received == b"" and "poll answered" not in said, err)
    finally:
        other.stop()


def bad_input(t):
    s = t.server
    st1 = s.station("st1")
    t.admin("pool", "import", "empty", "--format", "u32be", write_list(t, ["77"]))
    t.admin("void", "empty", "77")
    no_password_env = s.env()
    no_password_env["PGPASSFILE"] = os.path.join(t.work, "no-such-pgpass")
    cases = [
        ("a connection string holding a password", st1 + " password=pw-one", ["serials@0x10"], None,
         ["holds a password", "~/.pgpass", "PGPASSFILE", "~/.pg_service.conf", "PGSERVICEFILE", "LoadCredential="]),
        ("a URI holding a password", "postgresql://st1:pw-one@127.0.0.1:%d/postgres?sslmode=verify-full" % s.port,
         ["serials@0x10"], None, ["holds a password", "~/.pgpass", "LoadCredential="]),
        ("PGPASSWORD in the environment", st1, ["serials@0x10"], dict(s.env(), PGPASSWORD="pw-one"),
         ["PGPASSWORD", "~/.pgpass"]),
        ("an unknown pool", st1, ["nosuchpool@0x10"], None, ["no pool named nosuchpool"]),
        ("a pool whose format does not fit at the offset", st1, ["macs@2996"], None,
         ["Pool value does not fit the image", "macs"]),
        ("a login the server refuses", s.station("st1"), ["serials@0x10"], no_password_env, ["line database"]),
        ("an empty pool", st1, ["empty@0x10"], None, ["No value left in the pool", "empty has no value left"]),
    ]
    for what, conninfo, pools, env, texts in cases:
        code, err, result, said, received = t.board(conninfo, pools, server_env=env)
        where = err + (json.dumps(result) if result else "")
        check(what + ": exit status 2, nothing sent", code == 2 and received == b"" and "poll answered" not in said,
              "exit %s; %s" % (code, where))
        check(what + ": says why", all(text in where for text in texts), where)
    s.psql(s.admin(), "UPDATE tarnwick.meta SET schema_version = 3")
    code, err, result, said, received = t.board(st1, ["serials@0x10"])
    check("a schema of another version: exit status 2, nothing sent, says which",
          code == 2 and received == b"" and "schema is version 3" in err, err)
    s.psql(s.admin(), "UPDATE tarnwick.meta SET schema_version = 2")


def write_list(t, values):
    path = os.path.join(t.work, "list-%d.txt" % len(os.listdir(t.work)))
    with open(path, "w") as f:
        f.write("\n".join(values) + "\n")
    return path


def values_on_board(t):
    s = t.server
    st1 = s.station("st1")
    code, err, result, said, received = t.board(st1, ["serials@0x10", "macs@0x100"])
    ok = code == 0 and len(received) >= 0x106
    serial = int.from_bytes(received[0x10:0x14], "little") if ok else None
    mac = received[0x100:0x106].hex(":").upper() if ok else None
    used = s.psql(s.admin(), "SELECT p.name, v.value FROM tarnwick.pool_values v JOIN tarnwick.pools p "
                  "ON p.id = v.pool_id WHERE v.state = 'used' ORDER BY p.name, v.value").stdout.split()
    objects = [json.loads(line) for line in t.last_stdout.splitlines()]
    check("every --json object carries the flasher's schema, the line database's state included",
          any(o["type"] == "line_db" for o in objects) and all(o["schema"] == 2 for o in objects),
          "\n".join(t.last_stdout.splitlines()[:3]))
    mac_number = int(mac.replace(":", ""), 16) if mac else None
    check("a board gets a value of each pool at its offset, used up once programmed",
          ok and "serials|%d" % serial in used and "macs|%d" % mac_number in used, "%s %s %s" % (err, used, mac))
    before = s.psql(s.admin(), "SELECT count(*) FROM tarnwick.pool_values WHERE state = 'available'").stdout
    code, err, result, said, received = t.board(st1, ["serials@0x10", "macs@0x100"], faults=["--hangup-after", "1"])
    after = s.psql(s.admin(), "SELECT count(*) FROM tarnwick.pool_values WHERE state = 'available'").stdout
    check("a board that failed gives its values back", code == 1 and before == after and
          result["values"][0]["kept"] is False, "%s %s %s" % (code, before, after))
    code, err, result2, said, received = t.board(st1, ["serials@0x10", "macs@0x100"])
    check("the value given back goes to the next board",
          code == 0 and result2["values"] == [dict(v, kept=True) for v in result["values"]],
          json.dumps(result2 and result2["values"]))


def admin_program(t):
    r = t.admin("pool", "add", "again", "--format", "mac", "--range", "02:00:00:00:1F:00-02:00:00:00:20:FF")
    check("pool add refuses a range overlapping a pool of the same format",
          r.returncode == 1 and "overlap pool macs" in r.stderr and "02:00:00:00:1F:00" in r.stderr, r.stderr)
    r = t.admin("pool", "import", "again", "--format", "u32le", write_list(t, ["5000", "1999"]))
    check("pool import refuses a list overlapping a pool of the same format",
          r.returncode == 1 and "overlap pool serials" in r.stderr, r.stderr)
    r = t.admin("pool", "add", "other", "--format", "u32be", "--range", "1000-1999")
    check("the same numbers in a pool of another format are taken", r.returncode == 0, r.stderr)
    r = t.admin("pool", "add", "a b", "--format", "u32le", "--range", "1-2")
    check("pool add refuses a name a station could not give", r.returncode == 2 and "invalid pool name" in r.stderr,
          r.stderr)
    r = t.admin("release", "serials", "1000")
    check("release refuses a value that is not handed out", r.returncode == 1 and "not handed out" in r.stderr, r.stderr)
    r = t.admin("init")
    check("init again changes nothing", r.returncode == 0 and "in place" in r.stdout, r.stdout + r.stderr)
    pools = {}
    for line in t.admin("pools", "--json").stdout.splitlines():
        obj = json.loads(line)
        pools[obj["pool"]] = obj
    check("pools --json counts each state", pools.get("macs", {}).get("available") == 4096 - 2 and
          pools["macs"]["used"] == 2 and pools["empty"]["void"] == 1, json.dumps(pools))


def metrics_at_start(t):
    """A station's page tells what its start found of the database, before any board."""
    args = [t.flash, "--station", "--http", "127.0.0.1:0", "--port", os.path.join(t.work, "no-board-yet"),
            "--line-db", t.server.station("st1"), "--pool", "serials@0x10", t.image]
    station = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, cwd=t.work,
                               env=t.server.env())
    try:
        line = station.stderr.readline()
        match = re.search(r"http://(127\.0\.0\.1:\d+)/", line)
        # The page serves from the moment it says where, and holds what the start found already.
        page = urllib.request.urlopen("http://%s/metrics" % match.group(1), timeout=10).read().decode() if match else ""
        left = t.server.psql(t.server.admin(), "SELECT count(*) FROM tarnwick.pool_values v JOIN tarnwick.pools p "
                             "ON p.id = v.pool_id WHERE p.name = 'serials' AND v.state = 'available'").stdout.strip()
        check("a station's metrics show the database up and the values left before its first board",
              "tarnwick_line_db_up 1\n" in page and 'tarnwick_pool_remaining{pool="serials"} %s\n' % left in page,
              line + page[-400:])
    finally:
        station.send_signal(signal.SIGINT)
        station.wait(STEP_TIMEOUT)


def main():
    flash, line, simdev = (os.path.abspath(a) for a in sys.argv[1:4])

    def body(server):
        t = line_scratch.Tools(flash, line, simdev, server, "tarnwick-linedb-")
        try:
            r = t.admin("init")
            check("init creates the schema", r.returncode == 0 and "created" in r.stdout, r.stderr)
            t.admin("pool", "add", "serials", "--format", "u32le", "--range", "1000-1999")
            t.admin("pool", "add", "macs", "--format", "mac", "--range", "02:00:00:00:10:00-02:00:00:00:1F:FF")
            role_refusals(t)
            tls(t, ["serials@0x10"])
            bad_input(t)
            values_on_board(t)
            admin_program(t)
            metrics_at_start(t)
        finally:
            shutil.rmtree(t.work, ignore_errors=True)
        return check.exit_status()
    return pg_server.run_tests(body)


if __name__ == "__main__":
    sys.exit(main())
