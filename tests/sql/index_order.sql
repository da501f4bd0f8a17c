-- A two-column index whose first column follows the table's physical order
-- and has few rows per value reads the table in order: the later column
-- only reorders entries within the page or two one value occupies.  Such
-- an index feeds a grouping by its first column without a sort.
CREATE TABLE line (k int, n int, q int, pad text, PRIMARY KEY (k, n));
INSERT INTO line SELECT i / 4 + 1, 4 - i % 4, (i * 7919) % 50 + 1, repeat('x', 60)
  FROM generate_series(0, 2999) AS s(i);
-- Small enough for ANALYZE to read every row: the estimates are exact.
ANALYZE line;
-- Grouping by sorted input: by the index, or by a sort of the table; the
-- table counts as larger than the cache, as a big table would.
SET enable_hashagg = off;
SET effective_cache_size = 10;
EXPLAIN SELECT k FROM line GROUP BY k HAVING sum(q) > 120;
SELECT count(*), sum(k) FROM (SELECT k FROM line GROUP BY k HAVING sum(q) > 120) s;
-- The same answer from a sorted table scan.
SET enable_indexscan = off;
EXPLAIN SELECT k FROM line GROUP BY k HAVING sum(q) > 120;
SELECT count(*), sum(k) FROM (SELECT k FROM line GROUP BY k HAVING sum(q) > 120) s;
RESET enable_indexscan;
RESET enable_hashagg;
RESET effective_cache_size;
DROP TABLE line;
