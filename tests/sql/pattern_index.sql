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
