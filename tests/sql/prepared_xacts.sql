-- Prepared transactions in one session: their work stays invisible until
-- COMMIT PREPARED, ROLLBACK PREPARED discards it, and the errors of
-- PREPARE TRANSACTION and of finishing.
CREATE TABLE t (k int, v text);
CREATE VIEW my_prepared AS
    SELECT gid, owner = current_user AS mine FROM zq_prepared_xacts
    WHERE database = current_database();
BEGIN;
INSERT INTO t VALUES (1, 'one');
PREPARE TRANSACTION 'g1';
SELECT k FROM t;
SELECT * FROM my_prepared;
COMMIT PREPARED 'g1';
SELECT k, v FROM t;
SELECT * FROM my_prepared;
-- The gid is free again; ROLLBACK PREPARED throws the work away.
BEGIN;
UPDATE t SET v = 'uno';
INSERT INTO t VALUES (2, 'two');
PREPARE TRANSACTION 'g1';
ROLLBACK PREPARED 'g1';
SELECT k, v FROM t;
-- Work of subtransactions goes with the prepared transaction, rolled-back
-- savepoints do not.
BEGIN;
SAVEPOINT a;
INSERT INTO t VALUES (3, 'three');
RELEASE a;
SAVEPOINT b;
INSERT INTO t VALUES (4, 'four');
ROLLBACK TO b;
PREPARE TRANSACTION 'subxacts';
COMMIT PREPARED 'subxacts';
SELECT k FROM t ORDER BY k;
-- Nothing is prepared outside a block or from a failed block.
PREPARE TRANSACTION 'outside';
BEGIN;
SELECT 1 / 0;
PREPARE TRANSACTION 'failed';
SELECT * FROM my_prepared;
-- Identifiers: 199 characters are accepted, 200 are too long, one in use
-- is refused, an unknown one does not exist.
BEGIN;
PREPARE TRANSACTION 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx';
SELECT length(gid) FROM my_prepared;
ROLLBACK PREPARED 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx';
BEGIN;
PREPARE TRANSACTION 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx';
BEGIN;
INSERT INTO t VALUES (5, 'five');
PREPARE TRANSACTION 'inuse';
BEGIN;
INSERT INTO t VALUES (6, 'six');
PREPARE TRANSACTION 'inuse';
SELECT k FROM t ORDER BY k;
COMMIT PREPARED 'nosuch';
ROLLBACK PREPARED 'nosuch';
-- Finishing must be a transaction of its own.
BEGIN;
COMMIT PREPARED 'inuse';
ROLLBACK;
BEGIN;
ROLLBACK PREPARED 'inuse';
ROLLBACK;
COMMIT PREPARED 'inuse';
COMMIT PREPARED 'inuse';
SELECT k FROM t ORDER BY k;
-- What cannot outlive the session cannot be prepared.
CREATE TEMP TABLE tmp (a int);
BEGIN;
INSERT INTO tmp VALUES (1);
PREPARE TRANSACTION 'temp';
BEGIN;
DECLARE c CURSOR WITH HOLD FOR SELECT k FROM t;
PREPARE TRANSACTION 'cursor';
SELECT * FROM my_prepared;
-- Entries of finished transactions are handed out again: two prepared at
-- once after those above, each with its own work.
BEGIN;
INSERT INTO t VALUES (10, 'ten');
PREPARE TRANSACTION 'again_a';
BEGIN;
INSERT INTO t VALUES (11, 'eleven');
PREPARE TRANSACTION 'again_b';
SELECT * FROM my_prepared ORDER BY gid;
ROLLBACK PREPARED 'again_a';
COMMIT PREPARED 'again_b';
SELECT k, v FROM t WHERE k >= 10;
SELECT * FROM my_prepared;
