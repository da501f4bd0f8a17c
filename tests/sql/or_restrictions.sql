-- A join condition that is an OR of AND groups, each restricting the same
-- relations, also restricts each relation alone: the OR of what every arm
-- asks of it filters that relation's scan, and the whole OR stays the
-- join's filter.  Answers are unchanged; the join's row estimate counts
-- the derived filters once.
CREATE TABLE part (k int, brand text, size int);
CREATE TABLE item (k int, qty int, mode text);
INSERT INTO part SELECT i, 'b' || (i % 25), i % 50 FROM generate_series(1, 500) AS s(i);
INSERT INTO item SELECT i % 500 + 1, (i / 37) % 50, CASE WHEN (i / 11) % 7 = 0 THEN 'AIR' ELSE 'SHIP' END
  FROM generate_series(1, 2900) AS s(i);
-- Small enough for ANALYZE to read every row: the estimates are exact.
ANALYZE part;
ANALYZE item;
-- Both relations get a filter of their own.
EXPLAIN SELECT count(*) FROM item, part
WHERE (part.k = item.k AND part.brand = 'b1' AND item.qty < 5 AND item.mode = 'AIR')
   OR (part.k = item.k AND part.brand = 'b2' AND part.size < 10 AND item.qty > 45);
SELECT count(*), sum(item.qty) FROM item, part
WHERE (part.k = item.k AND part.brand = 'b1' AND item.qty < 5 AND item.mode = 'AIR')
   OR (part.k = item.k AND part.brand = 'b2' AND part.size < 10 AND item.qty > 45);
-- The same condition written so that no OR reaches the planner.
SELECT count(*), sum(item.qty) FROM item JOIN part ON part.k = item.k
WHERE CASE WHEN part.brand = 'b1' THEN item.qty < 5 AND item.mode = 'AIR'
           WHEN part.brand = 'b2' THEN part.size < 10 AND item.qty > 45
           ELSE false END;
-- An arm that asks nothing of item: only part is filtered.
EXPLAIN SELECT count(*) FROM item, part
WHERE (part.k = item.k AND part.brand = 'b1' AND item.qty < 5)
   OR (part.k = item.k AND part.brand = 'b2');
SELECT count(*) FROM item, part
WHERE (part.k = item.k AND part.brand = 'b1' AND item.qty < 5)
   OR (part.k = item.k AND part.brand = 'b2');
-- Arms whose conditions mix both relations leave nothing to derive.
SELECT count(*) FROM item, part
WHERE (part.k = item.k AND part.size = item.qty) OR (part.k = item.k AND part.size + 1 = item.qty);
-- Nulls: an arm that is null for a row lets it through no more than false.
INSERT INTO part VALUES (501, NULL, 1);
INSERT INTO item VALUES (501, 1, NULL);
SELECT count(*) FROM item, part
WHERE (part.k = item.k AND part.brand IS NULL AND item.mode = 'AIR')
   OR (part.k = item.k AND part.size = 1 AND item.mode IS NULL);
-- An OR in an outer join's condition restricts nothing before the join:
-- every row of the preserved side still comes out.
SELECT count(*), count(part.k) FROM item LEFT JOIN part
  ON (part.k = item.k AND part.brand = 'b1' AND item.qty = 3)
  OR (part.k = item.k AND part.brand = 'b2' AND item.qty = 4);
DROP TABLE part;
DROP TABLE item;
