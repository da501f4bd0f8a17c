-- GiST indexes on boxes, polygons and circles: what the comparison of
-- index and sequential answers (geo_index_scan.sql) does not show.

-- Polygons are stored as their bounding boxes: the operators are
-- rechecked on the rows, so results stay exact.  Two triangles whose boxes
-- hold the square below; only the second holds the square itself.
CREATE TABLE gp (id int, p polygon);
INSERT INTO gp SELECT g, polygon(box(point(g, g), point(g + 1, g + 1)))
  FROM generate_series(100, 1100) g;
INSERT INTO gp VALUES (-1, polygon '((30,30),(40,30),(30,40))');
INSERT INTO gp VALUES (-3, polygon '((30,30),(50,30),(30,50))');
CREATE INDEX gp_p ON gp USING gist (p);
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN SELECT id FROM gp WHERE p @> polygon '((38,38),(38,39),(39,39),(39,38))';
SELECT id FROM gp WHERE p @> polygon '((38,38),(38,39),(39,39),(39,38))' ORDER BY id;
RESET enable_seqscan;
RESET enable_bitmapscan;

-- A box whose coordinates are not numbers, first on its page, makes a
-- union no comparison can place boxes against: the page still splits.
CREATE TABLE gnan (b box);
CREATE INDEX gnan_b ON gnan USING gist (b);
INSERT INTO gnan VALUES (box '(NaN,NaN),(NaN,NaN)');
INSERT INTO gnan SELECT box(point(g, g), point(g + 1, g + 1)) FROM generate_series(1, 1000) g;
SET enable_seqscan = off;
SELECT count(*) FROM gnan WHERE b && box '(100,100),(0,0)';
-- Strategies the class does not have find nothing new: a box that equals
-- no row, and a null window.
SELECT count(*) FROM gnan WHERE b ~= box '(1000,1000),(999,999)';
SELECT count(*) FROM gnan WHERE b && NULL::box;
RESET enable_seqscan;

-- The R-tree box support functions: union and intersection, SQL NULL for
-- boxes that do not meet, a degenerate box for boxes that touch.
SELECT rt_box_union(box '(1,1),(0,0)', box '(3,3),(2,2)');
SELECT rt_box_inter(box '(2,2),(0,0)', box '(3,3),(1,1)');
SELECT rt_box_inter(box '(2,2),(0,0)', box '(3,3),(2,2)');
SELECT rt_box_inter(box '(1,1),(0,0)', box '(3,3),(2,2)') IS NULL AS disjoint;

-- The access method and the classes in the catalog.  A row whose first
-- column is null is not indexed, so a scan needs a condition on the first
-- column (amfirstkeyoptional).
SELECT amname, amnstrategies, amnsupport, amorderstrat, amuniqueok, ammulticolok,
       amfirstkeyoptional, amnullsindexed, amconcurrentok, amvacuumcleanup
  FROM zq_am WHERE amname = 'gist';
SELECT c.opcname, c.opcintype::regtype, c.opckeytype::regtype, c.opcdefault,
       count(*) AS strategies, sum(o.amopreqcheck::int) AS rechecked
  FROM zq_opclass c JOIN zq_amop o ON o.amopclaid = c.oid
 WHERE c.opcamid = (SELECT oid FROM zq_am WHERE amname = 'gist')
 GROUP BY 1, 2, 3, 4 ORDER BY 1;
CREATE UNIQUE INDEX gnan_u ON gnan USING gist (b);

DROP TABLE gp, gnan;
