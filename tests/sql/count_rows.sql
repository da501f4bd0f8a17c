-- count(*) over a whole table: the rows after the first are counted a
-- page at a time, so the counts must still see exactly the rows a
-- row-by-row read sees: none of an empty table, one of a single row, the
-- rows of many pages less those deleted by a committed transaction or by
-- this one, the new versions of updated rows once; and the row-by-row read
-- must remain wherever something reads the rows themselves.

CREATE TABLE none_here (a int);
CREATE TABLE one_row (a int);
INSERT INTO one_row VALUES (7);
SELECT count(*) FROM none_here;
SELECT count(*) FROM one_row;

-- 2000 rows of about 60 bytes: many pages.
CREATE TABLE pages (id int, pad text);
INSERT INTO pages SELECT i, repeat('x', 40) FROM generate_series(1, 2000) AS s(i);
DELETE FROM pages WHERE id % 3 = 0;
UPDATE pages SET pad = 'moved' WHERE id % 100 = 1;
SELECT count(*), count(1), count(*) + 1 AS plus_one FROM pages;
SELECT count(*) FROM pages WHERE true;

-- This transaction's own deletes and inserts count as it sees them; a
-- row-by-row count agrees (count(id) reads every row).
BEGIN;
DELETE FROM pages WHERE id <= 500;
INSERT INTO pages VALUES (5000, 'late');
SELECT count(*), count(id) FROM pages;
ROLLBACK;
SELECT count(*) FROM pages;

-- A count of a column counts the rows where it is not null, alone or
-- beside count(*): such a count reads the rows.
CREATE TABLE some_nulls (a int);
INSERT INTO some_nulls VALUES (1);
INSERT INTO some_nulls VALUES (NULL);
INSERT INTO some_nulls VALUES (3);
INSERT INTO some_nulls VALUES (NULL);
SELECT count(a) FROM some_nulls;
SELECT count(*), count(a) FROM some_nulls;

-- Counts beside other aggregates, of a null constant, and an aggregate
-- over rows of its own all read row by row; HAVING still applies.
SELECT count(*), sum(id) FROM pages;
SELECT count(NULL::int), count(*) FROM pages;
CREATE FUNCTION bump(int) RETURNS int AS 'select $1 + 1' LANGUAGE sql;
CREATE AGGREGATE rows_seen (basetype = 'any', sfunc = bump, stype = int, initcond = '0');
SELECT rows_seen(*), count(*) FROM pages;
SELECT count(*) FROM pages HAVING count(*) > 5000;

-- A count rescanned for every outer row starts over each time.
SELECT o.a, (SELECT count(*) + o.a FROM pages) AS c
  FROM (SELECT 1 AS a UNION ALL SELECT 2) AS o ORDER BY o.a;

-- A cursor read backward after forward.
BEGIN;
DECLARE c SCROLL CURSOR FOR SELECT count(*) FROM pages;
FETCH NEXT FROM c;
FETCH PRIOR FROM c;
FETCH PRIOR FROM c;
COMMIT;
