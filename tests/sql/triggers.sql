-- Triggers: definitions and their errors, firing order, row replacement and
-- suppression, statement triggers, the AFTER queue with deferral, further
-- rounds at commit, savepoints, SET CONSTRAINTS, rename, enable/disable,
-- drop, and the "opaque" repair.
\set VERBOSITY verbose
\set super :USER
CREATE FUNCTION trig_log() RETURNS trigger AS :trigger_test_module LANGUAGE c;
CREATE FUNCTION trig_append() RETURNS trigger AS :trigger_test_module LANGUAGE c;
CREATE FUNCTION trig_skip() RETURNS trigger AS :trigger_test_module LANGUAGE c;
CREATE FUNCTION trig_return_row() RETURNS trigger AS :trigger_test_module LANGUAGE c;
CREATE FUNCTION trig_sql() RETURNS trigger AS :trigger_test_module LANGUAGE c;
CREATE FUNCTION not_trig() RETURNS int AS 'SELECT 1' LANGUAGE sql;
CREATE TABLE t (id int, note text);
CREATE TABLE t2 (id int);
CREATE VIEW v AS SELECT * FROM t;

-- Definition errors.
CREATE TRIGGER bad BEFORE INSERT OR INSERT ON t FOR EACH ROW EXECUTE PROCEDURE trig_log();
CREATE TRIGGER bad AFTER UPDATE OR DELETE OR UPDATE ON t EXECUTE PROCEDURE trig_log();
CREATE TRIGGER bad AFTER DELETE OR DELETE ON t EXECUTE PROCEDURE trig_log();
CREATE TRIGGER bad AFTER INSERT ON t EXECUTE PROCEDURE not_trig();
CREATE TRIGGER bad AFTER INSERT ON t EXECUTE PROCEDURE no_such_function();
CREATE TRIGGER bad AFTER INSERT ON v EXECUTE PROCEDURE trig_log();
CREATE TRIGGER bad AFTER INSERT ON zq_class EXECUTE PROCEDURE trig_log();
CREATE TRIGGER bad AFTER INSERT ON no_such_table EXECUTE PROCEDURE trig_log();

-- BEFORE ROW triggers fire in name order, each on the row the one before
-- returned; a backslash in an argument is kept.
CREATE TRIGGER b_row BEFORE INSERT OR UPDATE ON t FOR EACH ROW
    EXECUTE PROCEDURE trig_append('note', 'b');
CREATE TRIGGER a_row BEFORE INSERT OR UPDATE ON t FOR EACH ROW
    EXECUTE PROCEDURE trig_append(note, 'a');
CREATE TRIGGER c_row BEFORE INSERT OR UPDATE ON t FOR EACH ROW
    EXECUTE PROCEDURE trig_log('c', 'back\\slash', 42);
CREATE TRIGGER a_row AFTER DELETE ON t EXECUTE PROCEDURE trig_log();
CREATE TRIGGER a_row AFTER DELETE ON t2 EXECUTE PROCEDURE trig_log();
SELECT tgname, tgtype, tgenabled, tgisconstraint, tgnargs, tgargs
  FROM zq_trigger WHERE tgrelid = 't'::regclass ORDER BY tgname;
SELECT relname, reltriggers FROM zq_class WHERE relname IN ('t', 't2') ORDER BY relname;
INSERT INTO t VALUES (1, 'x');
UPDATE t SET note = 'y';
SELECT * FROM t;

-- Statement triggers, and AFTER ROW events fired at the end of the query.
CREATE TRIGGER s_before BEFORE INSERT OR UPDATE OR DELETE ON t
    EXECUTE PROCEDURE trig_log();
CREATE TRIGGER s_after AFTER INSERT OR UPDATE OR DELETE ON t FOR EACH STATEMENT
    EXECUTE PROCEDURE trig_log();
CREATE TRIGGER r_after AFTER DELETE ON t FOR EACH ROW EXECUTE PROCEDURE trig_log();
INSERT INTO t SELECT 2, 'z';
DELETE FROM t WHERE id = 2;
DELETE FROM t WHERE id = 99;
COPY t FROM stdin;
3	c
\.
DROP TRIGGER s_before ON t;
DROP TRIGGER s_after ON t;

-- A BEFORE ROW trigger returning no row skips it, with no AFTER event; a
-- BEFORE STATEMENT trigger may not return a row.
CREATE TABLE skipped (id int);
CREATE TRIGGER skip BEFORE INSERT OR DELETE ON skipped FOR EACH ROW
    EXECUTE PROCEDURE trig_skip();
CREATE TRIGGER after_row AFTER INSERT ON skipped FOR EACH ROW EXECUTE PROCEDURE trig_log();
INSERT INTO skipped SELECT 1 UNION ALL SELECT 2;
SELECT count(*) FROM skipped;
CREATE TRIGGER returns_row BEFORE DELETE ON t2 EXECUTE PROCEDURE trig_return_row();
DELETE FROM t2;

-- Deferred constraint triggers fire at commit; one that causes further
-- events has them fired in further rounds before commit completes.
CREATE TABLE d1 (id int);
CREATE TABLE d2 (id int);
CREATE CONSTRAINT TRIGGER d1_chain AFTER INSERT ON d1 DEFERRABLE INITIALLY DEFERRED
    FOR EACH ROW EXECUTE PROCEDURE trig_sql('INSERT INTO d2 VALUES (10)');
CREATE CONSTRAINT TRIGGER d2_log AFTER INSERT ON d2 DEFERRABLE INITIALLY DEFERRED
    FOR EACH ROW EXECUTE PROCEDURE trig_log('d2_log');
SELECT tgname ~ '^RI_ConstraintTrigger_[0-9]+$' AS generated, tgconstrname,
       tgdeferrable, tginitdeferred
  FROM zq_trigger WHERE tgrelid IN ('d1'::regclass, 'd2'::regclass) ORDER BY tgconstrname;
BEGIN;
INSERT INTO d1 VALUES (1);
SELECT count(*) FROM d2;
COMMIT;
SELECT * FROM d2;

-- SET CONSTRAINTS: ALL IMMEDIATE fires the waiting events at once; a named
-- constraint set IMMEDIATE fires at the end of each statement.
BEGIN;
INSERT INTO d2 VALUES (20);
SET CONSTRAINTS ALL IMMEDIATE;
SELECT 'after SET CONSTRAINTS' AS step;
COMMIT;
BEGIN;
SET CONSTRAINTS d2_log IMMEDIATE;
INSERT INTO d2 VALUES (30);
SET CONSTRAINTS d2_log DEFERRED;
INSERT INTO d2 VALUES (31);
SELECT 'before COMMIT' AS step;
COMMIT;
SET CONSTRAINTS no_such_constraint IMMEDIATE;

-- A deferred event fired inside a savepoint that is rolled back fires again
-- at commit; one queued inside it is forgotten.
BEGIN;
INSERT INTO d2 VALUES (40);
SAVEPOINT s;
SET CONSTRAINTS ALL IMMEDIATE;
ROLLBACK TO s;
SAVEPOINT s2;
INSERT INTO d2 VALUES (41);
ROLLBACK TO s2;
SELECT 'before COMMIT' AS step;
COMMIT;

-- A constraint trigger that is not deferrable cannot be deferred.
CREATE CONSTRAINT TRIGGER nd AFTER INSERT ON d1 NOT DEFERRABLE
    FOR EACH ROW EXECUTE PROCEDURE trig_log('nd');
BEGIN;
SET CONSTRAINTS nd DEFERRED;
ROLLBACK;

-- ALTER TRIGGER ... RENAME: c_row renamed to fire first.
ALTER TRIGGER c_row ON t RENAME TO a_row;
ALTER TRIGGER no_such ON t RENAME TO x;
ALTER TRIGGER c_row ON t RENAME TO "0_row";
INSERT INTO t VALUES (4, 'r');

-- ENABLE/DISABLE TRIGGER.
ALTER TABLE t DISABLE TRIGGER a_row;
ALTER TABLE t DISABLE TRIGGER no_such;
INSERT INTO t VALUES (5, 'd');
ALTER TABLE t ENABLE TRIGGER a_row;
ALTER TABLE t DISABLE TRIGGER ALL;
INSERT INTO t VALUES (6, 'n');
ALTER TABLE t ENABLE TRIGGER ALL;
SELECT tgname, tgenabled FROM zq_trigger WHERE tgrelid = 't'::regclass ORDER BY tgname;
SELECT * FROM t ORDER BY id;

-- Other users: TRIGGER privilege, system triggers, ownership for DROP, and
-- the "opaque" repair only for the function's owner or a superuser.
CREATE FUNCTION old_trig() RETURNS opaque AS :trigger_test_module, 'trig_log' LANGUAGE c;
CREATE ROLE trig_bob LOGIN;
\c - trig_bob
CREATE TRIGGER bob_t AFTER INSERT ON t EXECUTE PROCEDURE trig_log();
DROP TRIGGER a_row ON t;
CREATE TABLE bob_t (id int);
CREATE TRIGGER opaque_t AFTER INSERT ON bob_t EXECUTE PROCEDURE old_trig();
CREATE CONSTRAINT TRIGGER bob_c AFTER INSERT ON bob_t FOR EACH ROW
    EXECUTE PROCEDURE trig_log('bob_c');
ALTER TABLE bob_t DISABLE TRIGGER ALL;
ALTER TABLE bob_t DISABLE TRIGGER USER;
DROP TABLE bob_t;
\c - :super
SELECT prorettype::regtype FROM zq_proc WHERE proname = 'old_trig';
CREATE TRIGGER opaque_t AFTER INSERT ON t2 EXECUTE PROCEDURE old_trig();
SELECT prorettype::regtype FROM zq_proc WHERE proname = 'old_trig';
DROP ROLE trig_bob;

-- DROP TRIGGER, and triggers that go with their function or table.
DROP TRIGGER no_such ON t;
DROP TRIGGER a_row ON t;
DROP FUNCTION trig_append();
DROP FUNCTION trig_append() CASCADE;
SELECT tgname FROM zq_trigger WHERE tgrelid = 't'::regclass ORDER BY tgname;
SELECT relname, reltriggers FROM zq_class WHERE relname IN ('t', 't2') ORDER BY relname;
INSERT INTO t VALUES (7, 'g');
DROP TABLE t2;
SELECT count(*) FROM zq_trigger t JOIN zq_proc p ON p.oid = t.tgfoid
 WHERE p.proname = 'old_trig';
