-- The built-in sums, averages and extremes: result types, exactness past
-- float precision, nulls and empty inputs.
CREATE TABLE v (i2 int2, i4 int4, i8 int8, n numeric, f8 float8, d date, iv interval);
INSERT INTO v SELECT g, g * 1000, g * 3000000000000000, g / 4.0, g / 2.0,
                     date '2024-02-27' + g, g * interval '90 minutes'
  FROM generate_series(1, 4) g;
INSERT INTO v VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL);
SELECT sum(i2), sum(i4), sum(i8), sum(n), sum(iv) FROM v;
SELECT avg(i2), avg(i4), avg(i8), avg(n), avg(f8), avg(iv) FROM v;
SELECT max(n), min(n), max(d), min(d), max(iv), min(iv) FROM v;
SELECT stddev(f8), stddev(n) FROM v;
-- int8 sums stay exact beyond 2^53.
SELECT sum(i8) + 1 AS exact FROM v;
-- No rows: sums and averages are null.
SELECT sum(i4), avg(i4), max(d) FROM v WHERE false;
DROP TABLE v;
