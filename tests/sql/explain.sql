-- EXPLAIN: the plan as rows of one text column "QUERY PLAN".
CREATE TABLE t (a int, b text);
INSERT INTO t VALUES (1, 'one');
INSERT INTO t VALUES (2, 'two');
INSERT INTO t VALUES (3, 'three');
-- The alias follows the table name only when it differs.
EXPLAIN SELECT * FROM t x;
EXPLAIN SELECT * FROM t t;
EXPLAIN SELECT * FROM t WHERE a = 2 AND b <> 'x';
-- Sort keys, grouping and joins with their conditions.
EXPLAIN SELECT a, count(*) FROM t GROUP BY a ORDER BY a;
EXPLAIN SELECT x.b FROM t x JOIN t y ON x.a = y.a WHERE y.b <> 'two';
EXPLAIN SELECT x.a FROM t x LEFT JOIN t y ON x.a = y.a;
SET enable_hashjoin = off;
SET enable_mergejoin = off;
EXPLAIN SELECT x.a FROM t x, t y WHERE x.a < y.a;
RESET enable_hashjoin;
RESET enable_mergejoin;
EXPLAIN SELECT 1 WHERE 1 = 2;
-- Index scans.
CREATE INDEX t_a ON t (a);
SET enable_seqscan = off;
EXPLAIN SELECT b FROM t WHERE a = 2;
EXPLAIN SELECT a FROM t WHERE a > 1 ORDER BY a DESC;
RESET enable_seqscan;
-- A cursor's query is planned as the cursor; EXECUTE shows the stored plan.
EXPLAIN DECLARE c CURSOR FOR SELECT a FROM t ORDER BY a;
PREPARE q(int) AS SELECT b FROM t WHERE a = $1;
EXPLAIN EXECUTE q(2);
EXPLAIN EXECUTE missing;
-- ANALYZE runs the statement; times vary, so they are masked.
\a
EXPLAIN ANALYZE SELECT * FROM t LIMIT 0;
EXPLAIN ANALYZE SELECT a FROM t ORDER BY a;
EXPLAIN ANALYZE INSERT INTO t VALUES (4, 'four');
SELECT count(*) FROM t;
BEGIN;
EXPLAIN ANALYZE DECLARE c CURSOR FOR SELECT a FROM t;
EXPLAIN ANALYZE EXECUTE q(4);
ROLLBACK;
\a
-- Errors of the explained statement are the statement's own.
EXPLAIN SELECT nosuch FROM t;
EXPLAIN ANALYZE SELECT 1 / 0;
-- A statement a rule turns into two shows both plans with an empty row
-- between them, through EXPLAIN and EXPLAIN EXECUTE; VERBOSE puts an empty
-- row after the plan's node dump.
CREATE TABLE logged (a int);
CREATE RULE t_log AS ON INSERT TO t DO ALSO INSERT INTO logged VALUES (new.a);
EXPLAIN INSERT INTO t VALUES (5, 'five');
PREPARE ins AS INSERT INTO t VALUES (6, 'six');
EXPLAIN EXECUTE ins;
\a
EXPLAIN VERBOSE SELECT 1;
\a
DROP RULE t_log ON t;
-- Under ANALYZE each trigger that ran gets a line with its time and calls:
-- a foreign key's triggers are named by their constraint, and with several
-- target relations the line names the relation.
CREATE TABLE parent (id int PRIMARY KEY);
CREATE TABLE child (pid int CONSTRAINT child_parent REFERENCES parent);
CREATE TABLE grandchild () INHERITS (child);
INSERT INTO parent VALUES (1);
INSERT INTO parent VALUES (2);
\a
EXPLAIN ANALYZE INSERT INTO child VALUES (1);
EXPLAIN ANALYZE UPDATE child SET pid = 2;
EXPLAIN ANALYZE DELETE FROM parent WHERE id = 1;
EXPLAIN ANALYZE DELETE FROM parent WHERE id = 3;
\a
