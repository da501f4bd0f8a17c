-- Prepared statements: PREPARE, EXECUTE, DEALLOCATE.
CREATE TABLE t (n int, s text);
INSERT INTO t VALUES (1, 'one');
INSERT INTO t VALUES (2, 'two');
PREPARE q(int) AS SELECT s FROM t WHERE n = $1;
EXECUTE q(2);
EXECUTE q('1');
EXECUTE q(1 + 1);
-- Parameter checks.
EXECUTE q;
EXECUTE q(1, 2);
EXECUTE q('x');
EXECUTE q(now());
-- A second PREPARE of a name fails; names compare on their first 63 bytes.
PREPARE q AS SELECT 1;
PREPARE a23456789012345678901234567890123456789012345678901234567890123x AS SELECT 1;
EXECUTE a23456789012345678901234567890123456789012345678901234567890123y;
PREPARE a23456789012345678901234567890123456789012345678901234567890123z AS SELECT 2;
-- Data-changing statements report their own tags.
PREPARE ins(int, text) AS INSERT INTO t VALUES ($1, $2);
EXECUTE ins(3, 'three');
PREPARE upd(text) AS UPDATE t SET s = $1 WHERE n = 3;
EXECUTE upd('THREE');
PREPARE del AS DELETE FROM t WHERE n = 1;
EXECUTE del;
SELECT n, s FROM t ORDER BY n;
-- CREATE TABLE AS EXECUTE needs a SELECT.
CREATE TABLE x AS EXECUTE ins(4, 'four');
SELECT count(*) FROM t;
-- A statement sees data as of its execution, not its preparation.
PREPARE cnt AS SELECT count(*) FROM t;
INSERT INTO t VALUES (5, 'five');
EXECUTE cnt;
-- Prepared statements outlive a rolled-back transaction.
BEGIN;
PREPARE inside AS SELECT 'kept';
ROLLBACK;
EXECUTE inside;
-- DEALLOCATE drops the statement.
DEALLOCATE q;
EXECUTE q(1);
DEALLOCATE q;
DEALLOCATE PREPARE inside;
EXECUTE missing;
