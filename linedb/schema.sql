-- The line's database: pools of per-board values, the boards' records, and the functions a station may run.
-- Run by `tarnwick-line init` in one transaction, as the database's owner (or any role allowed to
-- create schemas and roles). Every statement is idempotent: running it again on a database at
-- this version changes nothing, and on an older version it upgrades.
--
-- Values are numeric(20,0): every format's values fit (u64 up to 2^64-1, mac 48 bits). A range
-- pool's values are written as rows when the pool is added, so that every value has one row, one
-- state, and the UNIQUE (pool, value) of the primary key.

-- Its "already exists" notices are no news to the admin.
SET client_min_messages = warning;
CREATE SCHEMA IF NOT EXISTS tarnwick;
REVOKE ALL ON SCHEMA tarnwick FROM PUBLIC;

CREATE TABLE IF NOT EXISTS tarnwick.meta (
    only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),
    schema_version integer NOT NULL
);

CREATE TABLE IF NOT EXISTS tarnwick.pools (
    id serial PRIMARY KEY,
    name text NOT NULL UNIQUE CHECK (name ~ '^[A-Za-z0-9_.-]{1,64}$'),
    format text NOT NULL,
    kind text NOT NULL CHECK (kind IN ('range', 'list')),
    first_value numeric(20,0),
    last_value numeric(20,0),
    created timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS tarnwick.pool_values (
    pool_id integer NOT NULL REFERENCES tarnwick.pools(id),
    value numeric(20,0) NOT NULL,
    seq bigint NOT NULL,  -- hand-out order: the range's order, or the list's line order
    state text NOT NULL DEFAULT 'available' CHECK (state IN ('available', 'handed_out', 'used', 'void')),
    token uuid,           -- what the station that holds it settles it with; null unless handed out
    holder name,          -- the role that was handed it
    station text,
    slot text,
    handed_out_at timestamptz,
    settled_at timestamptz,
    PRIMARY KEY (pool_id, value),
    UNIQUE (pool_id, seq)
);
CREATE INDEX IF NOT EXISTS pool_values_available ON tarnwick.pool_values (pool_id, seq) WHERE state = 'available';
CREATE UNIQUE INDEX IF NOT EXISTS pool_values_token ON tarnwick.pool_values (token) WHERE token IS NOT NULL;

-- The stations' group role: members may run hand_out, settle and station_check, nothing else.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tarnwick_station') THEN
        CREATE ROLE tarnwick_station NOLOGIN;
    END IF;
END
$$;

-- tarnwick.hand_out: in the version 2 section below (it returns a secret pool's bytes too).

-- The board holding p_token has ended: used (programmed) or back to available. Only the role
-- that was handed the value, holding its token, settles it; anything else is refused.
CREATE OR REPLACE FUNCTION tarnwick.settle(p_token uuid, p_used boolean)
RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    v_pool integer;
BEGIN
    UPDATE tarnwick.pool_values v
        SET state = CASE WHEN p_used THEN 'used' ELSE 'available' END,
            token = NULL, settled_at = now()
        WHERE v.token = p_token AND v.state = 'handed_out' AND v.holder = session_user
        RETURNING v.pool_id INTO v_pool;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'no value handed out to % with this token', session_user
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN (SELECT count(*) FROM tarnwick.pool_values c WHERE c.pool_id = v_pool AND c.state = 'available');
END
$$;

-- tarnwick.station_check: in the version 2 section below (it says whether a pool is secret).

-- Version 2: secret pools. A pool imported with --secret (format hex:N: device keys) keeps its
-- values' bytes in secret_values; its pool_values rows hold each value's index (1, 2, ... in the
-- file's order), so that hand-out, settle, void and release work on them as on any other value.
-- secret_values is granted to no role: only hand_out (SECURITY DEFINER) reads it, for the board
-- it hands the value to. Never grant it to a reader role: a record, a report or a reader holds a
-- secret's SHA-256, never the secret.
ALTER TABLE tarnwick.pools ADD COLUMN IF NOT EXISTS secret boolean NOT NULL DEFAULT false;

CREATE TABLE IF NOT EXISTS tarnwick.secret_values (
    pool_id integer NOT NULL,
    value numeric(20,0) NOT NULL,  -- the index, as in pool_values
    secret bytea NOT NULL,
    sha256 bytea GENERATED ALWAYS AS (sha256(secret)) STORED,
    PRIMARY KEY (pool_id, value),
    FOREIGN KEY (pool_id, value) REFERENCES tarnwick.pool_values (pool_id, value),
    -- On the digest, not the bytes: a refusal's detail names the key it found twice, and that
    -- must not be the secret.
    UNIQUE (pool_id, sha256)
);

-- One value of pool p_pool handed out to the calling station's board: the smallest seq still
-- available, skipping rows another transaction holds (stations never wait for each other). No
-- row when the pool is empty; an unknown pool raises. The token is the station's proof for settle;
-- secret is the value's bytes for a secret pool, NULL for any other.
DROP FUNCTION IF EXISTS tarnwick.hand_out(text, text, text);
CREATE FUNCTION tarnwick.hand_out(p_pool text, p_station text, p_slot text)
RETURNS TABLE (value numeric, format text, token uuid, remaining bigint, secret bytea)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    v_pool tarnwick.pools%ROWTYPE;
    v_value numeric;
    v_secret bytea;
    v_token uuid := gen_random_uuid();
BEGIN
    SELECT * INTO v_pool FROM tarnwick.pools p WHERE p.name = p_pool;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'no pool named %', p_pool USING ERRCODE = 'no_data_found';
    END IF;
    SELECT v.value INTO v_value FROM tarnwick.pool_values v
        WHERE v.pool_id = v_pool.id AND v.state = 'available'
        ORDER BY v.seq LIMIT 1 FOR UPDATE SKIP LOCKED;
    IF NOT FOUND THEN
        RETURN;
    END IF;
    IF v_pool.secret THEN
        SELECT s.secret INTO v_secret FROM tarnwick.secret_values s WHERE s.pool_id = v_pool.id AND s.value = v_value;
        IF NOT FOUND THEN
            -- Never hand out a secret pool's value without its bytes: the board would get none.
            RAISE EXCEPTION 'pool % has no secret for its value %', p_pool, v_value USING ERRCODE = 'data_corrupted';
        END IF;
    END IF;
    UPDATE tarnwick.pool_values v
        SET state = 'handed_out', token = v_token, holder = session_user, station = p_station, slot = p_slot,
            handed_out_at = now(), settled_at = NULL
        WHERE v.pool_id = v_pool.id AND v.value = v_value;
    RETURN QUERY SELECT v_value, v_pool.format, v_token,
        (SELECT count(*) FROM tarnwick.pool_values c WHERE c.pool_id = v_pool.id AND c.state = 'available'),
        v_secret;
END
$$;

-- What a station checks at its start, as station_check, and whether each pool is secret.
DROP FUNCTION IF EXISTS tarnwick.station_check(text[]);
CREATE FUNCTION tarnwick.station_check(p_pools text[])
RETURNS TABLE (schema_version integer, pool text, format text, remaining bigint, secret boolean)
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT m.schema_version, p.name, p.format,
           (SELECT count(*) FROM tarnwick.pool_values c WHERE c.pool_id = p.id AND c.state = 'available'),
           p.secret
    FROM tarnwick.meta m LEFT JOIN tarnwick.pools p ON p.name = ANY (p_pools)
$$;

-- Version 2: the boards' records.
-- Every board's record as the station wrote it to its --log (the whole object, as jsonb), with the
-- fields a line asks about as columns of their own. A station adds records through add_record
-- alone: it can neither change nor remove one. record_id is the station's own id of the record, so
-- that a record sent again (its commit's answer lost) is stored once.
CREATE TABLE IF NOT EXISTS tarnwick.records (
    id bigserial PRIMARY KEY,          -- the order the records arrived in
    record_id uuid NOT NULL UNIQUE,
    station_name text NOT NULL,
    slot text,
    port text,
    outcome text NOT NULL,
    sha256 text,
    sent_sha256 text,
    work_order text,
    operator text,
    recorded_at timestamptz NOT NULL,  -- the record's own time (the station's clock)
    received_at timestamptz NOT NULL DEFAULT now(),
    holder name NOT NULL,              -- the role that sent it
    record jsonb NOT NULL CHECK (jsonb_typeof(record) = 'object')
);
CREATE INDEX IF NOT EXISTS records_recorded_at ON tarnwick.records (recorded_at, id);
CREATE INDEX IF NOT EXISTS records_station ON tarnwick.records (station_name, recorded_at);
CREATE INDEX IF NOT EXISTS records_slot ON tarnwick.records (slot, recorded_at);
CREATE INDEX IF NOT EXISTS records_outcome ON tarnwick.records (outcome, recorded_at);
CREATE INDEX IF NOT EXISTS records_sha256 ON tarnwick.records (sha256);
CREATE INDEX IF NOT EXISTS records_work_order ON tarnwick.records (work_order, recorded_at);
CREATE INDEX IF NOT EXISTS records_values ON tarnwick.records USING gin ((record -> 'values') jsonb_path_ops);

-- A board's record in, and the values it held settled (p_used: programmed, else back), in the one
-- transaction of the statement that calls it. A value no longer handed out to the caller with its
-- token (released or voided by the admin meanwhile) is skipped; the record is still stored. A
-- record whose record_id is there already changes nothing: false, where a new one is true.
CREATE OR REPLACE FUNCTION tarnwick.add_record(p_record jsonb, p_tokens uuid[], p_used boolean)
RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF jsonb_typeof(p_record) IS DISTINCT FROM 'object' OR p_record ->> 'record_id' IS NULL OR
       p_record ->> 'station_name' IS NULL OR p_record ->> 'outcome' IS NULL OR p_record ->> 'time' IS NULL THEN
        RAISE EXCEPTION 'a record needs record_id, station_name, outcome and time' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    INSERT INTO tarnwick.records (record_id, station_name, slot, port, outcome, sha256, sent_sha256, work_order,
                                  operator, recorded_at, holder, record)
        VALUES ((p_record ->> 'record_id')::uuid, p_record ->> 'station_name', p_record ->> 'slot',
                p_record ->> 'port', p_record ->> 'outcome', p_record ->> 'sha256', p_record ->> 'sent_sha256',
                p_record ->> 'work_order', p_record ->> 'operator', (p_record ->> 'time')::timestamptz,
                session_user, p_record)
        ON CONFLICT (record_id) DO NOTHING;
    IF NOT FOUND THEN
        RETURN false;
    END IF;
    UPDATE tarnwick.pool_values v
        SET state = CASE WHEN p_used THEN 'used' ELSE 'available' END, token = NULL, settled_at = now()
        WHERE v.token = ANY (coalesce(p_tokens, '{}')) AND v.state = 'handed_out' AND v.holder = session_user;
    RETURN true;
END
$$;

-- The readers' group role (quality, traceability): the records and the pools, read only. Its
-- grants name each table: a table added later (a pool's secrets above all) gets no reader grant.
-- The values' tokens are the stations' own and are not read.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tarnwick_reader') THEN
        CREATE ROLE tarnwick_reader NOLOGIN;
    END IF;
END
$$;
REVOKE ALL ON ALL TABLES IN SCHEMA tarnwick FROM tarnwick_reader;
GRANT USAGE ON SCHEMA tarnwick TO tarnwick_reader;
GRANT SELECT ON tarnwick.meta, tarnwick.pools, tarnwick.records TO tarnwick_reader;
GRANT SELECT (pool_id, value, seq, state, holder, station, slot, handed_out_at, settled_at)
    ON tarnwick.pool_values TO tarnwick_reader;
GRANT EXECUTE ON FUNCTION tarnwick.add_record(jsonb, uuid[], boolean) TO tarnwick_station;

REVOKE ALL ON ALL TABLES IN SCHEMA tarnwick FROM PUBLIC, tarnwick_station;
REVOKE ALL ON ALL SEQUENCES IN SCHEMA tarnwick FROM PUBLIC, tarnwick_station;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA tarnwick FROM PUBLIC;
GRANT USAGE ON SCHEMA tarnwick TO tarnwick_station;
GRANT EXECUTE ON FUNCTION tarnwick.hand_out(text, text, text), tarnwick.settle(uuid, boolean),
    tarnwick.station_check(text[]) TO tarnwick_station;

INSERT INTO tarnwick.meta (schema_version) VALUES (2)
    ON CONFLICT (only_row) DO UPDATE SET schema_version = EXCLUDED.schema_version;
