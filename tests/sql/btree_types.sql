-- Every type with an ordering has a default B-tree class: its columns can be
-- indexed (and the index is used and ordered right), sorted, and taken
-- through UNION, DISTINCT and merge joins.
CREATE TABLE bt (n numeric, d date, ts timestamp, tz timestamptz, t time, ttz timetz,
                 i interval, ip inet, mac macaddr, b bit(3), vb varbit, m money,
                 at abstime, rt reltime);
INSERT INTO bt VALUES (1.5, '2020-01-02', '2020-01-02 03:04', '2020-01-02 03:04+00', '10:00',
                       '10:00+02', '1 day', '10.0.0.1', '08:00:2b:01:02:03', B'101', B'1', '1.00',
                       '2001-01-01 00:00+00', '1 hour');
INSERT INTO bt VALUES (-2.25, '2019-05-05', '2021-01-01', '2021-01-01 00:00+00', '09:30',
                       '09:30+00', '2 hours', '10.0.0.0/8', '00:00:00:00:00:01', B'001', B'0110',
                       '3.50', '1999-12-31 00:00+00', '2 days');
INSERT INTO bt VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
                       NULL, NULL);
-- The default class of each type, by name.
SELECT t.typname, c.opcname
  FROM zq_opclass c JOIN zq_am a ON a.oid = c.opcamid JOIN zq_type t ON t.oid = c.opcintype
 WHERE a.amname = 'btree' AND c.opcdefault
   AND t.typname IN ('numeric', 'date', 'timestamp', 'timestamptz', 'time', 'timetz',
                     'interval', 'inet', 'macaddr', 'bit', 'varbit', 'money', 'abstime',
                     'reltime', 'tinterval')
 ORDER BY 1;
-- UNION and DISTINCT sort by the class's order.
SELECT n FROM bt UNION SELECT 0.5 ORDER BY 1;
SELECT DISTINCT d FROM bt ORDER BY 1;
SELECT b FROM bt UNION SELECT B'111' ORDER BY 1;
SELECT ip FROM bt INTERSECT SELECT '10.0.0.1'::inet;
-- Indexes on each column, used by index scans that find the right rows.
CREATE INDEX bt_n ON bt (n);
CREATE INDEX bt_d ON bt (d);
CREATE INDEX bt_ts ON bt (ts);
CREATE INDEX bt_tz ON bt (tz);
CREATE INDEX bt_t ON bt (t);
CREATE INDEX bt_ttz ON bt (ttz);
CREATE INDEX bt_i ON bt (i);
CREATE INDEX bt_ip ON bt (ip);
CREATE INDEX bt_mac ON bt (mac);
CREATE INDEX bt_b ON bt (b);
CREATE INDEX bt_vb ON bt (vb);
CREATE INDEX bt_m ON bt (m);
CREATE INDEX bt_at ON bt (at);
CREATE INDEX bt_rt ON bt (rt);
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN SELECT n FROM bt WHERE n = 1.5;
SELECT n FROM bt WHERE n = 1.5;
SELECT n FROM bt WHERE n < 0;
SELECT d FROM bt WHERE d > '2019-12-31';
SELECT ts FROM bt WHERE ts >= '2021-01-01';
SELECT tz FROM bt WHERE tz < '2020-06-01 00:00+00';
SELECT t FROM bt WHERE t <= '09:30';
SELECT ttz FROM bt WHERE ttz = '09:30+00';
SELECT i FROM bt WHERE i < '1 day';
SELECT ip FROM bt WHERE ip = '10.0.0.0/8';
SELECT mac FROM bt WHERE mac < '01:00:00:00:00:00';
SELECT b FROM bt WHERE b = B'101';
SELECT vb FROM bt WHERE vb < B'1';
SELECT m FROM bt WHERE m > '2.00';
SELECT at FROM bt WHERE at < '2000-01-01 00:00+00';
SELECT rt FROM bt WHERE rt > '1 day';
-- Network containment scans the range of the network's addresses.
EXPLAIN SELECT ip FROM bt WHERE ip << '10.0.0.0/8';
SELECT ip FROM bt WHERE ip << '10.0.0.0/8';
SELECT ip FROM bt WHERE ip <<= '10.0.0.0/8' ORDER BY 1;
-- Ordered index scans, NULLs last.
SELECT n FROM bt ORDER BY n;
SELECT d FROM bt ORDER BY d DESC;
RESET enable_seqscan;
RESET enable_bitmapscan;
-- A merge join on a numeric key.
SET enable_hashjoin = off;
SET enable_nestloop = off;
SELECT a.n, b.d FROM bt a JOIN bt b ON a.n = b.n ORDER BY 1;
RESET enable_hashjoin;
RESET enable_nestloop;
DROP TABLE bt;
