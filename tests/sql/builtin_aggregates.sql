-- The built-in sums, averages, extremes, variances and standard deviations:
-- result types, exactness past float precision, nulls and empty inputs.
CREATE TABLE v (i2 int2, i4 int4, i8 int8, n numeric, f8 float8, d date, iv interval);
INSERT INTO v SELECT g, g * 1000, g * 3000000000000000, g / 4.0, g / 2.0,
                     date '2024-02-27' + g, g * interval '90 minutes'
  FROM generate_series(1, 4) g;
INSERT INTO v VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL);
SELECT sum(i2), sum(i4), sum(i8), sum(n), sum(iv) FROM v;
SELECT avg(i2), avg(i4), avg(i8), avg(n), avg(f8), avg(iv) FROM v;
SELECT max(n), min(n), max(d), min(d), max(iv), min(iv) FROM v;
SELECT stddev(f8), stddev(n) FROM v;
-- Sample variance and standard deviation of every numeric type: numeric
-- for the integers and numeric, float8 for the floating-point types.
SELECT variance(i2), variance(i4), variance(i8), variance(n) FROM v;
SELECT variance(f8), variance(f8::float4), stddev(f8::float4) FROM v;
SELECT stddev(i2), stddev(i4), stddev(i8) FROM v;
SELECT stddev(x), variance(x)
  FROM (SELECT 1 AS x UNION ALL SELECT 2 UNION ALL SELECT 3) s;
-- One value: null; equal values: 0.
SELECT variance(i4), stddev(f8) FROM v WHERE i2 = 1;
SELECT variance(i4), stddev(i8), variance(f8) FROM v, generate_series(1, 3) WHERE i2 = 2;
-- int8 sums stay exact beyond 2^53.
SELECT sum(i8) + 1 AS exact FROM v;
-- No rows: sums and averages are null.
SELECT sum(i4), avg(i4), max(d) FROM v WHERE false;
DROP TABLE v;
-- int4 comparisons of columns and constants and int2/int4 sums, over rows
-- whose first and middle values are null (the rows after the first take
-- the executor's direct paths).
CREATE TABLE c (a int4, b int4, s int2);
INSERT INTO c VALUES (NULL, 1, NULL);
INSERT INTO c VALUES (3, 3, 7);
INSERT INTO c VALUES (5, NULL, 2);
INSERT INTO c VALUES (2, 4, NULL);
INSERT INTO c VALUES (-2147483648, 2147483647, -32768);
SELECT (SELECT count(*) FROM c WHERE a = b) AS eq, (SELECT count(*) FROM c WHERE a <> b) AS ne,
       (SELECT count(*) FROM c WHERE a < b) AS lt, (SELECT count(*) FROM c WHERE a <= b) AS le,
       (SELECT count(*) FROM c WHERE a > 2) AS gt, (SELECT count(*) FROM c WHERE 2 >= a) AS ge;
SELECT sum(a), sum(s), sum(b) FROM c WHERE b > 0;
DROP TABLE c;
-- Numeric states whose sums grow by many digits and shrink back (values of
-- both signs, ever larger, then cancelling), in groups hashed or sorted:
-- the averages and variances agree with the same figures from sums.
CREATE TABLE w (g int, x numeric);
INSERT INTO w SELECT i % 3, (CASE WHEN i % 2 = 0 THEN 1 ELSE -1 END) * (10::numeric ^ (i % 23)) * 1.5 + i / 7.0
  FROM generate_series(1, 400) AS s(i);
INSERT INTO w SELECT g, -x FROM w WHERE x > 1000;
SELECT g, count(*), avg(x) = sum(x) / count(*) AS avg_ok,
       variance(x) = (count(*) * sum(x * x) - sum(x) * sum(x)) / (count(*) * (count(*) - 1)) AS var_ok,
       avg((x % 1000)::int8) = sum((x % 1000)::int8) / count(*) AS int8_ok
  FROM w GROUP BY g ORDER BY g;
SELECT g, avg(x), variance(x) FROM w GROUP BY g ORDER BY g;
DROP TABLE w;
