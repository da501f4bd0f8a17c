-- Transactions, savepoints and recovery from errors.
CREATE TABLE t (k int, v text);
INSERT INTO t VALUES (1, 'one');
BEGIN;
INSERT INTO t VALUES (2, 'two');
ROLLBACK;
SELECT k, v FROM t ORDER BY k;
BEGIN;
INSERT INTO t VALUES (3, 'three');
SAVEPOINT s;
INSERT INTO t VALUES (4, 'four');
ROLLBACK TO SAVEPOINT s;
INSERT INTO t VALUES (5, 'five');
COMMIT;
SELECT k, v FROM t ORDER BY k;
-- An error aborts the block; later commands are ignored until its end.
BEGIN;
UPDATE t SET v = 'ONE' WHERE k = 1;
SELECT 1 / 0;
SELECT k FROM t;
COMMIT;
SELECT k, v FROM t ORDER BY k;
-- A savepoint recovers from an error inside the block.
BEGIN;
SAVEPOINT before_error;
INSERT INTO t VALUES ('x', 'bad');
ROLLBACK TO SAVEPOINT before_error;
DELETE FROM t WHERE k = 5;
COMMIT;
SELECT k, v FROM t ORDER BY k;
UPDATE t SET v = upper(v);
SELECT k, v FROM t ORDER BY k;
SELECT count(*), min(k), max(k) FROM t;
COMMIT;
DROP TABLE t;
