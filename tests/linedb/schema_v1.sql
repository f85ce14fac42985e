-- The line database's schema at version 1, as tarnwick-line init first installed it: where the
-- upgrade test starts from. Never changed.
-- The line's database: pools of per-board values and the two functions a station may run.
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

-- One value of pool p_pool handed out to the calling station's board: the smallest seq still
-- available, skipping rows another transaction holds (stations never wait for each other). No
-- row when the pool is empty; an unknown pool raises. The token is the station's proof for settle.
CREATE OR REPLACE FUNCTION tarnwick.hand_out(p_pool text, p_station text, p_slot text)
RETURNS TABLE (value numeric, format text, token uuid, remaining bigint)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    v_pool tarnwick.pools%ROWTYPE;
    v_value numeric;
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
    UPDATE tarnwick.pool_values v
        SET state = 'handed_out', token = v_token, holder = session_user, station = p_station, slot = p_slot,
            handed_out_at = now(), settled_at = NULL
        WHERE v.pool_id = v_pool.id AND v.value = v_value;
    RETURN QUERY SELECT v_value, v_pool.format, v_token,
        (SELECT count(*) FROM tarnwick.pool_values c WHERE c.pool_id = v_pool.id AND c.state = 'available');
END
$$;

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

-- What a station checks at its start: the schema's version, and for each pool asked about its
-- format and values left (no value itself). A pool not there has no row.
CREATE OR REPLACE FUNCTION tarnwick.station_check(p_pools text[])
RETURNS TABLE (schema_version integer, pool text, format text, remaining bigint)
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT m.schema_version, p.name, p.format,
           (SELECT count(*) FROM tarnwick.pool_values c WHERE c.pool_id = p.id AND c.state = 'available')
    FROM tarnwick.meta m LEFT JOIN tarnwick.pools p ON p.name = ANY (p_pools)
$$;

REVOKE ALL ON ALL TABLES IN SCHEMA tarnwick FROM PUBLIC, tarnwick_station;
REVOKE ALL ON ALL SEQUENCES IN SCHEMA tarnwick FROM PUBLIC, tarnwick_station;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA tarnwick FROM PUBLIC;
GRANT USAGE ON SCHEMA tarnwick TO tarnwick_station;
GRANT EXECUTE ON FUNCTION tarnwick.hand_out(text, text, text), tarnwick.settle(uuid, boolean),
    tarnwick.station_check(text[]) TO tarnwick_station;

INSERT INTO tarnwick.meta (schema_version) VALUES (1)
    ON CONFLICT (only_row) DO UPDATE SET schema_version = EXCLUDED.schema_version;
