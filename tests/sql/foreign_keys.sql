-- Foreign keys: creation, the checks on both sides, the referential
-- actions, deferral, validation of existing rows and renames.
CREATE TABLE pk (x int, y int, note text, PRIMARY KEY (x, y));
CREATE TABLE fk (a int, b int, FOREIGN KEY (a, b) REFERENCES pk);
-- Four constraint triggers, named by their own OID.
SELECT c.relname, t.tgfoid::regproc, t.tgname = 'RI_ConstraintTrigger_' || t.oid AS named_by_oid,
       t.tgconstrname, t.tgnargs
  FROM zq_trigger t JOIN zq_class c ON c.oid = t.tgrelid
 WHERE t.tgconstrname = 'fk_a_fkey' ORDER BY c.relname, t.tgfoid;
SELECT conname, contype, confmatchtype FROM zq_constraint WHERE conname = 'fk_a_fkey';
INSERT INTO pk VALUES (1, 1);
INSERT INTO pk VALUES (1, 2);
INSERT INTO pk VALUES (2, 2);
INSERT INTO fk VALUES (1, 2);
INSERT INTO fk VALUES (2, 1);
-- A partly null key passes under MATCH unspecified.
INSERT INTO fk VALUES (9, NULL);
INSERT INTO fk VALUES (NULL, NULL);
SELECT a, b FROM fk ORDER BY a, b;
UPDATE fk SET b = 9 WHERE a = 1;
-- Deleting or changing a referenced key is refused (NO ACTION).
DELETE FROM pk WHERE x = 1 AND y = 2;
UPDATE pk SET y = 5 WHERE x = 1 AND y = 2;
-- Changing another column of a referenced row checks nothing.
UPDATE pk SET note = 'kept' WHERE x = 1 AND y = 2;
-- TRUNCATE of a referenced table alone is refused; with its referrer it works.
TRUNCATE pk;
TRUNCATE pk, fk;
SELECT count(*) FROM fk;
DROP TABLE fk;
DROP TABLE pk;

-- MATCH FULL refuses a partly null key.
CREATE TABLE pk (x int, y int, PRIMARY KEY (x, y));
CREATE TABLE fk (a int, b int, FOREIGN KEY (a, b) REFERENCES pk MATCH FULL);
INSERT INTO fk VALUES (1, NULL);
INSERT INTO fk VALUES (NULL, NULL);
SELECT count(*) FROM fk;
DROP TABLE fk;

-- Referential actions.
INSERT INTO pk VALUES (1, 1);
INSERT INTO pk VALUES (1, 2);
INSERT INTO pk VALUES (2, 2);
CREATE TABLE casc (a int, b int, FOREIGN KEY (a, b) REFERENCES pk ON DELETE CASCADE ON UPDATE CASCADE);
INSERT INTO casc VALUES (1, 1);
INSERT INTO casc VALUES (1, 1);
INSERT INTO casc VALUES (1, 2);
DELETE FROM pk WHERE x = 1 AND y = 1;
SELECT a, b FROM casc ORDER BY a, b;
UPDATE pk SET x = 7 WHERE x = 1 AND y = 2;
SELECT a, b FROM casc ORDER BY a, b;
DROP TABLE casc;
-- SET NULL on UPDATE when only y's value changes: unspecified clears b
-- only, FULL clears both.
CREATE TABLE sn_u (a int, b int, FOREIGN KEY (a, b) REFERENCES pk ON UPDATE SET NULL);
CREATE TABLE sn_f (a int, b int, FOREIGN KEY (a, b) REFERENCES pk MATCH FULL ON UPDATE SET NULL);
INSERT INTO sn_u VALUES (2, 2);
INSERT INTO sn_f VALUES (2, 2);
UPDATE pk SET y = 3 WHERE x = 2 AND y = 2;
SELECT 'unspecified' AS m, a, b FROM sn_u UNION ALL SELECT 'full', a, b FROM sn_f ORDER BY 1;
DROP TABLE sn_u;
DROP TABLE sn_f;
-- SET DEFAULT whose default key has no referenced row fails; with one it works.
CREATE TABLE sd (a int DEFAULT 0, b int DEFAULT 0, FOREIGN KEY (a, b) REFERENCES pk ON DELETE SET DEFAULT);
INSERT INTO sd VALUES (2, 3);
DELETE FROM pk WHERE x = 2;
INSERT INTO pk VALUES (0, 0);
DELETE FROM pk WHERE x = 2;
SELECT a, b FROM sd;
DROP TABLE sd;
-- RESTRICT refuses at once; deleting and re-inserting the key fails.
CREATE TABLE rs (a int, b int, FOREIGN KEY (a, b) REFERENCES pk ON DELETE RESTRICT);
INSERT INTO rs VALUES (0, 0);
BEGIN;
DELETE FROM pk WHERE x = 0;
ROLLBACK;
DROP TABLE rs;
DROP TABLE pk;

-- Deferred NO ACTION: the check runs at COMMIT, so a key deleted and
-- inserted again in one transaction passes; SET CONSTRAINTS ALL IMMEDIATE
-- runs the queued checks at once.
CREATE TABLE pk (x int PRIMARY KEY);
CREATE TABLE fk (a int REFERENCES pk DEFERRABLE INITIALLY DEFERRED);
INSERT INTO pk VALUES (1);
INSERT INTO fk VALUES (1);
BEGIN;
DELETE FROM pk WHERE x = 1;
INSERT INTO pk VALUES (1);
COMMIT;
BEGIN;
INSERT INTO fk VALUES (5);
SELECT count(*) FROM fk;
COMMIT;
BEGIN;
INSERT INTO fk VALUES (6);
SET CONSTRAINTS ALL IMMEDIATE;
ROLLBACK;
BEGIN;
INSERT INTO fk VALUES (7);
INSERT INTO pk VALUES (7);
COMMIT;
SELECT a FROM fk ORDER BY a;
-- The deferrable constraint's action triggers stay immediate unless NO ACTION.
CREATE TABLE fk2 (a int REFERENCES pk ON DELETE CASCADE DEFERRABLE);
SELECT t.tgfoid::regproc, t.tgdeferrable FROM zq_trigger t
 WHERE t.tgconstrname = 'fk2_a_fkey' ORDER BY t.tgfoid;
DROP TABLE fk2;
DROP TABLE fk;
DROP TABLE pk;

-- Creation errors.
CREATE TABLE nopk (x int, t text UNIQUE);
CREATE TABLE bad (a int REFERENCES nopk);
CREATE TABLE bad (a int REFERENCES nopk (t));
CREATE TABLE bad (a int REFERENCES nopk (x));
CREATE TABLE bad (a int REFERENCES nopk (nosuch));
CREATE TABLE bad (a int, b int, FOREIGN KEY (a, b) REFERENCES nopk (t));
CREATE TABLE bad (a int8 REFERENCES nopk (t));
-- Referenced columns in any order of a unique index; int8 may reference int4.
CREATE TABLE uq (a int, b int, UNIQUE (a, b));
CREATE TABLE ok1 (p int, q int, FOREIGN KEY (p, q) REFERENCES uq (b, a));
CREATE TABLE ok2 (p int8, q int, FOREIGN KEY (p, q) REFERENCES uq (a, b));
CREATE UNIQUE INDEX uq_part ON nopk (x) WHERE x > 0;
CREATE TABLE bad (a int REFERENCES nopk (x));
CREATE TEMP TABLE tmp (a int, b int, FOREIGN KEY (a, b) REFERENCES uq (a, b));
CREATE TABLE uq_named (p int, q int, CONSTRAINT ok1_p_fkey FOREIGN KEY (p, q) REFERENCES uq (a, b));
DROP TABLE ok1;
DROP TABLE ok2;
DROP TABLE uq_named;
DROP TABLE uq;
DROP TABLE nopk;

-- ALTER TABLE ADD FOREIGN KEY validates the existing rows.
CREATE TABLE pk (x int PRIMARY KEY, y int, UNIQUE (x, y));
INSERT INTO pk VALUES (1, 10);
CREATE TABLE fk (a int, b int);
INSERT INTO fk VALUES (1, 10);
INSERT INTO fk VALUES (2, NULL);
INSERT INTO fk VALUES (NULL, NULL);
ALTER TABLE fk ADD FOREIGN KEY (a) REFERENCES pk;
DELETE FROM fk WHERE a = 2;
INSERT INTO fk VALUES (1, NULL);
ALTER TABLE fk ADD CONSTRAINT full_key FOREIGN KEY (a, b) REFERENCES pk (x, y) MATCH FULL;
ALTER TABLE fk ADD CONSTRAINT loose_key FOREIGN KEY (a, b) REFERENCES pk (x, y);
ALTER TABLE fk ADD FOREIGN KEY (a) REFERENCES pk;
SELECT conname FROM zq_constraint WHERE conrelid = 'fk'::regclass ORDER BY 1;
ALTER TABLE fk ADD CONSTRAINT loose_key FOREIGN KEY (a) REFERENCES pk;
-- Renames keep the triggers' arguments in step.
ALTER TABLE pk RENAME COLUMN x TO xx;
ALTER TABLE pk RENAME TO pk_renamed;
ALTER TABLE fk RENAME COLUMN a TO aa;
INSERT INTO fk VALUES (3, NULL);
DELETE FROM pk_renamed;
-- Dropping the constraint drops its triggers.
ALTER TABLE fk DROP CONSTRAINT fk_a_fkey;
ALTER TABLE fk DROP CONSTRAINT loose_key;
SELECT count(*) FROM zq_trigger WHERE tgconstrname IN ('fk_a_fkey', 'loose_key');
INSERT INTO fk VALUES (3, NULL);
DROP TABLE fk;
DROP TABLE pk_renamed;
