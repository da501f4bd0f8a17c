-- An index on plain columns takes its keys straight from each stored row:
-- a column added after rows were stored is null in them, a system column
-- such as the row's oid can be a key, and the entries match what later
-- inserts make.
CREATE TABLE pc (a int, t text) WITH OIDS;
INSERT INTO pc SELECT g, 'r' || g FROM generate_series(1, 300) g;
ALTER TABLE pc ADD COLUMN c int;
INSERT INTO pc VALUES (301, 'r301', 7);
UPDATE pc SET c = a % 3 WHERE a BETWEEN 10 AND 12;
CREATE INDEX pc_c_a ON pc (c, a);
CREATE INDEX pc_t ON pc (t);
CREATE UNIQUE INDEX pc_oid ON pc (oid);
INSERT INTO pc VALUES (302, 'r302', 7);
SET enable_seqscan = off;
SELECT a, c FROM pc WHERE c >= 0 ORDER BY c, a;
SELECT a FROM pc WHERE t = 'r250';
SELECT a FROM pc WHERE oid = (SELECT oid FROM pc WHERE a = 123);
RESET enable_seqscan;
SELECT count(*) FROM pc WHERE c IS NULL;
DROP TABLE pc;
