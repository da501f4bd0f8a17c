-- R-tree indexes on boxes and polygons: what the comparison of index and
-- sequential answers (geo_index_scan.sql) does not show.
CREATE TABLE rsrc (g int, x float8, y float8, w float8, h float8);
INSERT INTO rsrc SELECT g, (g * 37 % 1000) / 10.0, (g * 91 % 997) / 10.0,
                        (g % 7) / 2.0 + 0.5, (g % 5) / 2.0 + 0.5
  FROM generate_series(1, 3000) g;
CREATE TABLE rb (id int, b box);
INSERT INTO rb SELECT g, box(point(x, y), point(x + w, y + h)) FROM rsrc;
INSERT INTO rb VALUES (-1, NULL);
CREATE INDEX rb_b ON rb USING rtree (b);
-- The row with the null box is not indexed.
SELECT relpages > 1 AS pages, reltuples FROM zq_class WHERE relname = 'rb_b';

-- Polygons, kept whole in the leaves: enough triangles for three levels
-- (a tree of two levels has at most 121 pages: a root of 120 entries), and
-- each operator through the index as by a sequential scan.
CREATE TABLE rp (id int, p polygon);
INSERT INTO rp SELECT g, poly_in(textout('((' || x || ',' || y || '),(' || (x + w) || ',' || y
                                        || '),(' || x || ',' || (y + h) || '))'))
  FROM (SELECT g, (g * 37 % 10000) / 100.0 AS x, (g * 91 % 9973) / 100.0 AS y,
               (g % 7) / 4.0 + 0.25 AS w, (g % 5) / 4.0 + 0.25 AS h
          FROM generate_series(1, 12000) g) s;
INSERT INTO rp VALUES (0, polygon '((45,45),(50,45),(45,50))');
-- Two triangles whose boxes hold the square below; only the second holds
-- the square itself.
INSERT INTO rp VALUES (-1, polygon '((30,30),(40,30),(30,40))');
INSERT INTO rp VALUES (-3, polygon '((30,30),(50,30),(30,50))');
INSERT INTO rp VALUES (-2, NULL);
CREATE INDEX rp_p ON rp USING rtree (p);
SELECT relpages > 121 AS three_levels, reltuples FROM zq_class WHERE relname = 'rp_p';
CREATE VIEW rp_ops AS
  SELECT 1 AS op, id FROM rp WHERE p << polygon '((40,40),(40,60),(60,60),(60,40))'
  UNION ALL SELECT 2, id FROM rp WHERE p &< polygon '((40,40),(40,60),(60,60),(60,40))'
  UNION ALL SELECT 3, id FROM rp WHERE p && polygon '((40,40),(40,60),(60,60),(60,40))'
  UNION ALL SELECT 4, id FROM rp WHERE p &> polygon '((40,40),(40,60),(60,60),(60,40))'
  UNION ALL SELECT 5, id FROM rp WHERE p >> polygon '((40,40),(40,60),(60,60),(60,40))'
  UNION ALL SELECT 6, id FROM rp WHERE p ~= polygon '((45,45),(50,45),(45,50))'
  UNION ALL SELECT 7, id FROM rp WHERE p @> polygon '((38,38),(38,39),(39,39),(39,38))'
  UNION ALL SELECT 8, id FROM rp WHERE p <@ polygon '((40,40),(40,60),(60,60),(60,40))'
  UNION ALL SELECT 9, id FROM rp WHERE p &<| polygon '((40,40),(40,60),(60,60),(60,40))'
  UNION ALL SELECT 10, id FROM rp WHERE p <<| polygon '((40,40),(40,60),(60,60),(60,40))'
  UNION ALL SELECT 11, id FROM rp WHERE p |>> polygon '((40,40),(40,60),(60,60),(60,40))'
  UNION ALL SELECT 12, id FROM rp WHERE p |&> polygon '((40,40),(40,60),(60,60),(60,40))';
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN SELECT * FROM rp_ops;
-- Only the triangle that holds the square.
SELECT id FROM rp WHERE p @> polygon '((38,38),(38,39),(39,39),(39,38))' ORDER BY id;
CREATE TABLE rp_index AS SELECT * FROM rp_ops;
-- Every polygon is found by ~= and by @> with itself through the index:
-- the searches descend into inner keys that contain the polygon.
EXPLAIN SELECT count(*) FROM rp a WHERE NOT EXISTS (SELECT 1 FROM rp b WHERE b.p ~= a.p AND b.id = a.id);
SELECT count(*) AS not_found FROM rp a
 WHERE a.p IS NOT NULL AND NOT EXISTS (SELECT 1 FROM rp b WHERE b.p ~= a.p AND b.id = a.id);
SELECT count(*) AS not_found FROM rp a
 WHERE a.p IS NOT NULL AND NOT EXISTS (SELECT 1 FROM rp b WHERE b.p @> a.p AND b.id = a.id);
RESET enable_seqscan;
SET enable_indexscan = off;
CREATE TABLE rp_seq AS SELECT * FROM rp_ops;
RESET enable_indexscan;
RESET enable_bitmapscan;
SELECT op, count(*) FROM rp_seq GROUP BY op ORDER BY op;
(SELECT * FROM rp_index EXCEPT ALL SELECT * FROM rp_seq)
  UNION ALL (SELECT * FROM rp_seq EXCEPT ALL SELECT * FROM rp_index);

-- Refusals: unique and multicolumn indexes; an entry larger than a page
-- can hold (508 points that do not compress), at insertion and at build.
CREATE UNIQUE INDEX rb_u ON rb USING rtree (b);
CREATE INDEX rb_2 ON rb USING rtree (b, b);
CREATE TABLE rbig (p polygon);
CREATE INDEX rbig_p ON rbig USING rtree (p);
INSERT INTO rbig SELECT poly_in(textout('(' || array_to_string(ARRAY(
    SELECT '(' || (k * 7919 % 1000003) / 1000003.0 * 2 ^ (k % 61) || ','
           || (k * 104729 % 999983) / 999983.0 * 2 ^ (k % 53) || ')'
      FROM generate_series(1, 508) k), ',') || ')'));
DROP INDEX rbig_p;
INSERT INTO rbig SELECT poly_in(textout('(' || array_to_string(ARRAY(
    SELECT '(' || (k * 7919 % 1000003) / 1000003.0 * 2 ^ (k % 61) || ','
           || (k * 104729 % 999983) / 999983.0 * 2 ^ (k % 53) || ')'
      FROM generate_series(1, 508) k), ',') || ')'));
CREATE INDEX rbig_p ON rbig USING rtree (p);
-- The old name of the default box class.
CREATE INDEX rb_big ON rb USING rtree (b bigbox_ops);
SELECT c.opcname FROM zq_index i JOIN zq_opclass c ON c.oid = i.indclass[0]
 WHERE i.indexrelid = 'rb_big'::regclass;

-- A cursor through the index while the same transaction's inserts split
-- the pages it stands on and has still to visit: every row once.
BEGIN;
SET LOCAL enable_seqscan = off;
SET LOCAL enable_bitmapscan = off;
DECLARE c CURSOR FOR SELECT id FROM rb WHERE b && box '(8,8),(0,0)';
FETCH 5 FROM c;
INSERT INTO rb SELECT g + 10000, box(point(x / 3, y / 3), point(x / 3 + 1, y / 3 + 1)) FROM rsrc;
FETCH ALL FROM c;
COMMIT;
SET enable_seqscan = off;
SET enable_bitmapscan = off;
SELECT count(*) FROM rb WHERE b && box '(8,8),(0,0)';
RESET enable_seqscan;
RESET enable_bitmapscan;
SELECT count(*) FROM rb WHERE b && box '(8,8),(0,0)';

-- A class whose union fails at a chosen call: a statement inserting 2000
-- rows fails at calls spread over its union calls, and after each failure
-- the index still answers like the table; then the statement succeeds.
CREATE FUNCTION rt_test_union(box, box) RETURNS box AS :rtree_test_module LANGUAGE c STRICT;
CREATE FUNCTION rt_test_fail_at(int4) RETURNS int4 AS :rtree_test_module LANGUAGE c STRICT;
CREATE FUNCTION rt_test_union_calls() RETURNS int4 AS :rtree_test_module LANGUAGE c;
CREATE OPERATOR CLASS test_box_ops FOR TYPE box USING rtree AS
    OPERATOR 1 <<, OPERATOR 2 &<, OPERATOR 3 &&, OPERATOR 4 &>, OPERATOR 5 >>, OPERATOR 6 ~=,
    OPERATOR 7 @>, OPERATOR 8 <@, OPERATOR 9 &<|, OPERATOR 10 <<|, OPERATOR 11 |>>, OPERATOR 12 |&>,
    FUNCTION 1 rt_test_union(box, box), FUNCTION 2 rt_box_inter(box, box),
    FUNCTION 3 rt_box_size(box, internal);
CREATE TABLE te (id int, b box);
INSERT INTO te SELECT g, box(point(x, y), point(x + w, y + h)) FROM rsrc;
CREATE TABLE te_twin AS SELECT * FROM te;
CREATE INDEX te_b ON te USING rtree (b test_box_ops);
CREATE INDEX te_twin_b ON te_twin USING rtree (b test_box_ops);
CREATE VIEW te_batch AS
  SELECT g + 5000 AS id, box(point(x + 100, y), point(x + w + 100, y + h)) AS b FROM rsrc
   WHERE g <= 2000;
-- The union calls of the statement, counted on the twin.
SELECT rt_test_fail_at(0);
INSERT INTO te_twin SELECT * FROM te_batch;
CREATE TABLE calls AS SELECT rt_test_union_calls() AS n;
SELECT n > 100000 AS many FROM calls;
-- Every row through the index: by ~= with its own box, and by windows.
CREATE VIEW te_check AS
  SELECT 'window' AS how, count(*) AS n FROM te WHERE b && box '(60,60),(40,40)'
  UNION ALL SELECT 'all', count(*) FROM te WHERE b && box '(1000,1000),(-1,-1)'
  UNION ALL SELECT 'not found by ~=', count(*) FROM te a
   WHERE NOT EXISTS (SELECT 1 FROM te x WHERE x.b ~= a.b AND x.id = a.id);
SELECT rt_test_fail_at(1) FROM calls;
INSERT INTO te SELECT * FROM te_batch;
SELECT rt_test_fail_at(n / 5) > 0 AS armed FROM calls;
INSERT INTO te SELECT * FROM te_batch;
SELECT rt_test_fail_at(n / 2) > 0 AS armed FROM calls;
INSERT INTO te SELECT * FROM te_batch;
SELECT rt_test_fail_at(n - 1) > 0 AS armed FROM calls;
INSERT INTO te SELECT * FROM te_batch;
SELECT rt_test_fail_at(n) > 0 AS armed FROM calls;
INSERT INTO te SELECT * FROM te_batch;
SET enable_seqscan = off;
SET enable_bitmapscan = off;
SELECT * FROM te_check;
RESET enable_seqscan;
RESET enable_bitmapscan;
SELECT rt_test_fail_at(0);
INSERT INTO te SELECT * FROM te_batch;
INSERT INTO te SELECT g + 8000, box(point(x, y + 100), point(x + w, y + h + 100)) FROM rsrc;
SET enable_seqscan = off;
SET enable_bitmapscan = off;
SELECT * FROM te_check;
RESET enable_seqscan;
RESET enable_bitmapscan;
SET enable_indexscan = off;
SET enable_bitmapscan = off;
SELECT * FROM te_check;
RESET enable_indexscan;
RESET enable_bitmapscan;

-- The access method and the classes in the catalog.
SELECT amname, amnstrategies, amnsupport, amorderstrat, amuniqueok, ammulticolok,
       amfirstkeyoptional, amnullsindexed, amconcurrentok, amvacuumcleanup
  FROM zq_am WHERE amname = 'rtree';
SELECT c.opcname, c.opcintype::regtype, c.opcdefault, count(*) AS strategies,
       sum(o.amopreqcheck::int) AS rechecked
  FROM zq_opclass c JOIN zq_amop o ON o.amopclaid = c.oid
 WHERE c.opcamid = (SELECT oid FROM zq_am WHERE amname = 'rtree') AND c.opcname <> 'test_box_ops'
 GROUP BY 1, 2, 3 ORDER BY 1;
SELECT c.opcname, p.amprocnum, p.amproc
  FROM zq_opclass c JOIN zq_amproc p ON p.amopclaid = c.oid
 WHERE c.opcamid = (SELECT oid FROM zq_am WHERE amname = 'rtree') AND c.opcname <> 'test_box_ops'
 ORDER BY 1, 2;

DROP VIEW rp_ops;
DROP VIEW te_check;
DROP VIEW te_batch;
DROP TABLE rsrc, rb, rp, rp_index, rp_seq, rbig, te, te_twin, calls;
