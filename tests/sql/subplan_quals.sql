-- A condition on one relation that runs a correlated sub-select per row is
-- checked after the joins when they are estimated to pass fewer rows than
-- the relation alone (so the sub-select runs for those rows only), and at
-- the relation's scan otherwise.  The answers are the same either way.
CREATE TABLE supp (sk int, region int);
CREATE TABLE ord (ok int, status char(1));
CREATE TABLE item (ok int, sk int, late bool);
INSERT INTO supp SELECT i, i % 25 FROM generate_series(1, 100) AS s(i);
INSERT INTO ord SELECT i, CASE WHEN i % 2 = 0 THEN 'F' ELSE 'O' END FROM generate_series(1, 500) AS s(i);
-- Six items per order, from six suppliers; about half the orders have a
-- late item.
INSERT INTO item SELECT i % 500 + 1, (i * 7 + i / 500) % 100 + 1, i % 7 = 0 AND i < 1500
  FROM generate_series(1, 3000) AS s(i);
-- Small enough for ANALYZE to read every row: the estimates are exact.
ANALYZE supp;
ANALYZE ord;
ANALYZE item;
-- Four suppliers of 100 keep few items: both sub-selects are the join's
-- filter, not item's.
EXPLAIN SELECT count(*) FROM supp, item i1, ord
WHERE supp.sk = i1.sk AND ord.ok = i1.ok AND ord.status = 'F' AND supp.region = 3
  AND EXISTS (SELECT 1 FROM item i2 WHERE i2.ok = i1.ok AND i2.sk <> i1.sk)
  AND NOT EXISTS (SELECT 1 FROM item i3 WHERE i3.ok = i1.ok AND i3.sk <> i1.sk AND i3.late);
SELECT count(*), sum(i1.ok) FROM supp, item i1, ord
WHERE supp.sk = i1.sk AND ord.ok = i1.ok AND ord.status = 'F' AND supp.region = 3
  AND EXISTS (SELECT 1 FROM item i2 WHERE i2.ok = i1.ok AND i2.sk <> i1.sk)
  AND NOT EXISTS (SELECT 1 FROM item i3 WHERE i3.ok = i1.ok AND i3.sk <> i1.sk AND i3.late);
-- The same rows through an outer join (its WHERE condition drops what it
-- would null-extend): with an outer join in the query nothing is moved.
SELECT count(*), sum(i1.ok) FROM supp JOIN item i1 ON supp.sk = i1.sk LEFT JOIN ord ON ord.ok = i1.ok
WHERE ord.status = 'F' AND supp.region = 3
  AND EXISTS (SELECT 1 FROM item i2 WHERE i2.ok = i1.ok AND i2.sk <> i1.sk)
  AND NOT EXISTS (SELECT 1 FROM item i3 WHERE i3.ok = i1.ok AND i3.sk <> i1.sk AND i3.late);
-- Each order joins six items: the join passes more rows than ord alone,
-- so the sub-select stays ord's filter.
EXPLAIN SELECT count(*) FROM ord, item
WHERE ord.ok = item.ok AND EXISTS (SELECT 1 FROM item i2 WHERE i2.ok = ord.ok AND i2.late);
SELECT count(*) FROM ord, item
WHERE ord.ok = item.ok AND EXISTS (SELECT 1 FROM item i2 WHERE i2.ok = ord.ok AND i2.late);
-- With an IN sub-select joined in, nothing is moved either.
SELECT count(*) FROM supp, item
WHERE supp.sk = item.sk AND supp.region = 3
  AND item.ok IN (SELECT ok FROM ord WHERE status = 'F')
  AND EXISTS (SELECT 1 FROM item i2 WHERE i2.ok = item.ok AND i2.sk < item.sk);
DROP TABLE supp;
DROP TABLE ord;
DROP TABLE item;
