-- User-defined aggregates: initial condition and final function, the
-- aggregate over rows written name(*), polymorphic transition types, the
-- item list's checks, renames, owners, schema moves and drops.
\set super :USER

CREATE TABLE vals (g text, n int);
INSERT INTO vals VALUES ('a', 1);
INSERT INTO vals VALUES ('a', 2);
INSERT INTO vals VALUES ('b', 3);
INSERT INTO vals VALUES ('b', NULL);

-- Sum of squares, started at 100 and halved at the end; the strict
-- transition function skips nulls.
CREATE FUNCTION sq_acc(int, int) RETURNS int AS 'select $1 + $2 * $2' LANGUAGE sql STRICT;
CREATE FUNCTION halve(int) RETURNS numeric AS 'select round($1 / 2.0, 1)' LANGUAGE sql;
CREATE AGGREGATE sumsq (basetype = int, sfunc = sq_acc, stype = int, initcond = '100',
                        finalfunc = halve, shade = 'dark');
SELECT sumsq(n) FROM vals;
SELECT g, sumsq(n) FROM vals GROUP BY g ORDER BY g;
SELECT sumsq(n) FROM vals WHERE n > 100;
SELECT a.aggtransfn, a.aggfinalfn, a.aggtranstype::regtype, a.agginitval
  FROM zq_aggregate a JOIN zq_proc p ON p.oid = a.aggfnoid WHERE p.proname = 'sumsq';

-- Over rows: BASETYPE 'any' in any case, called as name(*); old item names.
CREATE FUNCTION bump(int) RETURNS int AS 'select $1 + 1' LANGUAGE sql;
CREATE AGGREGATE rows_seen (BASETYPE = 'ANY', SFUNC1 = bump, STYPE1 = int, INITCOND1 = '0');
SELECT rows_seen(*) FROM vals;
SELECT g, rows_seen(*) FROM vals GROUP BY g ORDER BY g;

-- A polymorphic transition type.
CREATE FUNCTION keep_first(anyelement, anyelement) RETURNS anyelement
    AS 'select coalesce($1, $2)' LANGUAGE sql;
CREATE AGGREGATE first_of (basetype = anyelement, sfunc = keep_first, stype = anyelement);
SELECT first_of(g), first_of(n) FROM vals WHERE n IS NOT NULL;

-- The item list's checks, in order.
CREATE AGGREGATE bad (sfunc = sq_acc, stype = int);
CREATE AGGREGATE bad (basetype = int, sfunc = sq_acc);
CREATE AGGREGATE bad (basetype = int, stype = int);
CREATE AGGREGATE bad (stype = int);
CREATE AGGREGATE bad (basetype = int, sfunc = sq_acc, stype = record);
CREATE AGGREGATE bad (basetype = int, sfunc = nosuch, stype = int);
CREATE AGGREGATE bad (basetype = nosuchtype, sfunc = sq_acc, stype = int);

-- The function commands refuse aggregates.
DROP FUNCTION sumsq(int);
ALTER FUNCTION sumsq(int) RENAME TO x;
ALTER FUNCTION sumsq(int) OWNER TO nosuch_role;
ALTER FUNCTION sumsq(int) IMMUTABLE;

-- Renames.
ALTER AGGREGATE sumsq(int) RENAME TO sumsq2;
SELECT sumsq2(n) FROM vals;
CREATE AGGREGATE other_rows (BASETYPE = 'any', SFUNC = bump, STYPE = int, INITCOND = '0');
ALTER AGGREGATE other_rows(*) RENAME TO rows_seen;
CREATE AGGREGATE sumsq3 (basetype = int, sfunc = sq_acc, stype = int);
ALTER AGGREGATE sumsq3(int) RENAME TO sumsq2;
ALTER AGGREGATE nosuch(int) RENAME TO x;
ALTER AGGREGATE sq_acc(int) RENAME TO x;

-- Schema moves.
CREATE SCHEMA agg_other;
ALTER AGGREGATE rows_seen(*) SET SCHEMA agg_other;
SELECT agg_other.rows_seen(*) FROM vals;
ALTER AGGREGATE sumsq2(int) SET SCHEMA agg_other;
SELECT agg_other.sumsq2(n) FROM vals;

-- Owners: after a change the previous owner may be dropped.
CREATE ROLE agg_alice LOGIN;
CREATE ROLE agg_bob LOGIN;
ALTER AGGREGATE sumsq3(int) OWNER TO agg_alice;
DROP ROLE agg_alice;
ALTER AGGREGATE sumsq3(int) OWNER TO agg_bob;
DROP ROLE agg_alice;
SELECT r.rolname FROM zq_proc p JOIN zq_authid r ON r.oid = p.proowner WHERE p.proname = 'sumsq3';
ALTER AGGREGATE sumsq3(int) OWNER TO nosuch_role;
CREATE ROLE agg_carol LOGIN;
REVOKE EXECUTE ON FUNCTION bump(int) FROM PUBLIC;
\c - agg_carol
DROP AGGREGATE sumsq3(int);
ALTER AGGREGATE sumsq3(int) RENAME TO mine;
ALTER AGGREGATE sumsq3(int) OWNER TO agg_carol;
CREATE AGGREGATE carol_sum (basetype = int, sfunc = int4pl, stype = int);
CREATE AGGREGATE carol_rows (basetype = 'any', sfunc = bump, stype = int, initcond = '0');
SELECT carol_sum(x) FROM generate_series(1, 3) x;
\c - :super
DROP AGGREGATE carol_sum(int);
DROP ROLE agg_carol;

-- Drops.
DROP AGGREGATE sumsq3(int);
DROP AGGREGATE sumsq3(int);
DROP AGGREGATE agg_other.rows_seen(*);
DROP AGGREGATE first_of(anyelement);
DROP AGGREGATE sq_acc(int);
DROP FUNCTION sq_acc(int, int);
DROP FUNCTION sq_acc(int, int) CASCADE;
SELECT count(*) FROM zq_aggregate a LEFT JOIN zq_proc p ON p.oid = a.aggfnoid WHERE p.oid IS NULL;
DROP ROLE agg_bob;
