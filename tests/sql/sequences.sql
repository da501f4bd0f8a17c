-- Sequences: creation defaults, nextval/currval/setval/lastval, bounds,
-- cycling, options, ALTER SEQUENCE, serial columns and removal.  The
-- SQLSTATEs of these errors are checked in tests/hub/test_sequences.py.
CREATE SCHEMA sq;
SET search_path = sq, public;

-- currval and lastval before any nextval in this session.
CREATE SEQUENCE s;
SELECT currval('s');
SELECT lastval();
-- A new ascending sequence: 1, then 2, with values logged ahead.  How many
-- depends on whether another script's checkpoint fell between the calls, so
-- the exact count is checked on a server of its own (tests/hub).
SELECT nextval('s'), nextval('s');
SELECT sequence_name, last_value, log_cnt > 0 AS logged_ahead, is_called FROM s;
SELECT currval('s'), lastval();
-- setval with is_called false: the next value is the one set; without: the one after.
SELECT setval('s', 10, false);
SELECT last_value, log_cnt, is_called FROM s;
SELECT nextval('s');
SELECT setval('s', 10);
SELECT nextval('s'), currval('s');
SELECT setval('s', 0);
SELECT setval('s', 9223372036854775807);
SELECT nextval('s');

-- Defaults of both directions, shown with 64-bit values.
CREATE SEQUENCE d INCREMENT -1;
SELECT last_value, increment_by, max_value, min_value, cache_value, log_cnt, is_cycled, is_called FROM d;
SELECT nextval('d'), nextval('d');
-- NO MAXVALUE on a descending sequence sets the maximum to -1.
CREATE SEQUENCE d2 INCREMENT -5 MAXVALUE 100 START 50;
ALTER SEQUENCE d2 NO MAXVALUE RESTART -10;
SELECT max_value, min_value, last_value FROM d2;
SELECT nextval('d2'), nextval('d2');

-- Bounds: the fourth call of MAXVALUE 3 fails; with CYCLE it wraps.
CREATE SEQUENCE m MAXVALUE 3;
SELECT nextval('m'), nextval('m'), nextval('m');
SELECT nextval('m');
CREATE SEQUENCE c MINVALUE 1 MAXVALUE 3 CYCLE;
SELECT nextval('c'), nextval('c'), nextval('c'), nextval('c'), nextval('c');
CREATE SEQUENCE dmin INCREMENT -2 MINVALUE -3 MAXVALUE 0;
SELECT nextval('dmin'), nextval('dmin');
SELECT nextval('dmin');
-- Near the int64 limits the bound checks do not overflow.
CREATE SEQUENCE big START 9223372036854775806 INCREMENT 1;
SELECT nextval('big'), nextval('big');
SELECT nextval('big');
CREATE SEQUENCE small INCREMENT -9223372036854775807 START -9223372036854775807;
SELECT nextval('small');
SELECT nextval('small');
-- A large step with a cache stops at the bound without failing.
CREATE SEQUENCE step INCREMENT 4 MAXVALUE 10 CACHE 5;
SELECT nextval('step'), nextval('step'), nextval('step');
SELECT nextval('step');

-- Option errors.
CREATE SEQUENCE e INCREMENT 0;
CREATE SEQUENCE e MINVALUE 5 MAXVALUE 5;
CREATE SEQUENCE e START 0;
CREATE SEQUENCE e MAXVALUE 10 START 11;
CREATE SEQUENCE e CACHE 0;
CREATE SEQUENCE e CACHE -3;
CREATE SEQUENCE e INCREMENT 1 INCREMENT 2;
CREATE SEQUENCE e START 1 RESTART 2;
SELECT count(*) FROM zq_class WHERE relname = 'e';

-- ALTER SEQUENCE: options apply to the row, cached values are forgotten.
CREATE SEQUENCE a CACHE 5;
SELECT nextval('a'), nextval('a');
ALTER SEQUENCE a INCREMENT 10 MAXVALUE 100;
SELECT last_value, increment_by, max_value, cache_value FROM a;
SELECT nextval('a');
ALTER SEQUENCE a RESTART 90;
SELECT nextval('a'), nextval('a');
SELECT nextval('a');
ALTER SEQUENCE a MAXVALUE 50;
ALTER SEQUENCE a CYCLE RESTART 50;
SELECT nextval('a'), nextval('a');
ALTER SEQUENCE nosuch INCREMENT 2;
CREATE TABLE notseq (x int4);
ALTER SEQUENCE notseq INCREMENT 2;
SELECT nextval('notseq');
SELECT nextval('nosuch');

-- The text form of the name: qualified and quoted names resolve.
CREATE SEQUENCE "Mixed Case";
SELECT nextval('"Mixed Case"'), nextval('sq."Mixed Case"'), currval('sq."Mixed Case"');

-- Sequences are read, never changed, by statements.
UPDATE s SET last_value = 1;
DELETE FROM s;
INSERT INTO s VALUES ('x', 1, 1, 1, 1, 1, 1, false, false);

-- Values handed out stay taken when the transaction rolls back.
BEGIN;
SELECT nextval('c');
ROLLBACK;
SELECT nextval('c');

-- Serial columns: an owned sequence, a nextval default, NOT NULL.
CREATE TABLE t (id serial, big bigserial, v text);
INSERT INTO t (v) VALUES ('a');
INSERT INTO t (v) VALUES ('b');
INSERT INTO t (id, v) VALUES (10, 'c');
INSERT INTO t (v) VALUES ('d');
SELECT id, big, v FROM t ORDER BY v;
SELECT zq_get_serial_sequence('t', 'id'), zq_get_serial_sequence('sq.t', 'big'),
       zq_get_serial_sequence('t', 'v') IS NULL AS none;
SELECT a.attname, t.typname, a.attnotnull FROM zq_attribute a JOIN zq_type t ON t.oid = a.atttypid
 WHERE a.attrelid = 'sq.t'::regclass AND a.attnum > 0 ORDER BY a.attnum;
SELECT currval('t_id_seq'), lastval();
-- ALTER TABLE SET SCHEMA takes the table's sequences along.
CREATE SCHEMA sq2;
ALTER TABLE t SET SCHEMA sq2;
SELECT n.nspname, c.relname FROM zq_class c JOIN zq_namespace n ON n.oid = c.relnamespace
 WHERE c.relname IN ('t', 't_id_seq', 't_big_seq') ORDER BY c.relname;
-- The sequence of a serial column goes only with its column.
DROP SEQUENCE sq2.t_id_seq;
INSERT INTO sq2.t (v) VALUES ('e');
SELECT id, big FROM sq2.t WHERE v = 'e';
SELECT zq_get_serial_sequence('sq2.t', 'id');
-- Dropping the table drops its sequences.
DROP TABLE sq2.t;
SELECT count(*) FROM zq_class WHERE relname IN ('t_id_seq', 't_big_seq');

-- DROP SEQUENCE, and lastval of a dropped sequence.
SELECT nextval('m2') FROM (SELECT 1) x WHERE false;
CREATE SEQUENCE m2;
SELECT nextval('m2');
DROP SEQUENCE m2;
SELECT lastval();
DROP SEQUENCE m2;
DROP SEQUENCE notseq;

-- Temporary sequences work the same, without WAL.
CREATE TEMP SEQUENCE tmp START 5;
SELECT nextval('tmp'), nextval('tmp'), currval('tmp');

-- Privileges: nextval/setval need UPDATE, currval/lastval need SELECT.
CREATE ROLE seq_reader;
GRANT USAGE ON SCHEMA sq TO seq_reader;
GRANT SELECT ON s TO seq_reader;
SET SESSION AUTHORIZATION seq_reader;
SELECT nextval('sq.s');
SELECT setval('sq.s', 5);
SELECT currval('sq.s');
SELECT nextval('sq.m');
ALTER SEQUENCE sq.s INCREMENT 2;
RESET SESSION AUTHORIZATION;
REVOKE ALL ON s FROM seq_reader;
REVOKE ALL ON SCHEMA sq FROM seq_reader;
DROP ROLE seq_reader;
