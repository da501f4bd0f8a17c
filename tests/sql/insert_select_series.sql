-- INSERT ... SELECT from a function in FROM: series of each kind, with a
-- filter and a projection or with neither, store the rows the function
-- gives; an empty or null-bounded series stores none; an error stores
-- none; a function that reads the target table sees it as it was before
-- the statement, for every one of its rows.
CREATE TABLE one (n int);
CREATE TABLE two (n int, m int);
CREATE TABLE big (n int8);

-- No filter and no projection: the rows go in as the scan gives them.
INSERT INTO one SELECT * FROM generate_series(1, 5000);
SELECT count(*), sum(n), min(n), max(n) FROM one;
-- A step, descending, a filter and a projection.
INSERT INTO two SELECT i, i % 7 FROM generate_series(100, 1, -3) AS s(i) WHERE i % 2 = 0;
SELECT count(*), sum(n), sum(m), min(n), max(n) FROM two;
-- Near the end of the type the series stops instead of wrapping around.
INSERT INTO big SELECT * FROM generate_series(9223372036854775805::int8, 9223372036854775807::int8);
INSERT INTO one SELECT i FROM generate_series(2147483640, 2147483647, 5) AS s(i);
SELECT n FROM big ORDER BY n;
SELECT n FROM one WHERE n > 5000 ORDER BY n;
-- No rows: an empty range, a null bound.
INSERT INTO one SELECT * FROM generate_series(5, 1);
INSERT INTO one SELECT * FROM generate_series(1, NULL);
INSERT INTO big SELECT * FROM generate_series(NULL::int8, 3, 1);
-- A zero step is an error.
INSERT INTO one SELECT * FROM generate_series(1, 10, 0);
SELECT count(*) FROM one;
SELECT count(*) FROM big;
-- A set-returning function in the target list projects each row of the
-- series several times.
INSERT INTO two SELECT -i, generate_series(1, i) FROM generate_series(1, 4) AS s(i);
SELECT n, m FROM two WHERE n < 0 ORDER BY n DESC, m;
-- A limit stops the series early.
INSERT INTO two SELECT i, 0 FROM generate_series(1, 1000) AS s(i) LIMIT 3;
SELECT count(*), sum(n) FROM two WHERE m = 0 AND n <= 3;

-- Functions reading the table the statement fills count it as it was.
CREATE FUNCTION counts_of_big() RETURNS SETOF int8
    AS 'SELECT count(*) FROM big UNION ALL SELECT count(*) FROM big UNION ALL SELECT count(*) FROM big'
    LANGUAGE sql;
CREATE FUNCTION counts_of_big_immutable() RETURNS SETOF int8
    AS 'SELECT count(*) FROM big UNION ALL SELECT count(*) FROM big UNION ALL SELECT count(*) FROM big'
    LANGUAGE sql IMMUTABLE;
INSERT INTO big SELECT * FROM counts_of_big();
SELECT n FROM big WHERE n < 100 ORDER BY n;
INSERT INTO big SELECT * FROM counts_of_big_immutable();
SELECT n FROM big WHERE n < 100 ORDER BY n;
-- The same rows through SELECT, which is not a change.
SELECT * FROM counts_of_big();

DROP FUNCTION counts_of_big();
DROP FUNCTION counts_of_big_immutable();
DROP TABLE one;
DROP TABLE two;
DROP TABLE big;
