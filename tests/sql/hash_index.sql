-- Hash indexes: equality lookups through the index return what a
-- sequential scan returns, for each key type with a hash class.
CREATE TABLE h (id int, i4 int4, i8 int8, t text, f8 float8, d date, ts timestamp, b bytea);
INSERT INTO h SELECT g, g % 2500, (g % 2500)::int8 * 4294967296 + 1, 'k' || (g % 2500),
                     (g % 2500) / 4.0, date '2000-01-01' + g % 2500,
                     timestamp '2000-01-01' + (g % 2500) * interval '1 hour',
                     decode(to_hex(g % 2500), 'escape')
  FROM generate_series(1, 10000) g;
INSERT INTO h VALUES (0, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
CREATE INDEX h_i4 ON h USING hash (i4);
CREATE INDEX h_i8 ON h USING hash (i8);
CREATE INDEX h_t ON h USING hash (t);
CREATE INDEX h_f8 ON h USING hash (f8);
CREATE INDEX h_d ON h USING hash (d);
CREATE INDEX h_ts ON h USING hash (ts);
CREATE INDEX h_b ON h USING hash (b);
-- The index serves = and not <.
EXPLAIN SELECT id FROM h WHERE i4 = 7;
EXPLAIN SELECT id FROM h WHERE i4 < 7;
-- Every key looked up through each index: the counts of a sequential scan.
CREATE TABLE keys AS SELECT DISTINCT i4, i8, t, f8, d, ts, b FROM h WHERE i4 IS NOT NULL;
CREATE FUNCTION lookups() RETURNS SETOF int AS $$
  SELECT (k.i4 * 100 + (SELECT count(*) FROM h WHERE i4 = k.i4) + (SELECT count(*) FROM h WHERE i8 = k.i8)
       + (SELECT count(*) FROM h WHERE t = k.t) + (SELECT count(*) FROM h WHERE f8 = k.f8)
       + (SELECT count(*) FROM h WHERE d = k.d) + (SELECT count(*) FROM h WHERE ts = k.ts)
       + (SELECT count(*) FROM h WHERE b = k.b))::int
  FROM keys k
$$ LANGUAGE sql;
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN SELECT count(*) FROM h WHERE t = 'k1';
CREATE TABLE by_index AS SELECT lookups() AS n;
RESET enable_seqscan;
RESET enable_bitmapscan;
-- The counts by sequential scans, one grouping per column.
SET enable_indexscan = off;
SET enable_bitmapscan = off;
CREATE TABLE by_seq AS
  SELECT (k.i4 * 100 + c1.n + c2.n + c3.n + c4.n + c5.n + c6.n + c7.n)::int AS n FROM keys k
    JOIN (SELECT i4, count(*) AS n FROM h GROUP BY i4) c1 ON c1.i4 = k.i4
    JOIN (SELECT i8, count(*) AS n FROM h GROUP BY i8) c2 ON c2.i8 = k.i8
    JOIN (SELECT t, count(*) AS n FROM h GROUP BY t) c3 ON c3.t = k.t
    JOIN (SELECT f8, count(*) AS n FROM h GROUP BY f8) c4 ON c4.f8 = k.f8
    JOIN (SELECT d, count(*) AS n FROM h GROUP BY d) c5 ON c5.d = k.d
    JOIN (SELECT ts, count(*) AS n FROM h GROUP BY ts) c6 ON c6.ts = k.ts
    JOIN (SELECT b, count(*) AS n FROM h GROUP BY b) c7 ON c7.b = k.b;
RESET enable_indexscan;
RESET enable_bitmapscan;
-- Each of the 2500 keys is found 4 times through each of the 7 indexes.
SELECT count(*), min(n % 100), max(n % 100) FROM by_index;
SELECT count(*) AS differences FROM ((SELECT n FROM by_index EXCEPT SELECT n FROM by_seq)
  UNION ALL (SELECT n FROM by_seq EXCEPT SELECT n FROM by_index)) x;
-- NULLs are not indexed, and a lookup of NULL finds nothing.
SELECT reltuples FROM zq_class WHERE relname = 'h_i4';
SET enable_seqscan = off;
SELECT count(*) FROM h WHERE i4 = NULL;
RESET enable_seqscan;
-- int8 keys that hash alike: only the equal one is returned.
CREATE TABLE h8 (k int8);
INSERT INTO h8 SELECT 1 UNION ALL SELECT 4294967296 UNION ALL SELECT 1;
CREATE INDEX h8_k ON h8 USING hash (k);
SET enable_seqscan = off;
SELECT k FROM h8 WHERE k = 1;
SELECT k FROM h8 WHERE k = 4294967296;
RESET enable_seqscan;
-- Every NaN is found by a lookup of NaN.
CREATE TABLE hf (x float8);
INSERT INTO hf SELECT 'NaN' UNION ALL SELECT 'Infinity'::float8 - 'Infinity'
  UNION ALL SELECT 0 UNION ALL SELECT -0.0::float8 UNION ALL SELECT 1;
CREATE INDEX hf_x ON hf USING hash (x);
SET enable_seqscan = off;
SELECT count(*) FROM hf WHERE x = 'NaN';
SELECT count(*) FROM hf WHERE x = 0;
RESET enable_seqscan;
-- Refused forms.
CREATE UNIQUE INDEX h_u ON h USING hash (i4);
CREATE INDEX h_m ON h USING hash (i4, i8);
CREATE TABLE hbig (t text);
CREATE INDEX hbig_t ON hbig USING hash (t);
INSERT INTO hbig SELECT substr(array_to_string(ARRAY(SELECT md5(g::text) FROM generate_series(1, 282) g), ''), 1, 9000);
SELECT count(*) FROM hbig;
-- Deleting every row, VACUUM and the rows again: the index finds them.  That
-- the index does not grow is checked where nothing else runs
-- (tests/unit/access/hash_test.cpp): here another script's transaction,
-- open while VACUUM starts, may keep it from removing the deleted rows.
CREATE TABLE hv (k int);
INSERT INTO hv SELECT g FROM generate_series(1, 5000) g;
CREATE INDEX hv_k ON hv USING hash (k);
INSERT INTO hv SELECT g FROM generate_series(5001, 10000) g;
DELETE FROM hv;
VACUUM hv;
INSERT INTO hv SELECT g FROM generate_series(1, 10000) g;
SET enable_seqscan = off;
SELECT count(*) FROM hv WHERE k = 7777;
RESET enable_seqscan;
-- Hash joins use the new classes' equality operators.
SET enable_mergejoin = off;
EXPLAIN SELECT count(*) FROM h a JOIN keys k ON a.d = k.d;
SELECT count(*) FROM h a JOIN keys k ON a.d = k.d;
RESET enable_mergejoin;
