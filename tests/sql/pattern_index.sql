-- A pattern with a fixed prefix drives a B-tree scan over the range of
-- strings that begin with it (the cluster's collation is C); the pattern
-- itself still filters the rows the range finds.
CREATE TABLE words (w text, v varchar(20), n name, c char(8), b bytea);
INSERT INTO words VALUES ('apple', 'apple', 'apple', 'apple', 'apple');
INSERT INTO words VALUES ('apricot', 'apricot', 'apricot', 'apricot', 'apricot');
INSERT INTO words VALUES ('banana', 'banana', 'banana', 'banana', 'banana');
INSERT INTO words VALUES ('ap', 'ap', 'ap', 'ap', 'ap');
INSERT INTO words VALUES ('a%b', 'a%b', 'a%b', 'a%b', 'a%b');
INSERT INTO words VALUES ('Apple', 'Apple', 'Apple', 'Apple', 'Apple');
INSERT INTO words VALUES (NULL, NULL, NULL, NULL, NULL);
CREATE INDEX words_w ON words (w);
CREATE INDEX words_v ON words (v);
CREATE INDEX words_n ON words (n);
CREATE INDEX words_c ON words (c);
CREATE INDEX words_b ON words (b);
SET enable_seqscan = off;
SET enable_bitmapscan = off;
-- A partial prefix becomes >= and <; an exact pattern becomes =.
EXPLAIN SELECT w FROM words WHERE w LIKE 'ap%';
EXPLAIN SELECT w FROM words WHERE w LIKE 'apple';
EXPLAIN SELECT w FROM words WHERE w ~ '^apr';
EXPLAIN SELECT n FROM words WHERE n LIKE 'ap%';
EXPLAIN SELECT b FROM words WHERE b LIKE 'ap%';
-- No fixed prefix: no index condition.
EXPLAIN SELECT w FROM words WHERE w LIKE '%an%';
-- The rows, through each type's index.
SELECT w FROM words WHERE w LIKE 'ap%' ORDER BY 1;
SELECT w FROM words WHERE w LIKE 'appl_' ORDER BY 1;
SELECT w FROM words WHERE w LIKE 'apple' ORDER BY 1;
SELECT w FROM words WHERE w LIKE 'a\\%%' ORDER BY 1;
SELECT w FROM words WHERE w ~ '^apr' ORDER BY 1;
SELECT w FROM words WHERE w ILIKE 'ap%' ORDER BY 1;
SELECT v FROM words WHERE v LIKE 'ap%' ORDER BY 1;
SELECT n FROM words WHERE n LIKE 'ap%' ORDER BY 1;
SELECT n FROM words WHERE n ~ '^ban' ORDER BY 1;
SELECT c FROM words WHERE c LIKE 'ban%' ORDER BY 1;
SELECT b FROM words WHERE b LIKE 'apr%' ORDER BY 1;
-- NOT LIKE is no range.
SELECT w FROM words WHERE w NOT LIKE 'a%' ORDER BY 1;
RESET enable_seqscan;
RESET enable_bitmapscan;
DROP TABLE words;

-- The byte-order classes order strings by their bytes whatever the
-- collation, so an index in one of them takes a fixed prefix in any
-- cluster; its conditions are the pattern operators.
SELECT 'B' ~<~ 'a' AS text_lt, 'ab'::name ~>=~ 'ab'::name AS name_ge,
       'ab '::char(3) ~=~ 'ab '::char(3) AS bpchar_eq, 'ab'::char(3) ~<>~ 'ac'::char(3) AS bpchar_ne;
SELECT opcname, opcintype::regtype, opcdefault FROM zq_opclass
 WHERE oid IN (2095, 2096, 2097, 2098) ORDER BY oid;
CREATE TABLE pwords (w text, v varchar(20), c char(8), n name);
INSERT INTO pwords SELECT 'w' || g, 'v' || g, 'c' || g, 'n' || g FROM generate_series(1, 300) g;
CREATE INDEX pwords_w ON pwords (w text_pattern_ops);
CREATE INDEX pwords_v ON pwords (v varchar_pattern_ops);
CREATE INDEX pwords_c ON pwords (c bpchar_pattern_ops);
CREATE INDEX pwords_n ON pwords (n name_pattern_ops);
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN SELECT w FROM pwords WHERE w LIKE 'w12%';
EXPLAIN SELECT v FROM pwords WHERE v LIKE 'v12%';
EXPLAIN SELECT c FROM pwords WHERE c ~ '^c12';
EXPLAIN SELECT n FROM pwords WHERE n LIKE 'n12%';
EXPLAIN SELECT w FROM pwords WHERE w LIKE 'w12';
SELECT w FROM pwords WHERE w LIKE 'w12%' ORDER BY 1;
SELECT v FROM pwords WHERE v LIKE 'v29_' ORDER BY 1;
SELECT c FROM pwords WHERE c ~ '^c29' ORDER BY 1;
SELECT n FROM pwords WHERE n LIKE 'n3%' ORDER BY 1;
SELECT w FROM pwords WHERE w LIKE 'w12' ORDER BY 1;
-- An ordinary comparison cannot use a byte-order index.
EXPLAIN SELECT w FROM pwords WHERE w < 'w2';
RESET enable_seqscan;
RESET enable_bitmapscan;
DROP TABLE pwords;

-- Row estimates of the pattern operators on an analysed table: a pattern
-- with no fixed prefix is estimated from its fixed characters, an exact
-- one like equality, a negated one as the rest; a join by LIKE gets the
-- default match estimate.
CREATE TABLE pest (t text, n name);
INSERT INTO pest SELECT 'x' || g, 'x' || g FROM generate_series(1, 10000) g;
ANALYZE pest;
EXPLAIN SELECT * FROM pest WHERE t LIKE '%abc';
EXPLAIN SELECT * FROM pest WHERE t LIKE 'x5';
EXPLAIN SELECT * FROM pest WHERE t = 'x5';
EXPLAIN SELECT * FROM pest WHERE t NOT LIKE '%abc';
EXPLAIN SELECT * FROM pest WHERE t ILIKE '%abc';
EXPLAIN SELECT * FROM pest WHERE t NOT ILIKE '%abc';
EXPLAIN SELECT * FROM pest WHERE t ~ 'abc';
EXPLAIN SELECT * FROM pest WHERE t !~ 'abc';
EXPLAIN SELECT * FROM pest WHERE t ~* 'abc';
EXPLAIN SELECT * FROM pest WHERE t !~* 'abc';
EXPLAIN SELECT * FROM pest WHERE n LIKE '%abc';
EXPLAIN SELECT * FROM pest a JOIN pest b ON a.t LIKE b.t;
DROP TABLE pest;
