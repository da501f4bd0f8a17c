-- UNION, INTERSECT and EXCEPT [ALL]: results, column types and names,
-- ordering and limits of the combined result, and the errors.
CREATE TABLE a (x int, s text);
CREATE TABLE b (x int, s text);
INSERT INTO a VALUES (1, 'one');
INSERT INTO a VALUES (1, 'one');
INSERT INTO a VALUES (1, 'one');
INSERT INTO a VALUES (2, 'two');
INSERT INTO a VALUES (NULL, 'null');
INSERT INTO a VALUES (NULL, 'null');
INSERT INTO b VALUES (1, 'one');
INSERT INTO b VALUES (3, 'three');
INSERT INTO b VALUES (NULL, 'null');
-- Each operator with and without ALL; NULLs count as equal to each other.
SELECT x, s FROM a UNION SELECT x, s FROM b ORDER BY 1, 2;
SELECT x, s FROM a UNION ALL SELECT x, s FROM b ORDER BY 1, 2;
SELECT x, s FROM a INTERSECT SELECT x, s FROM b ORDER BY 1, 2;
SELECT x, s FROM a INTERSECT ALL SELECT x, s FROM b ORDER BY 1, 2;
SELECT x, s FROM a EXCEPT SELECT x, s FROM b ORDER BY 1, 2;
SELECT x, s FROM a EXCEPT ALL SELECT x, s FROM b ORDER BY 1, 2;
-- INTERSECT ALL keeps the smaller count, EXCEPT ALL the difference.
SELECT x FROM a INTERSECT ALL SELECT x FROM a WHERE x IS NULL OR x = 1 ORDER BY 1;
SELECT x FROM a EXCEPT ALL SELECT x FROM b ORDER BY 1;
SELECT x FROM b EXCEPT ALL SELECT x FROM a ORDER BY 1;
-- Three 1s minus one 1 leaves two.
SELECT 1 UNION ALL SELECT 1 UNION ALL SELECT 1 EXCEPT ALL SELECT 1;
-- Precedence: INTERSECT binds tighter than UNION and EXCEPT.
SELECT 1 AS v UNION SELECT 2 INTERSECT SELECT 3 ORDER BY 1;
(SELECT 1 AS v UNION SELECT 2) INTERSECT SELECT 2 ORDER BY 1;
SELECT 1 AS v EXCEPT SELECT 2 EXCEPT SELECT 1;
-- UNION ALL nested under UNION is flattened; UNION under UNION ALL keeps
-- its own duplicate removal.
SELECT x FROM a UNION (SELECT x FROM b UNION ALL SELECT x FROM b) ORDER BY 1;
SELECT x FROM a UNION ALL (SELECT x FROM b UNION SELECT x FROM b) ORDER BY 1;
-- Column names come from the leftmost leaf; types are resolved across
-- the branches (int and float8 give float8, an unknown literal goes to
-- the other side's type).
SELECT 1 AS first, 'a' AS second UNION SELECT 2.5::float8, 'b' ORDER BY first;
SELECT 'x' AS lit UNION SELECT s FROM b ORDER BY 1;
SELECT s AS name FROM b UNION SELECT 'x' ORDER BY name;
SELECT x::int2 AS small FROM b UNION SELECT 40000 ORDER BY 1;
SELECT NULL AS n UNION SELECT NULL;
-- ORDER BY a result column name, LIMIT and OFFSET on the whole result.
SELECT x AS k FROM a UNION SELECT x FROM b ORDER BY k DESC LIMIT 2;
SELECT x AS k FROM a UNION SELECT x FROM b ORDER BY k LIMIT 2 OFFSET 1;
SELECT s FROM a UNION ALL SELECT s FROM b ORDER BY s LIMIT 3;
-- A leaf with its own ORDER BY and LIMIT.
(SELECT x FROM a ORDER BY x DESC LIMIT 1) UNION ALL (SELECT x FROM b ORDER BY x LIMIT 1);
-- Set operations as sub-selects in FROM and in a view.
SELECT count(*) FROM (SELECT x FROM a UNION SELECT x FROM b) AS u;
SELECT u.x, count(*) FROM (SELECT x FROM a UNION ALL SELECT x FROM b) AS u
  GROUP BY u.x ORDER BY u.x;
CREATE VIEW ab AS SELECT x, s FROM a INTERSECT SELECT x, s FROM b;
SELECT * FROM ab ORDER BY x;
-- A set operation under INSERT.
CREATE TABLE c (x int);
INSERT INTO c SELECT x FROM a UNION SELECT x FROM b;
SELECT x FROM c ORDER BY x;
-- Empty inputs.
SELECT x FROM a WHERE false UNION SELECT x FROM b WHERE false;
SELECT x FROM a INTERSECT SELECT x FROM b WHERE false;
SELECT x FROM b EXCEPT SELECT x FROM a WHERE false ORDER BY 1;
-- Errors.
SELECT x FROM a UNION SELECT x, s FROM b;
SELECT x FROM a INTERSECT SELECT x, s FROM b;
SELECT x FROM a UNION SELECT s FROM b;
SELECT x FROM a UNION SELECT x FROM b ORDER BY s;
SELECT x FROM a UNION SELECT x FROM b ORDER BY x + 1;
SELECT x FROM a UNION SELECT x FROM b FOR UPDATE;
