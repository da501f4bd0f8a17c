-- min and max over indexed columns give the aggregates' own answers:
-- NULLs are ignored, an empty or all-NULL input gives NULL, conditions
-- and HAVING apply, and queries outside the index's reach still work.
CREATE TABLE m (k int, x int, t text);
CREATE INDEX m_x ON m (x);
CREATE INDEX m_k_x ON m (k, x);
CREATE INDEX m_t ON m (t);
-- Empty table.
SELECT min(x), max(x) FROM m;
SELECT max(t) FROM m;
-- Only NULLs.
INSERT INTO m VALUES (1, NULL, NULL);
INSERT INTO m VALUES (2, NULL, NULL);
SELECT min(x), max(x), min(t) FROM m;
-- NULLs mixed with values: they are neither the least nor the greatest.
INSERT INTO m VALUES (1, 10, 'kiwi');
INSERT INTO m VALUES (1, 30, 'apple');
INSERT INTO m VALUES (2, 20, 'pear');
INSERT INTO m VALUES (2, -5, 'fig');
INSERT INTO m VALUES (3, 7, NULL);
SELECT min(x), max(x) FROM m;
SELECT min(t), max(t) FROM m;
-- The same aggregate twice, arithmetic over the results, HAVING.
SELECT max(x), max(x) + 1, min(x) * 2 FROM m;
SELECT max(x) FROM m HAVING max(x) > 25;
SELECT max(x) FROM m HAVING max(x) > 100;
-- Conditions: on a leading index column, on the column itself, on others,
-- and conditions that select nothing.
SELECT min(x), max(x) FROM m WHERE k = 2;
SELECT min(x), max(x) FROM m WHERE k > 1;
SELECT max(x) FROM m WHERE x < 20;
SELECT min(x) FROM m WHERE t = 'pear';
SELECT max(x) FROM m WHERE k = 9;
SELECT max(x) FROM m WHERE 1 = 2;
SELECT max(x) FROM m WHERE 1 = 1;
-- Aggregates left to the ordinary plan: count(*), other aggregates,
-- GROUP BY, expressions of the column, joins, DISTINCT.
SELECT min(x), count(*) FROM m;
SELECT max(x), sum(x) FROM m;
SELECT k, min(x), max(x) FROM m GROUP BY k ORDER BY k;
SELECT max(x + 1), min(-x) FROM m;
SELECT max(a.x) FROM m a, m b WHERE a.k = b.k AND b.x = 30;
SELECT max(DISTINCT x) FROM m;
-- Inheritance: the children's values count.
CREATE TABLE mc () INHERITS (m);
INSERT INTO mc VALUES (5, 99, 'zucchini');
SELECT max(x), max(t) FROM m;
SELECT max(x) FROM ONLY m;
-- A larger table, where reading one index entry is clearly cheaper.
CREATE TABLE big (v int);
CREATE INDEX big_v ON big (v);
INSERT INTO big SELECT g FROM generate_series(1, 2000) AS g;
INSERT INTO big VALUES (NULL);
ANALYZE big;
SELECT min(v), max(v) FROM big;
SELECT max(v) FROM big WHERE v < 1000;
DELETE FROM big WHERE v > 10;
SELECT min(v), max(v) FROM big;
