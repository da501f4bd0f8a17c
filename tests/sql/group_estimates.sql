-- Estimates of grouped queries.  Order lines stored under their order's
-- key, seven lines an order: ANALYZE samples the rows of a block together,
-- so the sample holds more lines of one order than a sample of rows picked
-- one by one would, and its distinct count of the key falls well short of
-- the 3000 orders.  The primary key (ok, ln) bounds it from below: 21000
-- rows over 7 line numbers make at least 3000 keys.
CREATE TABLE ord (ok int PRIMARY KEY, cust int);
CREATE TABLE line (ok int, ln int, qty int, pad char(200), PRIMARY KEY (ok, ln));
INSERT INTO ord SELECT i, i % 100 FROM generate_series(1, 3000) AS s(i);
-- Every thousandth order has seven lines of 50 (sum 350), the others
-- lines of 1, 9, ..., 49 (sum 175).
INSERT INTO line SELECT i / 7 + 1, i % 7 + 1,
    CASE WHEN (i / 7 + 1) % 1000 = 0 THEN 50 ELSE i % 7 * 8 + 1 END, 'x'
  FROM generate_series(0, 20999) AS s(i);
-- A small sample (300 rows from 300 of the table's blocks), the same at
-- every run.
ALTER TABLE line ALTER ok SET STATISTICS 1;
ALTER TABLE line ALTER ln SET STATISTICS 1;
ALTER TABLE line ALTER qty SET STATISTICS 1;
ALTER TABLE line ALTER pad SET STATISTICS 1;
SET seed = 0.5;
ANALYZE line;
ANALYZE ord;
EXPLAIN SELECT ok FROM line GROUP BY ok;
-- HAVING over sum() or avg() of a column compared with a constant passes
-- the share of groups the column's statistics give: a group's sum is
-- about normal, seven times the column's mean and variance.  Sums above
-- 300: the three large orders (an estimate of a few); below 250: nearly
-- all; each operand order and avg() alike.
EXPLAIN SELECT ok FROM line GROUP BY ok HAVING sum(qty) > 300;
EXPLAIN SELECT ok FROM line GROUP BY ok HAVING 300 < sum(qty);
EXPLAIN SELECT ok FROM line GROUP BY ok HAVING sum(qty) < 250;
EXPLAIN SELECT ok FROM line GROUP BY ok HAVING avg(qty) >= 40;
-- Conditions the column's statistics cannot price keep every group.
EXPLAIN SELECT ok FROM line GROUP BY ok HAVING count(*) > 6;
EXPLAIN SELECT ok FROM line GROUP BY ok HAVING sum(qty * 2) > 600;
SELECT ok, sum(qty) FROM line GROUP BY ok HAVING 300 < sum(qty) ORDER BY ok;
SELECT count(*) FROM (SELECT ok FROM line GROUP BY ok HAVING avg(qty) >= 40) AS big;
-- The large orders with their lines: the few keys the sub-select passes
-- probe both tables by key instead of reading them whole.
EXPLAIN SELECT ord.ok, ord.cust, sum(line.qty) FROM ord, line
WHERE ord.ok IN (SELECT ok FROM line GROUP BY ok HAVING sum(qty) > 300) AND line.ok = ord.ok
GROUP BY ord.ok, ord.cust ORDER BY ord.ok;
SELECT ord.ok, ord.cust, sum(line.qty) FROM ord, line
WHERE ord.ok IN (SELECT ok FROM line GROUP BY ok HAVING sum(qty) > 300) AND line.ok = ord.ok
GROUP BY ord.ok, ord.cust ORDER BY ord.ok;
DROP TABLE ord;
DROP TABLE line;
