-- Indexes on expressions and partial indexes: their builds, the entries
-- kept as rows change, uniqueness, VACUUM FULL and ANALYZE.
CREATE TABLE q (a int, b text);
INSERT INTO q SELECT g, 'v' || (g % 10) FROM generate_series(1, 3000) g;
CREATE INDEX q_upper ON q (upper(b));
CREATE INDEX q_part ON q (a) WHERE a > 2400;
-- A partial index holds only the rows its predicate accepts.
SELECT relname, reltuples FROM zq_class WHERE relname IN ('q_upper', 'q_part') ORDER BY relname;
-- Built by the transaction that changed rows: its own insertions are entries,
-- its own deletions are kept for others to see but are never taken into a
-- partial index.
BEGIN;
DELETE FROM q WHERE a BETWEEN 2401 AND 2420 OR a BETWEEN 11 AND 15;
INSERT INTO q SELECT g, 'own' FROM generate_series(3001, 3010) g;
CREATE INDEX q_part_own ON q (a) WHERE a > 2400;
CREATE INDEX q_lower_own ON q (lower(b));
SELECT relname, reltuples FROM zq_class WHERE relname IN ('q', 'q_part_own', 'q_lower_own')
 ORDER BY relname;
SET enable_seqscan = off;
SELECT count(*), min(a), max(a) FROM q WHERE a > 2400;
SELECT count(*), min(a), max(a) FROM q WHERE lower(b) IN ('own', 'v1');
RESET enable_seqscan;
ROLLBACK;
INSERT INTO q VALUES (5000, 'New');
INSERT INTO q VALUES (-1, 'new');
SET enable_seqscan = off;
SELECT a, b FROM q WHERE upper(b) = 'NEW' ORDER BY a;
SELECT count(*), min(a), max(a) FROM q WHERE a > 2990;
UPDATE q SET a = a + 10000 WHERE a = 2999;
SELECT count(*), max(a) FROM q WHERE a > 2990;
RESET enable_seqscan;
-- Moved rows get entries computed the same way.
DELETE FROM q WHERE a < 2000;
VACUUM FULL q;
SET enable_seqscan = off;
SELECT count(*) FROM q WHERE upper(b) = 'V3';
SELECT count(*) FROM q WHERE a > 2400;
RESET enable_seqscan;
-- ANALYZE keeps statistics of the expression column under the index, and
-- a partial index's row estimate follows the share its predicate accepts.
ANALYZE q;
SELECT c.relname, s.staattnum, s.stadistinct
  FROM zq_statistic s, zq_class c
 WHERE s.starelid = c.oid AND c.relname IN ('q', 'q_upper')
 ORDER BY c.relname, s.staattnum;
SELECT relname, reltuples FROM zq_class WHERE relname = 'q_part';
-- Uniqueness applies to the computed key, and only among indexed rows.
CREATE TABLE u (k text);
CREATE UNIQUE INDEX u_lower ON u (lower(k));
INSERT INTO u VALUES ('Abc');
INSERT INTO u VALUES ('ABC');
CREATE TABLE w (k text, live bool);
CREATE UNIQUE INDEX w_live ON w (k) WHERE live;
INSERT INTO w VALUES ('x', false);
INSERT INTO w VALUES ('x', false);
INSERT INTO w VALUES ('x', true);
INSERT INTO w VALUES ('x', true);
SELECT k, live, count(*) FROM w GROUP BY k, live ORDER BY live;
-- Refused forms.
CREATE INDEX q_bad ON q ((a + random()));
CREATE INDEX q_bad ON q (a) WHERE a > random();
CREATE INDEX q_bad ON q (a) WHERE count(*) > 1;
DROP TABLE u;
DROP TABLE w;
DROP TABLE q;
