-- Built-in functions by their SQL names: abs of every numeric type with
-- its overflow rules, the SQL-language built-ins (two-argument lpad and
-- rpad), and currtid/currtid2, which find the latest version of a row.
\set VERBOSITY verbose
SELECT abs(-5) AS i4, abs(-5::int2) AS i2, abs(-5::int8) AS i8,
       abs(-1.5::float4) AS f4, abs(-1.5::float8) AS f8, abs(-1.5) AS n;
SELECT abs(-32767::int2), abs(-9223372036854775807::int8), abs(float8 '-0');
SELECT abs(-2147483648);
SELECT abs((-32768)::int2);
SELECT abs(float4 '-Infinity');
SELECT abs(float8 '-Infinity');
SELECT float8abs('-Infinity');

-- Every built-in SQL-language function's body is valid SQL: the validator
-- runs on each (an error stops the statement) and lets all of them pass.
SELECT count(*) > 10 AS some FROM zq_proc WHERE prolang = 14 AND oid < 16384;
SELECT proname FROM zq_proc
 WHERE prolang = 14 AND oid < 16384 AND fmgr_sql_validator(oid) IS NULL;
SELECT lpad('ab', 4) || '|' AS l, rpad('ab', 4) || '|' AS r, lpad('abcdef', 3) AS cut;

-- currtid: relation 0 gives the row this session inserted last; a table
-- follows the row's update chain; a view answers for the table its ctid
-- column comes from.
CREATE TABLE ct (a int);
INSERT INTO ct VALUES (1);
INSERT INTO ct VALUES (2);
SELECT currtid(0, '(0,0)') AS last_inserted;
UPDATE ct SET a = 10 WHERE a = 1;
UPDATE ct SET a = 11 WHERE a = 10;
SELECT currtid('ct'::regclass, '(0,1)') AS by_oid, currtid2('ct', '(0,1)') AS by_name,
       currtid2('public.ct', '(0,2)') AS unchanged;
CREATE VIEW ctv AS SELECT ctid, a FROM ct;
CREATE VIEW ctv_none AS SELECT a FROM ct;
CREATE VIEW ctv_int AS SELECT a AS ctid FROM ct;
CREATE VIEW ctv_const AS SELECT tid '(0,1)' AS ctid, a FROM ct;
SELECT currtid2('ctv', '(0,1)') AS through_view;
SELECT currtid2('ctv_none', '(0,1)');
SELECT currtid2('ctv_int', '(0,1)');
SELECT currtid2('ctv_const', '(0,1)');
SELECT currtid2('nosuch', '(0,1)');
-- Reading about a table's rows takes SELECT on it.
CREATE ROLE bf_user;
SET SESSION AUTHORIZATION bf_user;
SELECT currtid2('ct', '(0,1)');
RESET SESSION AUTHORIZATION;
DROP VIEW ctv, ctv_none, ctv_int, ctv_const;
DROP TABLE ct;
DROP ROLE bf_user;
-- int4 +, -, *, / and % over rows (the rows after the first take the
-- executor's direct path): nulls in either argument, nested arithmetic,
-- the remainder by -1, and errors raised by a later row.
CREATE TABLE arith (id int4, a int4, b int4);
INSERT INTO arith VALUES (1, 7, 2);
INSERT INTO arith VALUES (2, NULL, 3);
INSERT INTO arith VALUES (3, -7, NULL);
INSERT INTO arith VALUES (4, -7, 2);
INSERT INTO arith VALUES (5, -2147483648, -1);
INSERT INTO arith VALUES (6, 2147483647, 1);
INSERT INTO arith VALUES (7, 5, 0);
SELECT id, a + b AS pl, a - b AS mi, a * b AS mul, a / b AS div, a % b AS mod,
       (a * 3 + b) % 5 AS nested FROM arith WHERE id <= 4 ORDER BY id;
SELECT id, a % b AS mod FROM arith WHERE id IN (1, 5) ORDER BY id;
SELECT a + b FROM arith WHERE id IN (1, 6) ORDER BY id;
SELECT a - 1 FROM arith WHERE id IN (1, 5) ORDER BY id;
SELECT a * b FROM arith WHERE id IN (1, 5) ORDER BY id;
SELECT a / b FROM arith WHERE id IN (1, 5) ORDER BY id;
SELECT a / b FROM arith WHERE id IN (1, 7) ORDER BY id;
SELECT a % (b + 1) FROM arith WHERE id IN (1, 5) ORDER BY id;
DROP TABLE arith;
