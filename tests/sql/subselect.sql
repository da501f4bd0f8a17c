-- Sub-selects in expressions: EXISTS, IN and NOT IN with nulls, ANY/ALL,
-- scalar and row sub-selects, correlation across levels, and sub-selects
-- in the target list, WHERE, HAVING, UPDATE and DELETE.
CREATE TABLE a (id int, grp int, val int);
CREATE TABLE b (id int, ref int, amount int);
INSERT INTO a VALUES (1, 1, 10);
INSERT INTO a VALUES (2, 1, 20);
INSERT INTO a VALUES (3, 2, 30);
INSERT INTO a VALUES (4, 2, NULL);
INSERT INTO a VALUES (5, NULL, 50);
INSERT INTO b VALUES (1, 1, 100);
INSERT INTO b VALUES (2, 1, 200);
INSERT INTO b VALUES (3, 3, 300);
INSERT INTO b VALUES (4, NULL, 400);
INSERT INTO b VALUES (5, 9, NULL);
-- EXISTS and NOT EXISTS, correlated and not.
SELECT id FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.ref = a.id) ORDER BY id;
SELECT id FROM a WHERE NOT EXISTS (SELECT 1 FROM b WHERE b.ref = a.id) ORDER BY id;
SELECT count(*) FROM a WHERE EXISTS (SELECT 1 FROM b WHERE amount > 1000);
SELECT count(*) FROM a WHERE NOT EXISTS (SELECT 1 FROM b WHERE amount > 1000);
-- IN and NOT IN: a null on either side makes a non-match unknown.
SELECT id FROM a WHERE id IN (SELECT ref FROM b) ORDER BY id;
SELECT id FROM a WHERE id NOT IN (SELECT ref FROM b) ORDER BY id;
SELECT id FROM a WHERE id NOT IN (SELECT ref FROM b WHERE ref IS NOT NULL) ORDER BY id;
SELECT id, grp IN (SELECT ref FROM b) AS in_b, grp NOT IN (SELECT ref FROM b WHERE ref IS NOT NULL) AS not_in_b FROM a ORDER BY id;
SELECT 1 IN (SELECT NULL::int) AS one_in_null, NULL::int IN (SELECT 1 WHERE false) AS null_in_empty, NULL::int NOT IN (SELECT 1 WHERE false) AS null_not_in_empty;
-- IN under OR and NOT stays a sub-plan; correlated IN too.
SELECT id FROM a WHERE id IN (SELECT ref FROM b) OR val = 50 ORDER BY id;
SELECT id FROM a WHERE NOT (id IN (SELECT ref FROM b WHERE ref IS NOT NULL)) ORDER BY id;
SELECT id FROM a WHERE val IN (SELECT amount / 10 FROM b WHERE b.ref = a.grp) ORDER BY id;
-- Duplicates on the right never multiply the left rows, whichever join
-- method runs the IN.
SELECT a.id FROM a WHERE a.grp IN (SELECT ref FROM b) ORDER BY a.id;
SET enable_hashjoin = off;
SELECT a.id FROM a WHERE a.grp IN (SELECT ref FROM b) ORDER BY a.id;
SET enable_mergejoin = off;
SELECT a.id FROM a WHERE a.grp IN (SELECT ref FROM b) ORDER BY a.id;
RESET enable_hashjoin;
RESET enable_mergejoin;
SELECT a.id, b.id FROM a, b WHERE a.id = b.id AND a.grp IN (SELECT ref FROM b b2) ORDER BY a.id;
-- Row comparisons.
SELECT id FROM a WHERE (id, grp) IN (SELECT id, ref FROM b) ORDER BY id;
SELECT (1, 2) = (SELECT 1, 2) AS eq, (1, 2) <> (SELECT 1, 3) AS ne;
-- ANY and ALL with other operators.
SELECT id FROM a WHERE val > ALL (SELECT amount / 10 FROM b WHERE amount IS NOT NULL) ORDER BY id;
SELECT id FROM a WHERE val > ALL (SELECT amount / 10 FROM b) ORDER BY id;
SELECT id FROM a WHERE val < ANY (SELECT amount / 10 FROM b) ORDER BY id;
SELECT id FROM a WHERE val <> ALL (SELECT amount / 10 FROM b WHERE amount IS NOT NULL) ORDER BY id;
SELECT id FROM a WHERE val = SOME (SELECT amount / 10 FROM b WHERE ref = 1) ORDER BY id;
SELECT 5 > ALL (SELECT 1 WHERE false) AS all_empty, 5 > ANY (SELECT 1 WHERE false) AS any_empty;
-- Scalar sub-selects.
SELECT (SELECT max(amount) FROM b) AS top;
SELECT id, (SELECT sum(amount) FROM b WHERE b.ref = a.id) AS total FROM a ORDER BY id;
SELECT id FROM a WHERE val = (SELECT min(val) FROM a) ORDER BY id;
SELECT (SELECT id FROM b WHERE false) IS NULL AS empty_is_null;
SELECT (SELECT ref FROM b WHERE ref = 1);
SELECT id, (SELECT amount FROM b WHERE b.ref = a.grp) FROM a ORDER BY id;
SELECT id, (SELECT amount FROM b WHERE b.ref = a.id AND b.id = a.id) AS own FROM a ORDER BY id;
-- ARRAY sub-selects.
SELECT ARRAY(SELECT id FROM b WHERE ref = 1 ORDER BY id) AS ids;
SELECT id, ARRAY(SELECT b.id FROM b WHERE b.ref = a.id ORDER BY b.id) AS refs FROM a ORDER BY id;
-- Correlation over several levels, and the same outer column used twice.
SELECT id FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.ref = a.grp AND EXISTS (SELECT 1 FROM a a2 WHERE a2.id = b.id AND a2.grp = a.grp)) ORDER BY id;
SELECT id, (SELECT count(*) FROM b WHERE b.amount > (SELECT max(a2.val) FROM a a2 WHERE a2.grp = a.grp) * 10) AS n FROM a ORDER BY id;
SELECT id FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.ref = a.id AND b.id >= a.id) ORDER BY id;
-- An outer aggregate inside a sub-select of HAVING.
SELECT grp, sum(val) FROM a GROUP BY grp HAVING sum(val) > (SELECT min(amount) / 3 FROM b) ORDER BY grp;
SELECT grp FROM a GROUP BY grp HAVING EXISTS (SELECT 1 FROM b WHERE b.amount < max(a.val) * 5) ORDER BY grp;
SELECT grp, (SELECT count(*) FROM b WHERE b.amount > max(a.val) * 10) AS over, (SELECT count(*) FROM b WHERE b.amount > min(a.val) * 10) AS over_min FROM a GROUP BY grp ORDER BY grp;
-- Sub-selects in FROM that read an outer level.
SELECT id FROM a WHERE EXISTS (SELECT 1 FROM (SELECT * FROM b WHERE b.ref = a.id) s) ORDER BY id;
-- In a join condition.
SELECT a.id, b.id FROM a JOIN b ON b.ref = a.id AND b.amount = (SELECT max(amount) FROM b b2 WHERE b2.ref = a.id) ORDER BY a.id;
-- UPDATE and DELETE.
CREATE TABLE c (id int, total int);
INSERT INTO c SELECT id, NULL FROM a;
UPDATE c SET total = (SELECT sum(amount) FROM b WHERE b.ref = c.id) WHERE id IN (SELECT ref FROM b);
SELECT id, total FROM c ORDER BY id;
DELETE FROM c WHERE NOT EXISTS (SELECT 1 FROM b WHERE b.ref = c.id);
SELECT id, total FROM c ORDER BY id;
UPDATE c SET total = total + 1 WHERE total > (SELECT sum(amount) / count(amount) FROM b);
SELECT id, total FROM c ORDER BY id;
DELETE FROM c WHERE id = (SELECT min(id) FROM c);
SELECT id, total FROM c ORDER BY id;
UPDATE c SET total = (SELECT amount FROM b);
SELECT id, total FROM c ORDER BY id;
-- Errors from the parser about the shape of a sub-select.
SELECT (SELECT 1, 2);
SELECT 1 IN (SELECT 1, 2);
SELECT (1, 2) IN (SELECT 1);
-- NOT, AND and OR give one result per row wherever they stand: after an
-- IN or = ANY over an empty sub-select, in the target list, as a function
-- argument, in a cast.
SELECT 1 IN (SELECT 1 WHERE false);
SELECT 1 NOT IN (SELECT 1 WHERE false);
SELECT 1 = ANY (SELECT 1 WHERE false);
SELECT 1 <> ALL (SELECT 1 WHERE false);
SELECT id, (id > 1 OR val > 10)::int AS o, NOT (id > 1 AND val IS NULL) AS n,
       int4pl(1, (NOT (id > 3))::int) AS f
  FROM a ORDER BY id;
SELECT id FROM a WHERE (id < 2 OR id > 4) AND NOT (val IS NULL) ORDER BY id;
DROP TABLE c;
DROP TABLE b;
DROP TABLE a;
