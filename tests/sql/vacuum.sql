-- VACUUM and ANALYZE from SQL: the rows they keep, the statistics they
-- store and the forms they refuse.  (Other scripts run at the same time, so
-- how many dead rows VACUUM may remove is not checked here: the unit tests
-- of VACUUM check that with no other session about.)
CREATE TABLE v (k int, t text);
INSERT INTO v SELECT g, 'row ' || g FROM generate_series(1, 10000) g;
CREATE INDEX v_k ON v (k);
DELETE FROM v WHERE k % 2 = 0;
VACUUM v;
-- The rows left are all found, by a scan and through the index.
SELECT count(*), sum(k) FROM v;
SET enable_seqscan = off;
SELECT count(*), sum(k) FROM v WHERE k > 0;
RESET enable_seqscan;
DELETE FROM v WHERE k > 100;
VACUUM v;
SELECT count(*), sum(k) FROM v;
VACUUM FULL v;
SELECT count(*), min(k), max(k) FROM v;
-- Refusals.
BEGIN;
VACUUM v;
ROLLBACK;
VACUUM FULL FREEZE v;
VACUUM nosuchtable;
-- ANALYZE: a unique column, a constant one, and a column with 1 in 2
-- values distinct.
CREATE TABLE a (u int, c int, h int);
INSERT INTO a SELECT g, 7, g / 2 FROM generate_series(1, 3000) g;
ANALYZE a;
SELECT s.staattnum, s.stanullfrac, s.stadistinct
  FROM zq_statistic s, zq_class c
 WHERE s.starelid = c.oid AND c.relname = 'a'
 ORDER BY s.staattnum;
BEGIN;
ANALYZE a (u);
COMMIT;
CREATE VIEW av AS SELECT u FROM a;
ANALYZE av;
ANALYZE a (nosuchcolumn);
DROP VIEW av;
DROP TABLE a;
DROP TABLE v;
