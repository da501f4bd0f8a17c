-- Inheritance: SELECT, UPDATE and DELETE on a parent reach every
-- descendant; ONLY reaches the parent alone.  Children may add columns
-- and may hold the parent's columns in another order.
CREATE TABLE parent (a int, b text);
CREATE TABLE child (c int) INHERITS (parent);
CREATE TABLE grandchild (d text) INHERITS (child);
-- "mixed" has the columns z, b, a: the parent's a and b at other places.
CREATE TABLE other (z int, b text);
CREATE TABLE mixed () INHERITS (other, parent);
INSERT INTO parent VALUES (1, 'p');
INSERT INTO child VALUES (2, 'c', 20);
INSERT INTO grandchild VALUES (3, 'g', 30, 'gd');
INSERT INTO mixed VALUES (40, 'm', 4);
SELECT a, b FROM parent ORDER BY a;
SELECT a, b FROM ONLY parent ORDER BY a;
SELECT * FROM child ORDER BY a;
SELECT * FROM mixed;
SELECT z, b FROM other ORDER BY z;
-- A whole-row reference gives each member's row as a row of the parent.
SELECT p FROM parent p ORDER BY a;
-- Conditions, aggregates, joins and sub-selects over the whole set.
SELECT a, b FROM parent WHERE b >= 'g' ORDER BY a;
SELECT count(*), sum(a), min(b), max(b) FROM parent;
SELECT p.a, o.z FROM parent p JOIN other o ON p.b = o.b ORDER BY p.a;
SELECT p.a, c.c FROM parent p, child c WHERE p.a = c.a ORDER BY p.a;
SELECT s.a FROM (SELECT a FROM parent WHERE a > 1) AS s ORDER BY s.a;
SELECT a FROM parent UNION SELECT c FROM child ORDER BY 1;
-- With sql_inheritance off a table name means the table alone.
SET sql_inheritance = off;
SELECT a, b FROM parent ORDER BY a;
SELECT a, b FROM parent* ORDER BY a;
RESET sql_inheritance;
-- Members whose CHECK constraints contradict the condition are skipped
-- under constraint_exclusion; the rows found stay the same.
CREATE TABLE high (CHECK (a >= 100)) INHERITS (parent);
INSERT INTO high VALUES (150, 'h');
SET constraint_exclusion = on;
SELECT a, b FROM parent WHERE a < 100 ORDER BY a;
SELECT a, b FROM parent WHERE a > 120 ORDER BY a;
RESET constraint_exclusion;
DROP TABLE high;
-- UPDATE writes each member by its own column numbering.
UPDATE parent SET b = b || '!' WHERE a > 1;
SELECT a, b FROM parent ORDER BY a;
SELECT z, b, a FROM mixed;
UPDATE parent SET a = a * 10, b = upper(b);
SELECT a, b FROM parent ORDER BY a;
SELECT z, b, a FROM mixed;
SELECT a, b, c, d FROM grandchild;
UPDATE ONLY parent SET b = 'only';
SELECT a, b FROM parent ORDER BY a;
-- DELETE through the parent, then through ONLY.
DELETE FROM parent WHERE a = 30;
SELECT a, b FROM parent ORDER BY a;
SELECT count(*) FROM grandchild;
DELETE FROM ONLY parent;
SELECT a, b FROM parent ORDER BY a;
DELETE FROM parent;
SELECT count(*) FROM parent;
-- A parent whose children are all gone is a plain table again.
DROP TABLE mixed;
DROP TABLE grandchild;
DROP TABLE child;
INSERT INTO parent VALUES (5, 'alone');
SELECT a, b FROM parent;
UPDATE parent SET a = 6;
SELECT a, b FROM parent;
-- Row locks are not taken through an inheritance set.
CREATE TABLE kid () INHERITS (parent);
SELECT a FROM parent FOR UPDATE;
SELECT a FROM ONLY parent FOR UPDATE;
