#!/usr/bin/env python3
"""The boards' records in the line's database, against a real PostgreSQL 15 server
(tests/linedb/pg_server.py).

- upgrade: init on a database of schema version 1 (tests/linedb/schema_v1.sql) upgrades it, and a
  station then records its boards there;
- rights: the stations' role adds records through add_record alone, and can neither change nor
  remove one; the readers' role reads records and pools, and can write nothing nor run the
  stations' functions, each tried and refused by the server;
- add_record: a record id sent twice is stored once, its values settled once; a value released by
  the admin meanwhile is skipped, the record still stored;
- the outbox: boards flashed while the server is down wait there, and arrive in order, each once,
  at the next start once it answers; a second process on the same outbox is refused;
- tarnwick-line records: a table of filters over records of known fields.

Exit 77 (skipped) without PostgreSQL 15, openssl or psql.
Usage: line_records_test.py FLASH LINE SIMDEV
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# Nothing written into the source tree.
sys.dont_write_bytecode = True
import line_scratch  # noqa: E402
import pg_server  # noqa: E402

STEP_TIMEOUT = 60
check = pg_server.Checks()


def upgrade(t):
    s = t.server
    s.psql(s.admin(), "CREATE DATABASE v1")
    v1 = s.admin().replace("dbname=postgres", "dbname=v1")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "schema_v1.sql")) as f:
        s.psql(v1, f.read())
    s.psql(v1, "INSERT INTO tarnwick.pools (name, format, kind) VALUES ('old', 'u32le', 'list'); "
               "INSERT INTO tarnwick.pool_values (pool_id, value, seq) SELECT id, 7, 1 FROM tarnwick.pools")
    r = subprocess.run([t.line, "--line-db", v1, "init"], capture_output=True, text=True, timeout=STEP_TIMEOUT)
    check("init upgrades a version 1 database", r.returncode == 0 and "schema version 2 upgraded" in r.stdout,
          r.stdout + r.stderr)
    r = subprocess.run([t.line, "--line-db", v1, "init"], capture_output=True, text=True, timeout=STEP_TIMEOUT)
    check("init again on the upgraded database changes nothing", r.returncode == 0 and "in place" in r.stdout,
          r.stdout + r.stderr)
    code, err, result, _, received = t.board(s.station("st1", dbname="v1"), ["old@0x10"])
    stored = s.psql(v1, "SELECT record ->> 'record_id', record -> 'values' -> 0 ->> 'value' FROM tarnwick.records"
                    ).stdout.split()
    state = s.psql(v1, "SELECT state FROM tarnwick.pool_values").stdout.strip()
    check("after the upgrade a station flashes with the old pool and records its board",
          code == 0 and result and stored == ["%s|7" % result["record_id"]] and state == "used" and
          int.from_bytes(received[0x10:0x14], "little") == 7, "%s %s %s %s" % (code, err, stored, state))


def add(conninfo, server, record, tokens=(), used=True, check_=True):
    sql = "SELECT tarnwick.add_record('%s'::jsonb, '{%s}'::uuid[], %s)" % (
        json.dumps(record).replace("'", "''"), ",".join(tokens), "true" if used else "false")
    return server.psql(conninfo, sql, check=check_)


def rights(t):
    s = t.server
    s.add_station_role("reader1", "pw-r-" + os.urandom(4).hex(), group="tarnwick_reader")
    st1, reader = s.station("st1"), s.station("reader1")
    handed = s.psql(st1, "SELECT token FROM tarnwick.hand_out('serials', 'h1', 's1')").stdout.strip()
    record = {"record_id": str(uuid.uuid4()), "station_name": "bench", "outcome": "programmed",
              "time": "2026-12-18T01:00:00.000Z", "values": []}
    first = add(st1, s, record, [handed]).stdout.strip()
    again = add(st1, s, dict(record, outcome="transfer-failed"), [handed], used=False).stdout.strip()
    rows = s.psql(s.admin(), "SELECT outcome, holder FROM tarnwick.records WHERE record_id = '%s'"
                  % record["record_id"]).stdout.split()
    state = s.psql(s.admin(), "SELECT state FROM tarnwick.pool_values WHERE token IS NULL AND state <> 'available' "
                   "AND holder = 'st1'").stdout.split()
    check("a record sent twice is stored once, as first sent, its value used once",
          first == "t" and again == "f" and rows == ["programmed|st1"] and state == ["used"],
          "%s %s %s %s" % (first, again, rows, state))
    released = s.psql(st1, "SELECT value, token FROM tarnwick.hand_out('serials', 'h1', 's1')").stdout.strip()
    value, token = released.split("|")
    t.admin("release", "serials", value)
    second = dict(record, record_id=str(uuid.uuid4()))
    r = add(st1, s, second, [token], check_=False)
    state = s.psql(s.admin(), "SELECT v.state FROM tarnwick.pool_values v JOIN tarnwick.pools p ON p.id = v.pool_id "
                   "WHERE p.name = 'serials' AND v.value = %s" % value).stdout.strip()
    check("a value released meanwhile is skipped, the record still stored",
          r.returncode == 0 and r.stdout.strip() == "t" and state == "available", r.stderr + state)

    rid = record["record_id"]
    refusals = [
        ("the stations' role cannot change a record", st1, "UPDATE tarnwick.records SET outcome = 'programmed'"),
        ("the stations' role cannot remove a record", st1, "DELETE FROM tarnwick.records WHERE record_id = '%s'" % rid),
        ("the stations' role cannot add a record but through add_record", st1,
         "INSERT INTO tarnwick.records (record_id, station_name, outcome, recorded_at, holder, record) "
         "VALUES (gen_random_uuid(), 'x', 'programmed', now(), 'st1', '{}')"),
        ("the stations' role cannot read the records", st1, "SELECT count(*) FROM tarnwick.records"),
        ("the readers' role cannot change a record", reader, "UPDATE tarnwick.records SET outcome = 'programmed'"),
        ("the readers' role cannot remove a record", reader, "DELETE FROM tarnwick.records"),
        ("the readers' role cannot add a record", reader,
         "INSERT INTO tarnwick.records (record_id, station_name, outcome, recorded_at, holder, record) "
         "VALUES (gen_random_uuid(), 'x', 'programmed', now(), 'st1', '{}')"),
        ("the readers' role cannot change a pool", reader, "UPDATE tarnwick.pools SET last_value = 0"),
        ("the readers' role cannot change a value", reader, "UPDATE tarnwick.pool_values SET state = 'void'"),
        ("the readers' role cannot change the schema's version", reader, "UPDATE tarnwick.meta SET schema_version = 9"),
        ("the readers' role cannot read the values' tokens", reader, "SELECT token FROM tarnwick.pool_values"),
        ("the readers' role cannot hand out a value", reader, "SELECT * FROM tarnwick.hand_out('serials', 'r', 'r')"),
        ("the readers' role cannot settle a value", reader, "SELECT tarnwick.settle(gen_random_uuid(), true)"),
        ("the readers' role cannot add a record through add_record", reader,
         "SELECT tarnwick.add_record('{\"record_id\":\"%s\",\"station_name\":\"x\",\"outcome\":\"programmed\","
         "\"time\":\"2026-12-18T00:00:00Z\"}', '{}', true)" % uuid.uuid4()),
        ("the readers' role cannot run the stations' check", reader, "SELECT * FROM tarnwick.station_check('{}')"),
        ("the readers' role cannot make a table in the schema", reader, "CREATE TABLE tarnwick.mine (i int)"),
    ]
    for what, conninfo, sql in refusals:
        r = s.psql(conninfo, sql, check=False)
        check(what + " (refused by the server)", r.returncode != 0 and "permission denied" in r.stderr,
              r.stdout + r.stderr)
    after = s.psql(s.admin(), "SELECT count(*), min(outcome) FROM tarnwick.records").stdout.strip()
    check("the records are as they were after the refusals", after == "2|programmed", after)
    r = s.psql(reader, "SELECT (SELECT count(*) FROM tarnwick.records), (SELECT count(*) FROM tarnwick.pools), "
               "(SELECT count(*) FROM tarnwick.pool_values WHERE state = 'used')", check=False)
    check("the readers' role reads the records and the pools", r.returncode == 0 and r.stdout.startswith("2|"),
          r.stdout + r.stderr)
    r = subprocess.run([t.line, "--line-db", reader, "records"], capture_output=True, text=True,
                       timeout=STEP_TIMEOUT, env=s.env())
    check("tarnwick-line records runs as a reader", r.returncode == 0 and len(r.stdout.splitlines()) == 2, r.stderr)
    s.psql(s.admin(), "DELETE FROM tarnwick.records")


def outbox(t):
    s = t.server
    st1 = s.station("st1")
    box = os.path.join(t.work, "flash.jsonl.outbox")
    # The server down: boards without pools are flashed, their records wait in the outbox.
    s.halt()
    waited = []
    try:
        for _ in range(2):
            code, err, result, said, received = t.board(st1, [])
            waited.append(result)
            check("server down: a board without pools is flashed, its record kept",
                  code == 0 and result and result["outcome"] == "programmed" and len(received) > 0, err)
        with open(box) as f:
            entries = [json.loads(line) for line in f]
        check("the outbox holds both records, in order",
              [e["record"]["record_id"] for e in entries] == [r["record_id"] for r in waited] and
              entries[0]["record"] == waited[0], json.dumps(entries)[:400])
        code, err, result, said, received = t.board(st1, ["serials@0x10"])
        check("server down: a board with pools is refused, nothing sent",
              code == 2 and received == b"" and "line database not answering" in result["text"], err)
        waited.append(result)
    finally:
        s.start()
    # The next start sends the waiting records first, then its own.
    code, err, result, said, received = t.board(st1, [])
    waited.append(result)
    stored = [json.loads(line) for line in s.psql(s.admin(), "SELECT record::text FROM tarnwick.records ORDER BY id"
                                                   ).stdout.splitlines()]
    check("once the server answers, the records arrive in order, each once, as in the --log",
          code == 0 and stored == waited, "%s\n%s" % (json.dumps([r["record_id"] for r in stored]),
                                                       json.dumps([r["record_id"] for r in waited])))
    check("the outbox is empty once they are in", os.path.getsize(box) == 0, str(os.path.getsize(box)))
    # One process to an outbox: a second is refused at its start, told which file and who holds it.
    holder = subprocess.Popen([t.flash, "--station", "--port", os.path.join(t.work, "no-board"), "--line-db", st1,
                               "--outbox", box, "--http", "127.0.0.1:0", t.image], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE,
                              text=True, cwd=t.work, env=s.env())
    try:
        # It says where it serves once its outbox is held.
        while "serving http://" not in holder.stderr.readline():
            pass
        code, err, result, said, received = t.board(st1, [], extra=["--outbox", box])
        check("a second process on an outbox is refused: exit status 2, the file and its holder named",
              code == 2 and box in err and "process %d" % holder.pid in err and received == b"", err)
    finally:
        holder.send_signal(signal.SIGINT)
        holder.wait(STEP_TIMEOUT)


def records_filters(t):
    s = t.server
    st1 = s.station("st1")
    s.psql(s.admin(), "DELETE FROM tarnwick.records")
    mac = {"pool": "macs", "value": str(0x02000000104A), "text": "02:00:00:00:10:4A"}
    serial = {"pool": "serials", "value": "1500", "text": "1500"}
    fields = [  # name, station, slot, outcome, values, sha256, work order, time
        ("a", "line-a", "left", "programmed", [serial, mac], "aa" * 32, "WO-1", "2026-12-18T06:00:00.000Z"),
        ("b", "line-a", "right", "transfer-failed", [], "aa" * 32, "WO-1", "2026-12-18T07:00:00.000Z"),
        ("c", "line-b", "left", "programmed", [dict(serial, value="1501", text="1501")], "bb" * 32, "WO-2",
         "2026-12-18T08:30:00.000Z"),
        ("d", "line-b' OR '1'='1", None, "start-failed", [], "bb" * 32, None, "2026-12-19T01:00:00.000Z"),
    ]
    ids = {}
    # Sent in another order than their times: the records come out oldest first.
    for name, station, slot, outcome, values, sha, order, when in reversed(fields):
        record = {"record_id": str(uuid.uuid4()), "station_name": station, "outcome": outcome, "sha256": sha,
                  "sent_sha256": sha, "time": when, "values": values}
        if slot:
            record["slot"] = slot
        if order:
            record["work_order"] = order
        ids[record["record_id"]] = name
        add(st1, s, record)
    cases = [
        ("no filter: all, oldest first", [], "abcd"),
        ("--station", ["--station", "line-a"], "ab"),
        ("--station with quotes matches only itself", ["--station", "line-b' OR '1'='1"], "d"),
        ("--slot", ["--slot", "left"], "ac"),
        ("--outcome", ["--outcome", "programmed"], "ac"),
        ("--value of a MAC pool, in any letter case", ["--value", "macs=02:00:00:00:10:4a"], "a"),
        ("--value of a number pool", ["--value", "serials=1501"], "c"),
        ("--value no board got", ["--value", "serials=1999"], ""),
        ("--sha256, in capitals", ["--sha256", "BB" * 32], "cd"),
        ("--work-order", ["--work-order", "WO-1"], "ab"),
        ("--since a time (UTC)", ["--since", "2026-12-18T07:00"], "bcd"),
        ("--until a time with its zone", ["--until", "2026-12-18T08:00:00+01:00"], "a"),
        ("--since and --until a day", ["--since", "2026-12-18", "--until", "2026-12-19"], "abc"),
        ("filters together", ["--station", "line-a", "--outcome", "programmed", "--work-order", "WO-1"], "a"),
    ]
    for what, args, expected in cases:
        r = t.admin("records", *args)
        got = "".join(ids.get(json.loads(line)["record_id"], "?") for line in r.stdout.splitlines())
        check("records " + what, r.returncode == 0 and got == expected, "%r, wanted %r; %s" % (got, expected, r.stderr))
    bad = [
        ("an outcome not known", ["--outcome", "ok"], 2, "invalid --outcome"),
        ("a time not ISO 8601", ["--since", "yesterday"], 2, "invalid --since"),
        ("a value without its pool", ["--value", "1500"], 2, "POOL=VALUE"),
        ("a pool not there", ["--value", "nosuch=1"], 1, "no pool named nosuch"),
        ("a value its pool's format does not hold", ["--value", "macs=12"], 2, "--value: pool macs"),
        ("a filter of another command", ["pools", "--slot", "left"], 2, "--slot goes with records"),
    ]
    for what, args, code, text in bad:
        r = t.admin(*(args if args[0] == "pools" else ["records"] + args))
        check("records refuses " + what, r.returncode == code and text in r.stderr and r.stdout == "",
              "%d %s" % (r.returncode, r.stderr))


def main():
    flash, line, simdev = (os.path.abspath(a) for a in sys.argv[1:4])

    def body(server):
        t = line_scratch.Tools(flash, line, simdev, server, "tarnwick-records-")
        try:
            r = t.admin("init")
            check("init creates the schema", r.returncode == 0, r.stderr)
            t.admin("pool", "add", "serials", "--format", "u32le", "--range", "1000-1999")
            t.admin("pool", "add", "macs", "--format", "mac", "--range", "02:00:00:00:10:00-02:00:00:00:1F:FF")
            server.add_station_role("st1", "pw-" + os.urandom(4).hex())
            upgrade(t)
            rights(t)
            outbox(t)
            records_filters(t)
        finally:
            shutil.rmtree(t.work, ignore_errors=True)
        return check.exit_status()
    return pg_server.run_tests(body)


if __name__ == "__main__":
    sys.exit(main())
