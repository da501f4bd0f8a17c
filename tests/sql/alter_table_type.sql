-- ALTER COLUMN TYPE of columns that indexes and constraints depend on: each
-- is dropped and re-created under its name over the column's new type.
CREATE TABLE storage_seen (relname name, filenode oid);
CREATE TABLE ix (a int, b varchar(10), c int);
INSERT INTO ix SELECT i, 'V' || i, i % 7 FROM generate_series(1, 2000) i;
CREATE INDEX ix_a ON ix (a);
CREATE INDEX ix_lower_b ON ix (lower(b));
CREATE INDEX ix_part ON ix (c) WHERE a > 1990;
CREATE INDEX ix_other ON ix (c);
INSERT INTO storage_seen SELECT relname, relfilenode FROM zq_class WHERE relname LIKE 'ix%';
ALTER TABLE ix ALTER a TYPE bigint, ALTER b TYPE text;
-- Same names, definitions over the new types, all rebuilt by the rewrite.
SELECT c.relname, c.relfilenode = s.filenode AS same_storage, zq_get_indexdef(c.oid)
  FROM zq_class c JOIN storage_seen s ON s.relname = c.relname WHERE c.relkind = 'i'
  ORDER BY 1;
SELECT c.relname, format_type(a.atttypid, a.atttypmod)
  FROM zq_attribute a JOIN zq_class c ON c.oid = a.attrelid
  WHERE c.relname IN ('ix_a', 'ix_lower_b', 'ix_part') ORDER BY 1;
-- The re-created indexes find the converted rows, old and new.
INSERT INTO ix VALUES (5000000000, 'Big', 3);
SET enable_seqscan = off;
EXPLAIN SELECT b FROM ix WHERE a = 1500;
SELECT b FROM ix WHERE a = 1500;
SELECT b FROM ix WHERE a = 5000000000;
SELECT a FROM ix WHERE lower(b) = 'v77';
SELECT count(*) FROM ix WHERE c = 3 AND a > 1990;
RESET enable_seqscan;
-- A rolled-back change leaves the old indexes working.
BEGIN;
ALTER TABLE ix ALTER a TYPE int USING (a % 1000000)::int;
SET enable_seqscan = off;
SELECT a, b FROM ix WHERE a = 0;
RESET enable_seqscan;
ROLLBACK;
SET enable_seqscan = off;
SELECT b FROM ix WHERE a = 1500;
RESET enable_seqscan;
SELECT format_type(atttypid, atttypmod) FROM zq_attribute WHERE attrelid = 'ix_a'::regclass;
-- A CLUSTER mark the same statement clears stays cleared.
ALTER TABLE ix CLUSTER ON ix_a;
ALTER TABLE ix ALTER a TYPE bigint, SET WITHOUT CLUSTER;
SELECT count(*) AS clustered FROM zq_index WHERE indrelid = 'ix'::regclass AND indisclustered;
-- An index expression that no longer fits the new type fails the statement,
-- and the table and its indexes stay as they were.
CREATE INDEX ix_plus ON ix ((a + 1));
ALTER TABLE ix ALTER a TYPE text;
SELECT count(*) AS indexes FROM zq_index WHERE indrelid = 'ix'::regclass;
SELECT format_type(atttypid, atttypmod) FROM zq_attribute
  WHERE attrelid = 'ix'::regclass AND attname = 'a';
DROP INDEX ix_plus;
-- A column used by a view cannot change, whatever else depends on it.
CREATE VIEW ixv AS SELECT a FROM ix;
ALTER TABLE ix ALTER a TYPE int;
DROP VIEW ixv;
-- Definitions name the table by schema and quote what needs it.
CREATE SCHEMA "Other S";
CREATE TABLE "Other S"."T" ("A" int);
CREATE INDEX "T idx" ON "Other S"."T" ("A") WHERE "A" <> 0;
ALTER TABLE "Other S"."T" ALTER "A" TYPE bigint;
SELECT n.nspname, zq_get_indexdef(c.oid) FROM zq_class c
  JOIN zq_namespace n ON n.oid = c.relnamespace WHERE c.relname = 'T idx';

-- PRIMARY KEY and UNIQUE: the constraint comes back with its index.
CREATE TABLE pk (id int PRIMARY KEY, code char(3) UNIQUE, v int);
INSERT INTO pk VALUES (1, 'aaa', 1);
INSERT INTO pk VALUES (2, 'abb', 2);
-- The table stays clustered on the re-created index.
CLUSTER pk_pkey ON pk;
ALTER TABLE pk ALTER id TYPE bigint, ALTER code TYPE varchar(5);
SELECT conname, contype, zq_get_constraintdef(oid) FROM zq_constraint
  WHERE conrelid = 'pk'::regclass ORDER BY 1;
SELECT c.relname, i.indisprimary, i.indisunique, i.indisclustered, zq_get_indexdef(c.oid)
  FROM zq_index i JOIN zq_class c ON c.oid = i.indexrelid
  WHERE i.indrelid = 'pk'::regclass ORDER BY 1;
SELECT attname, attnotnull FROM zq_attribute WHERE attrelid = 'pk'::regclass AND attnum > 0
  ORDER BY attnum;
INSERT INTO pk VALUES (1, 'new', 0);
INSERT INTO pk VALUES (3, 'aaa', 0);
INSERT INTO pk VALUES (4000000000, 'big', 0);
-- Converted values that collide fail the rebuilt unique index, and the
-- table keeps its rows, type and constraints.
ALTER TABLE pk ALTER code TYPE char(1) USING substr(code, 1, 1);
SELECT * FROM pk ORDER BY id;
SELECT conname, zq_get_constraintdef(oid) FROM zq_constraint
  WHERE conrelid = 'pk'::regclass ORDER BY 1;

-- CHECK constraints are verified again against the converted values.
CREATE TABLE ck (c int CONSTRAINT ck_pos CHECK (c > 0), d int);
INSERT INTO ck VALUES (5, 1);
INSERT INTO ck VALUES (20, 2);
ALTER TABLE ck ALTER c TYPE numeric USING c - 10;
SELECT * FROM ck ORDER BY d;
SELECT format_type(atttypid, atttypmod) FROM zq_attribute
  WHERE attrelid = 'ck'::regclass AND attname = 'c';
ALTER TABLE ck ALTER c TYPE numeric USING c / 2.0;
SELECT * FROM ck ORDER BY d;
SELECT conname, zq_get_constraintdef(oid) FROM zq_constraint WHERE conrelid = 'ck'::regclass;
INSERT INTO ck VALUES (-0.5, 3);
-- A constraint or index over two retyped columns is re-created once.
CREATE TABLE two (x int, y int, CONSTRAINT two_lt CHECK (x < y));
CREATE INDEX two_xy ON two (x, y);
INSERT INTO two VALUES (1, 2);
ALTER TABLE two ALTER x TYPE bigint, ALTER y TYPE bigint;
SELECT conname, zq_get_constraintdef(oid) FROM zq_constraint WHERE conrelid = 'two'::regclass;
SELECT zq_get_indexdef('two_xy'::regclass);
INSERT INTO two VALUES (3, 3);

-- Inheritance: each child's own index and inherited check follow.
CREATE TABLE par (a int CONSTRAINT par_a CHECK (a > 0));
CREATE TABLE chi () INHERITS (par);
CREATE INDEX chi_a ON chi (a);
INSERT INTO chi VALUES (7);
ALTER TABLE par ALTER a TYPE bigint;
SELECT zq_get_indexdef('chi_a'::regclass);
SELECT r.relname, c.conname FROM zq_constraint c JOIN zq_class r ON r.oid = c.conrelid
  WHERE r.relname IN ('par', 'chi') ORDER BY 1;
INSERT INTO chi VALUES (-7);
SET enable_seqscan = off;
SELECT a FROM chi WHERE a = 7;
RESET enable_seqscan;
