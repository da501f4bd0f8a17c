-- sum, avg, variance and stddev of numeric keep their running values
-- unpacked between rows inside the aggregate node; the same aggregates
-- built on SQL wrappers of the transition functions go through the stored
-- form at every row.  Both must give the same text: digits, display scale,
-- NaN, signs, carries into new leading digits, in plain, sorted, hashed and
-- DISTINCT aggregation and under HAVING.

CREATE FUNCTION add_sql(numeric, numeric) RETURNS numeric
    AS 'select numeric_add($1, $2)' LANGUAGE sql STRICT;
CREATE FUNCTION accum_sql(numeric[], numeric) RETURNS numeric[]
    AS 'select numeric_accum($1, $2)' LANGUAGE sql STRICT;
CREATE AGGREGATE slow_sum (basetype = numeric, sfunc = add_sql, stype = numeric);
CREATE AGGREGATE slow_avg (basetype = numeric, sfunc = accum_sql, stype = numeric[],
                           finalfunc = numeric_avg, initcond = '{0,0,0}');
CREATE AGGREGATE slow_var (basetype = numeric, sfunc = accum_sql, stype = numeric[],
                           finalfunc = numeric_variance, initcond = '{0,0,0}');
CREATE AGGREGATE slow_sd (basetype = numeric, sfunc = accum_sql, stype = numeric[],
                          finalfunc = numeric_stddev, initcond = '{0,0,0}');
CREATE AGGREGATE moments (basetype = numeric, sfunc = numeric_accum, stype = numeric[],
                          initcond = '{0,0,0}');
CREATE AGGREGATE slow_moments (basetype = numeric, sfunc = accum_sql, stype = numeric[],
                               initcond = '{0,0,0}');

-- Groups: g 1 mixed scales and signs; 2 carries (9999.9999 + 0.0001 ...);
-- 3 a NaN among numbers; 4 nulls only; 5 one value; 6 sums that cancel to
-- zero and change sign.
CREATE TABLE nums (g int, x numeric);
INSERT INTO nums SELECT 1, (i * 37 % 1000 - 500) / 7.0 FROM generate_series(1, 300) AS s(i);
INSERT INTO nums SELECT 1, i * 1.25 FROM generate_series(1, 40) AS s(i);
INSERT INTO nums SELECT 2, 9999.9999 FROM generate_series(1, 20) AS s(i);
INSERT INTO nums SELECT 2, 0.0001 FROM generate_series(1, 3) AS s(i);
INSERT INTO nums VALUES (2, 99999999999999999999.99);
INSERT INTO nums VALUES (2, 0.01);
INSERT INTO nums VALUES (3, 1.5);
INSERT INTO nums VALUES (3, 'NaN');
INSERT INTO nums VALUES (3, 2.25);
INSERT INTO nums VALUES (4, NULL);
INSERT INTO nums VALUES (4, NULL);
INSERT INTO nums VALUES (5, -0.000123);
INSERT INTO nums SELECT 6, v FROM (SELECT 5.5 AS v UNION ALL SELECT -5.5 UNION ALL SELECT -0.05
                                   UNION ALL SELECT 0.050) AS t;

CREATE VIEW both_ways AS
SELECT g,
       sum(x)::text AS s, slow_sum(x)::text AS s_ref,
       avg(x)::text AS a, slow_avg(x)::text AS a_ref,
       variance(x)::text AS v, slow_var(x)::text AS v_ref,
       stddev(x)::text AS d, slow_sd(x)::text AS d_ref,
       array_to_string(moments(x), ',') AS m,
       array_to_string(slow_moments(x), ',') AS m_ref
  FROM nums GROUP BY g;

-- Every group agrees, sorted and hashed (no row: no difference).
SET enable_hashagg = off;
SELECT * FROM both_ways
 WHERE s IS DISTINCT FROM s_ref OR a IS DISTINCT FROM a_ref OR v IS DISTINCT FROM v_ref
    OR d IS DISTINCT FROM d_ref OR m IS DISTINCT FROM m_ref;
SET enable_hashagg = on;
SELECT * FROM both_ways
 WHERE s IS DISTINCT FROM s_ref OR a IS DISTINCT FROM a_ref OR v IS DISTINCT FROM v_ref
    OR d IS DISTINCT FROM d_ref OR m IS DISTINCT FROM m_ref;
SELECT g, s, a, m FROM both_ways ORDER BY g;

-- Plain aggregation, DISTINCT and HAVING.
SELECT sum(x), avg(x), array_to_string(moments(x), ',') AS m FROM nums WHERE g <> 3;
SELECT sum(DISTINCT x) = slow_sum(DISTINCT x) AS same_sum,
       avg(DISTINCT x) = slow_avg(DISTINCT x) AS same_avg FROM nums WHERE g <> 3;
SELECT g, sum(x) FROM nums GROUP BY g HAVING sum(x) > 1000 ORDER BY g;
-- No rows: null sums and averages, the initial state.
SELECT sum(x), avg(x), array_to_string(moments(x), ',') AS m FROM nums WHERE g = 99;

-- An initial state whose N is not a whole number of zero or more is
-- stepped by the function itself, to the same text.
CREATE AGGREGATE moments_from_neg (basetype = numeric, sfunc = numeric_accum,
                                   stype = numeric[], initcond = '{-2,0,0}');
CREATE AGGREGATE slow_moments_from_neg (basetype = numeric, sfunc = accum_sql,
                                        stype = numeric[], initcond = '{-2,0,0}');
CREATE AGGREGATE moments_from_half (basetype = numeric, sfunc = numeric_accum,
                                    stype = numeric[], initcond = '{1.5,0,0}');
CREATE AGGREGATE slow_moments_from_half (basetype = numeric, sfunc = accum_sql,
                                         stype = numeric[], initcond = '{1.5,0,0}');
SELECT g, array_to_string(moments_from_neg(x), ',') AS from_neg,
       array_to_string(moments_from_half(x), ',') AS from_half,
       array_to_string(moments_from_neg(x), ',') = array_to_string(slow_moments_from_neg(x), ',')
           AND array_to_string(moments_from_half(x), ',') =
               array_to_string(slow_moments_from_half(x), ',') AS same
  FROM nums WHERE g IN (2, 5, 6) GROUP BY g ORDER BY g;

-- A cursor rescanned reads the same values again.
BEGIN;
DECLARE c SCROLL CURSOR FOR SELECT g, sum(x), avg(x) FROM nums WHERE g IN (1, 2) GROUP BY g;
FETCH ALL FROM c;
FETCH ABSOLUTE 0 FROM c;
FETCH ALL FROM c;
COMMIT;
