-- SELECT INTO makes a table of the query's columns and rows.
CREATE TABLE s (a int, b text);
INSERT INTO s SELECT g, repeat('z', g * 1000) FROM generate_series(1, 5) g;
SELECT a, b INTO n FROM s WHERE a > 2;
SELECT a, length(b) FROM n ORDER BY a;
-- Long values went out of line: the new table got its TOAST table.
SELECT reltoastrelid <> 0 AS has_toast FROM zq_class WHERE relname = 'n';
SELECT a * 10 AS tens INTO TEMP t2 FROM s;
SELECT tens FROM t2 ORDER BY tens;
-- An existing name is refused, and nothing is left of the attempt.
SELECT a INTO n FROM s;
BEGIN;
SELECT a INTO gone FROM s;
ROLLBACK;
SELECT count(*) FROM zq_class WHERE relname = 'gone';
-- EXPLAIN plans it without making the table.
EXPLAIN SELECT a INTO never FROM s;
SELECT count(*) FROM zq_class WHERE relname = 'never';
DROP TABLE n;
DROP TABLE s;
