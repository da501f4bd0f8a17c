-- GiST and R-tree indexes on boxes, polygons and circles answer every
-- operator of their classes exactly as a sequential scan does.  The values
-- come from a seeded generator: ordinary coordinates, coordinates less than
-- the geometric tolerance (1e-6) apart, zero widths and heights, huge
-- values, Infinity, -Infinity and NaN, negative radii.  Answers are
-- compared after the build, and after inserts, deletes and VACUUM.
--
-- The GiST table and the R-tree table are both children of shapes, so one
-- query on shapes scans each through its own index; the R-tree rows carry
-- the negated ids.  An answer is the sorted array of the ids a query
-- returns; the answers of forced index, bitmap and sequential scans must
-- be equal, so only mismatches are printed.
SELECT setseed(0.3141) IS NOT NULL AS seeded;

-- A coordinate: the first argument picks the kind, the second the value
-- (1e308 makes the sums of a circle's box overflow).
CREATE FUNCTION coord(float8, float8) RETURNS float8 AS '
  select case when $1 < 0.03 then ''NaN''::float8
              when $1 < 0.06 then ''Infinity''::float8
              when $1 < 0.09 then ''-Infinity''::float8
              when $1 < 0.11 then 1e300::float8
              when $1 < 0.13 then -1e300::float8
              when $1 < 0.14 then 1e308::float8
              else floor($2 * 40) + (floor($2 * 4000)::int % 4) * 4e-7 end'
  LANGUAGE sql IMMUTABLE STRICT;
CREATE TABLE src (id int, x1 float8, y1 float8, x2 float8, y2 float8, x3 float8, y3 float8,
                  r float8);
INSERT INTO src SELECT g, coord(random(), random()), coord(random(), random()),
                       coord(random(), random()), coord(random(), random()),
                       coord(random(), random()), coord(random(), random()),
                       CASE WHEN random() < 0.05 THEN -floor(random() * 5)
                            ELSE coord(random(), random()) END
  FROM generate_series(1, 2016) g;
-- Zero widths and heights.
UPDATE src SET x2 = x1 WHERE id % 7 = 0;
UPDATE src SET y2 = y1, y3 = y1 WHERE id % 11 = 0;
CREATE VIEW src_shapes AS
  SELECT id, box(point(x1, y1), point(x2, y2)) AS b,
         poly_in(textout('((' || x1 || ',' || y1 || '),(' || x2 || ',' || y2 || '),('
                         || x3 || ',' || y3 || '))')) AS p,
         circle(point(x1, y1), r) AS c
    FROM src;

CREATE TABLE shapes (id int, b box, p polygon, c circle);
CREATE TABLE shapes_gist () INHERITS (shapes);
CREATE TABLE shapes_rtree () INHERITS (shapes);
-- Rows 1 .. 1000 are there before the indexes are built, 1001 .. 2000
-- come after; 2001 .. 2016 are queries.  Some values are null.
CREATE VIEW batch AS
  SELECT id, CASE WHEN id % 97 = 0 THEN NULL ELSE b END AS b,
         CASE WHEN id % 89 = 0 THEN NULL ELSE p END AS p,
         CASE WHEN id % 83 = 0 THEN NULL ELSE c END AS c
    FROM src_shapes;
INSERT INTO shapes_gist SELECT * FROM batch WHERE id <= 1000;
INSERT INTO shapes_rtree SELECT -id, b, p, c FROM batch WHERE id <= 1000;
CREATE INDEX shapes_gist_b ON shapes_gist USING gist (b);
CREATE INDEX shapes_gist_p ON shapes_gist USING gist (p);
CREATE INDEX shapes_gist_c ON shapes_gist USING gist (c);
CREATE INDEX shapes_rtree_b ON shapes_rtree USING rtree (b);
CREATE INDEX shapes_rtree_p ON shapes_rtree USING rtree (p);
-- Null values are not indexed.
SELECT relname, reltuples FROM zq_class WHERE relname LIKE 'shapes%' AND relkind = 'i' ORDER BY 1;

CREATE TABLE queries (qid int, b box, p polygon, c circle);
INSERT INTO queries SELECT id, b, p, c FROM src_shapes WHERE id > 2000;
-- Values of rows, for sameness.
INSERT INTO queries SELECT id, b, p, c FROM src_shapes WHERE id IN (5, 6, 1008, 1945);
-- The whole plane, a value of NaN, an ordinary window.
INSERT INTO queries VALUES (1, box '(Infinity,Infinity),(-Infinity,-Infinity)',
  polygon '((-Infinity,-Infinity),(Infinity,-Infinity),(Infinity,Infinity))',
  circle '<(0,0),Infinity>');
INSERT INTO queries VALUES (2, box '(NaN,NaN),(NaN,NaN)', polygon '((NaN,NaN),(1,1),(2,0))',
  circle '<(NaN,0),1>');
INSERT INTO queries VALUES (3, box '(20,20),(10,10)', polygon '((10,10),(20,10),(10,20))',
  circle '<(15,15),5>');
-- An ordinary row's values moved by less than the tolerance: the same
-- values to ~=, though the circle's box edges move by twice as much.
INSERT INTO queries
  SELECT 4, box(point(x1 + 8e-7, y1 + 8e-7), point(x2 + 8e-7, y2 + 8e-7)),
         poly_in(textout('((' || x1 + 8e-7 || ',' || y1 + 8e-7 || '),(' || x2 + 8e-7 || ','
                         || y2 + 8e-7 || '),(' || x3 + 8e-7 || ',' || y3 + 8e-7 || '))')),
         circle(point(x1 + 8e-7, y1 + 8e-7), r + 8e-7)
    FROM src WHERE id = (SELECT min(id) FROM src WHERE x1 BETWEEN 0 AND 40 AND y1 BETWEEN 0 AND 40
                           AND x2 BETWEEN 0 AND 40 AND y2 BETWEEN 0 AND 40 AND x3 BETWEEN 0 AND 40
                           AND y3 BETWEEN 0 AND 40 AND r BETWEEN 1 AND 40);

-- Each operator of the three classes, for every query.
CREATE VIEW answers AS
            SELECT 'box <<' AS op, qid, ARRAY(SELECT id FROM shapes s WHERE s.b << q.b ORDER BY id) AS ids FROM queries q
  UNION ALL SELECT 'box &<', qid, ARRAY(SELECT id FROM shapes s WHERE s.b &< q.b ORDER BY id) FROM queries q
  UNION ALL SELECT 'box &&', qid, ARRAY(SELECT id FROM shapes s WHERE s.b && q.b ORDER BY id) FROM queries q
  UNION ALL SELECT 'box &>', qid, ARRAY(SELECT id FROM shapes s WHERE s.b &> q.b ORDER BY id) FROM queries q
  UNION ALL SELECT 'box >>', qid, ARRAY(SELECT id FROM shapes s WHERE s.b >> q.b ORDER BY id) FROM queries q
  UNION ALL SELECT 'box ~=', qid, ARRAY(SELECT id FROM shapes s WHERE s.b ~= q.b ORDER BY id) FROM queries q
  UNION ALL SELECT 'box @>', qid, ARRAY(SELECT id FROM shapes s WHERE s.b @> q.b ORDER BY id) FROM queries q
  UNION ALL SELECT 'box <@', qid, ARRAY(SELECT id FROM shapes s WHERE s.b <@ q.b ORDER BY id) FROM queries q
  UNION ALL SELECT 'box &<|', qid, ARRAY(SELECT id FROM shapes s WHERE s.b &<| q.b ORDER BY id) FROM queries q
  UNION ALL SELECT 'box <<|', qid, ARRAY(SELECT id FROM shapes s WHERE s.b <<| q.b ORDER BY id) FROM queries q
  UNION ALL SELECT 'box |>>', qid, ARRAY(SELECT id FROM shapes s WHERE s.b |>> q.b ORDER BY id) FROM queries q
  UNION ALL SELECT 'box |&>', qid, ARRAY(SELECT id FROM shapes s WHERE s.b |&> q.b ORDER BY id) FROM queries q
  UNION ALL SELECT 'polygon <<', qid, ARRAY(SELECT id FROM shapes s WHERE s.p << q.p ORDER BY id) FROM queries q
  UNION ALL SELECT 'polygon &<', qid, ARRAY(SELECT id FROM shapes s WHERE s.p &< q.p ORDER BY id) FROM queries q
  UNION ALL SELECT 'polygon &&', qid, ARRAY(SELECT id FROM shapes s WHERE s.p && q.p ORDER BY id) FROM queries q
  UNION ALL SELECT 'polygon &>', qid, ARRAY(SELECT id FROM shapes s WHERE s.p &> q.p ORDER BY id) FROM queries q
  UNION ALL SELECT 'polygon >>', qid, ARRAY(SELECT id FROM shapes s WHERE s.p >> q.p ORDER BY id) FROM queries q
  UNION ALL SELECT 'polygon ~=', qid, ARRAY(SELECT id FROM shapes s WHERE s.p ~= q.p ORDER BY id) FROM queries q
  UNION ALL SELECT 'polygon @>', qid, ARRAY(SELECT id FROM shapes s WHERE s.p @> q.p ORDER BY id) FROM queries q
  UNION ALL SELECT 'polygon <@', qid, ARRAY(SELECT id FROM shapes s WHERE s.p <@ q.p ORDER BY id) FROM queries q
  UNION ALL SELECT 'polygon &<|', qid, ARRAY(SELECT id FROM shapes s WHERE s.p &<| q.p ORDER BY id) FROM queries q
  UNION ALL SELECT 'polygon <<|', qid, ARRAY(SELECT id FROM shapes s WHERE s.p <<| q.p ORDER BY id) FROM queries q
  UNION ALL SELECT 'polygon |>>', qid, ARRAY(SELECT id FROM shapes s WHERE s.p |>> q.p ORDER BY id) FROM queries q
  UNION ALL SELECT 'polygon |&>', qid, ARRAY(SELECT id FROM shapes s WHERE s.p |&> q.p ORDER BY id) FROM queries q
  UNION ALL SELECT 'circle <<', qid, ARRAY(SELECT id FROM shapes s WHERE s.c << q.c ORDER BY id) FROM queries q
  UNION ALL SELECT 'circle &<', qid, ARRAY(SELECT id FROM shapes s WHERE s.c &< q.c ORDER BY id) FROM queries q
  UNION ALL SELECT 'circle &&', qid, ARRAY(SELECT id FROM shapes s WHERE s.c && q.c ORDER BY id) FROM queries q
  UNION ALL SELECT 'circle &>', qid, ARRAY(SELECT id FROM shapes s WHERE s.c &> q.c ORDER BY id) FROM queries q
  UNION ALL SELECT 'circle >>', qid, ARRAY(SELECT id FROM shapes s WHERE s.c >> q.c ORDER BY id) FROM queries q
  UNION ALL SELECT 'circle ~=', qid, ARRAY(SELECT id FROM shapes s WHERE s.c ~= q.c ORDER BY id) FROM queries q
  UNION ALL SELECT 'circle @>', qid, ARRAY(SELECT id FROM shapes s WHERE s.c @> q.c ORDER BY id) FROM queries q
  UNION ALL SELECT 'circle <@', qid, ARRAY(SELECT id FROM shapes s WHERE s.c <@ q.c ORDER BY id) FROM queries q
  UNION ALL SELECT 'circle &<|', qid, ARRAY(SELECT id FROM shapes s WHERE s.c &<| q.c ORDER BY id) FROM queries q
  UNION ALL SELECT 'circle <<|', qid, ARRAY(SELECT id FROM shapes s WHERE s.c <<| q.c ORDER BY id) FROM queries q
  UNION ALL SELECT 'circle |>>', qid, ARRAY(SELECT id FROM shapes s WHERE s.c |>> q.c ORDER BY id) FROM queries q
  UNION ALL SELECT 'circle |&>', qid, ARRAY(SELECT id FROM shapes s WHERE s.c |&> q.c ORDER BY id) FROM queries q;

-- The plans: each child through its index, by index scans, then by bitmap
-- scans (the R-tree has no circle class: its circles are read in full).
CREATE VIEW sample AS
  SELECT ARRAY(SELECT id FROM shapes s WHERE s.b << q.b) AS b,
         ARRAY(SELECT id FROM shapes s WHERE s.p ~= q.p) AS p,
         ARRAY(SELECT id FROM shapes s WHERE s.c <@ q.c) AS c FROM queries q;
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN SELECT * FROM sample;
SET enable_indexscan = off;
SET enable_bitmapscan = on;
EXPLAIN SELECT * FROM sample;
RESET ALL;

CREATE TABLE answered (phase text, scan text, op text, qid int, ids int[]);
CREATE VIEW mismatches AS
  SELECT a.phase, a.scan, a.op, a.qid, array_upper(a.ids, 1) AS returned,
         array_upper(s.ids, 1) AS expected
    FROM answered a JOIN answered s ON s.phase = a.phase AND s.scan = 'seq' AND s.op = a.op
                                    AND s.qid = a.qid
   WHERE a.scan <> 'seq' AND a.ids <> s.ids
   ORDER BY 1, 2, 3, 4;

-- After the build.
SET enable_seqscan = off;
SET enable_bitmapscan = off;
INSERT INTO answered SELECT 'build', 'index', * FROM answers;
SET enable_indexscan = off;
SET enable_bitmapscan = on;
INSERT INTO answered SELECT 'build', 'bitmap', * FROM answers;
RESET enable_seqscan;
SET enable_bitmapscan = off;
INSERT INTO answered SELECT 'build', 'seq', * FROM answers;
RESET ALL;
SELECT * FROM mismatches;

-- After inserts, deletes and VACUUM.
INSERT INTO shapes_gist SELECT * FROM batch WHERE id > 1000 AND id <= 2000;
INSERT INTO shapes_rtree SELECT -id, b, p, c FROM batch WHERE id > 1000 AND id <= 2000;
DELETE FROM shapes WHERE id % 5 = 2;
VACUUM shapes_gist;
VACUUM shapes_rtree;
SET enable_seqscan = off;
SET enable_bitmapscan = off;
INSERT INTO answered SELECT 'changed', 'index', * FROM answers;
SET enable_indexscan = off;
SET enable_bitmapscan = on;
INSERT INTO answered SELECT 'changed', 'bitmap', * FROM answers;
RESET enable_seqscan;
SET enable_bitmapscan = off;
INSERT INTO answered SELECT 'changed', 'seq', * FROM answers;
RESET ALL;
SELECT * FROM mismatches;
-- Every operator found rows of both tables in both phases.
SELECT op, bool_and(gist) AS gist, bool_and(rtree) AS rtree FROM (
  SELECT phase, op, bool_or(coalesce(ids[array_upper(ids, 1)] > 0, false)) AS gist,
         bool_or(coalesce(ids[1] < 0, false)) AS rtree
    FROM answered WHERE scan = 'seq' GROUP BY 1, 2) per_phase
 GROUP BY op ORDER BY op;

-- GiST on two columns holds no row whose first column is null, so it
-- serves only queries with a condition on its first column: one on the
-- second column alone reads the table, whatever scans are allowed.
CREATE TABLE pairs (id int, a box, c box);
CREATE VIEW pair_batch AS
  SELECT id, CASE WHEN id % 10 = 0 THEN NULL ELSE box(point(x1, y1), point(x2, y2)) END AS a,
         box(point(x3, y3), point(x2, y2)) AS c
    FROM src;
INSERT INTO pairs SELECT * FROM pair_batch WHERE id <= 1000;
CREATE INDEX pairs_ac ON pairs USING gist (a, c);
SELECT reltuples FROM zq_class WHERE relname = 'pairs_ac';
INSERT INTO pairs SELECT * FROM pair_batch WHERE id > 1000 AND id <= 2000;
CREATE VIEW pair_answers AS
            SELECT 'c &&' AS op, qid, ARRAY(SELECT id FROM pairs s WHERE s.c && q.b ORDER BY id) AS ids FROM queries q
  UNION ALL SELECT 'c <@', qid, ARRAY(SELECT id FROM pairs s WHERE s.c <@ q.b ORDER BY id) FROM queries q
  UNION ALL SELECT 'a &&', qid, ARRAY(SELECT id FROM pairs s WHERE s.a && q.b ORDER BY id) FROM queries q
  UNION ALL SELECT 'a &< and c &&', qid,
                   ARRAY(SELECT id FROM pairs s WHERE s.a &< q.b AND s.c && q.b ORDER BY id) FROM queries q;
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN SELECT id FROM pairs WHERE c && box '(20,20),(10,10)';
EXPLAIN SELECT id FROM pairs WHERE a && box '(20,20),(10,10)';
INSERT INTO answered SELECT 'pairs', 'index', * FROM pair_answers;
SET enable_indexscan = off;
SET enable_bitmapscan = on;
EXPLAIN SELECT id FROM pairs WHERE c && box '(20,20),(10,10)';
INSERT INTO answered SELECT 'pairs', 'bitmap', * FROM pair_answers;
RESET enable_seqscan;
SET enable_bitmapscan = off;
INSERT INTO answered SELECT 'pairs', 'seq', * FROM pair_answers;
RESET ALL;
SELECT * FROM mismatches;
SELECT op, sum(array_upper(ids, 1)) > 0 AS found FROM answered
 WHERE phase = 'pairs' AND scan = 'seq' GROUP BY op ORDER BY op;
