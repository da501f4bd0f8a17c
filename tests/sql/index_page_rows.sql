-- Index scans that return many rows of one heap page in a row decide the
-- page's visibility once and keep the decision while the page stays
-- pinned: what a statement changes itself, and what later commands change
-- while a cursor is open, must still be seen as each snapshot says.
CREATE TABLE ipr (id int PRIMARY KEY, v int);
INSERT INTO ipr SELECT i, i FROM generate_series(1, 300) AS s(i);
VACUUM ANALYZE ipr;
SET enable_seqscan = off;
EXPLAIN SELECT sum(v) FROM ipr WHERE id BETWEEN 1 AND 300;
-- An update through the index adds new versions of the same keys to the
-- pages it reads: each row is updated once.
UPDATE ipr SET v = v + 1000 WHERE id BETWEEN 1 AND 300;
SELECT count(*), sum(v), min(v), max(v) FROM ipr WHERE id BETWEEN 1 AND 300;
-- Deleted rows between visible ones on the same page.
DELETE FROM ipr WHERE id % 3 = 0;
SELECT count(*), sum(v) FROM ipr WHERE id BETWEEN 1 AND 300;
-- A cursor keeps its snapshot while later commands of its transaction
-- change, delete and add rows of the pages it is reading.
BEGIN;
DECLARE c CURSOR FOR SELECT id, v FROM ipr WHERE id BETWEEN 1 AND 300 ORDER BY id;
FETCH 4 FROM c;
UPDATE ipr SET v = -v WHERE id BETWEEN 1 AND 300;
DELETE FROM ipr WHERE id BETWEEN 7 AND 20;
INSERT INTO ipr VALUES (3, 3);
INSERT INTO ipr VALUES (6, 6);
FETCH 6 FROM c;
MOVE 180 IN c;
FETCH ALL FROM c;
CLOSE c;
SELECT id, v FROM ipr WHERE id BETWEEN 1 AND 12 ORDER BY id;
COMMIT;
RESET enable_seqscan;
DROP TABLE ipr;
-- A merge join keeps the first inner row of a group as it lies in its
-- page: each key's ten rows span three pages, and every outer row of a key
-- after the first goes back to the group's first inner row after the inner
-- scan left its page.
CREATE TABLE mj (id int PRIMARY KEY, k int, pad text);
CREATE INDEX mj_k ON mj (k);
INSERT INTO mj SELECT i, i / 10, repeat('x', 1800) FROM generate_series(0, 199) AS s(i);
VACUUM ANALYZE mj;
SELECT id, ctid FROM mj WHERE id IN (0, 9, 10);
SET enable_seqscan = off;
SET enable_hashjoin = off;
SET enable_nestloop = off;
EXPLAIN SELECT count(*), sum(a.id * b.id), sum(length(b.pad)) FROM mj a JOIN mj b ON a.k = b.k;
SELECT count(*), sum(a.id * b.id), sum(length(b.pad)) FROM mj a JOIN mj b ON a.k = b.k;
SELECT a.id, min(b.id), max(b.id), count(*) FROM mj a JOIN mj b ON a.k = b.k
  WHERE a.k IN (0, 19) AND a.id % 3 = 0 GROUP BY a.id ORDER BY a.id;
RESET enable_seqscan;
RESET enable_hashjoin;
RESET enable_nestloop;
DROP TABLE mj;
