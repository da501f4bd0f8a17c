-- Array expressions: constructors, subscripts and slices, assignment, and
-- op ANY/ALL (array), with their null rules.
SELECT ARRAY[1, 2, 3] AS flat, ARRAY[ARRAY[1, 2], ARRAY[3, 4]] AS nested,
       ARRAY[1, NULL] AS with_null;
SELECT ARRAY[ARRAY[1, 2], ARRAY[3]];
CREATE TABLE arr (id int, a int[], t text[]);
INSERT INTO arr VALUES (1, '{10,20,30}', '{x,y}');
INSERT INTO arr VALUES (2, NULL, '{}');
SELECT id, a[2], a[5], a[2:3], t[1] FROM arr ORDER BY id;
SELECT a[NULL::int] FROM arr WHERE id = 1;
UPDATE arr SET a[2] = 99 WHERE id = 1;
UPDATE arr SET a[1] = 7 WHERE id = 2;
UPDATE arr SET a[1] = NULL WHERE id = 1;
SELECT id, a FROM arr ORDER BY id;
-- ANY and ALL.
SELECT 20 = ANY (a) AS any_eq, 7 < ALL (a) AS all_gt, 5 = ANY ('{}'::int[]) AS empty_any,
       5 = ALL ('{}'::int[]) AS empty_all
  FROM arr WHERE id = 1;
SELECT NULL::int = ANY ('{1}'::int[]) AS null_scalar, 1 = ANY (NULL::int[]) AS null_array,
       NULL::int = ANY ('{}'::int[]) AS null_scalar_empty;
SELECT id FROM arr WHERE 99 = ANY (a) ORDER BY id;
DROP TABLE arr;
-- An ARRAY constructor of constants is built once, when the query is
-- planned; one with a column stays a constructor.
CREATE TABLE arr_fold (a int);
EXPLAIN SELECT a FROM arr_fold WHERE a = ANY (ARRAY[1, 2 + 1]) AND a <> ALL (ARRAY[a, 5]);
SELECT ARRAY[ARRAY[1, 2], ARRAY[3, 4]] AS m;
SELECT ARRAY[ARRAY[1, 2], ARRAY[3]];
DROP TABLE arr_fold;
