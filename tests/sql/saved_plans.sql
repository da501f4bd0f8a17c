-- Plans kept past the statement that made them, run after a table they
-- use changed: the foreign keys' plans (saved for the session at their
-- first use) and the statements a trigger runs one after another through
-- SPI.  Each does what the same statement written at that moment would.
CREATE FUNCTION trig_sql() RETURNS trigger AS :trigger_test_module LANGUAGE c;

-- Each action's plan saved: a cascaded update, a cascaded delete, the
-- check of a new referencing row.
CREATE TABLE pk (id int PRIMARY KEY, v text);
CREATE TABLE fk (id int, r int REFERENCES pk ON UPDATE CASCADE ON DELETE CASCADE);
CREATE INDEX fk_r ON fk (r);
INSERT INTO pk VALUES (1, 'one');
INSERT INTO pk VALUES (2, 'two');
INSERT INTO pk VALUES (3, 'three');
INSERT INTO pk VALUES (4, 'four');
INSERT INTO fk VALUES (1, 2);
INSERT INTO fk VALUES (2, 3);
SET enable_seqscan = off;
UPDATE pk SET id = 20 WHERE id = 2;
DELETE FROM pk WHERE id = 4;
INSERT INTO fk VALUES (3, 1);
RESET enable_seqscan;
SELECT * FROM fk ORDER BY id;

-- A column with a default added: a cascaded update keeps its value.
ALTER TABLE fk ADD COLUMN c text DEFAULT 'kept';
UPDATE pk SET id = 30 WHERE id = 3;
SELECT * FROM fk ORDER BY id;

-- That column dropped, another added and retyped, the index the plans
-- used dropped.
ALTER TABLE fk DROP COLUMN c;
ALTER TABLE fk ADD COLUMN d int4 DEFAULT 5;
ALTER TABLE fk ALTER d TYPE text;
DROP INDEX fk_r;
UPDATE pk SET id = 2 WHERE id = 20;
DELETE FROM pk WHERE id = 30;
SELECT * FROM fk ORDER BY id;

-- The referenced table rewritten by a change of its other column.
ALTER TABLE pk ALTER v TYPE varchar(5);
INSERT INTO fk VALUES (4, 1);
INSERT INTO fk VALUES (5, 99);
SELECT * FROM fk ORDER BY id;

-- A check that no row still refers to a deleted key, its plan saved with
-- an index scan, then the index dropped.
CREATE TABLE fk2 (r int REFERENCES pk);
CREATE INDEX fk2_r ON fk2 (r);
INSERT INTO pk VALUES (5, 'five');
INSERT INTO pk VALUES (6, 'six');
INSERT INTO fk2 VALUES (5);
SET enable_seqscan = off;
DELETE FROM pk WHERE id = 6;
RESET enable_seqscan;
DROP INDEX fk2_r;
DELETE FROM pk WHERE id = 5;
SELECT id FROM pk ORDER BY id;

-- Statements of one SPI call in order: each is planned after the ones
-- before it ran, so an insert after an added column stores its default,
-- one after a changed type stores a value of the new type, and one after
-- a dropped column fills the columns left.
CREATE TABLE tr (id int);
CREATE TABLE tlog (a int, b text);
INSERT INTO tlog VALUES (0, 'zero');
CREATE TRIGGER tr_sql AFTER INSERT ON tr FOR EACH ROW EXECUTE PROCEDURE trig_sql(
    'ALTER TABLE tlog ADD COLUMN c int DEFAULT 5; INSERT INTO tlog (a) VALUES (1); ALTER TABLE tlog ALTER b TYPE int4 USING length(b); INSERT INTO tlog (a, b) VALUES (2, 22); SELECT b FROM tlog; ALTER TABLE tlog DROP COLUMN b; INSERT INTO tlog VALUES (3, 33)');
INSERT INTO tr VALUES (1);
SELECT * FROM tlog ORDER BY a;
