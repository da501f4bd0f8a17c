-- GiST indexes on boxes, polygons and circles: each of the twelve
-- operators of a class returns through the index exactly the rows a
-- sequential scan returns (no row missing, none twice).
CREATE TABLE gsrc (g int, x float8, y float8, w float8, h float8);
INSERT INTO gsrc SELECT g, (g * 37 % 1000) / 10.0, (g * 91 % 997) / 10.0,
                        (g % 7) / 2.0 + 0.5, (g % 5) / 2.0 + 0.5
  FROM generate_series(1, 3000) g;
CREATE TABLE gb (id int, b box);
INSERT INTO gb SELECT g, box(point(x, y), point(x + w, y + h)) FROM gsrc;
INSERT INTO gb VALUES (0, box '(50,50),(45,45)');
INSERT INTO gb VALUES (-1, NULL);
CREATE INDEX gb_b ON gb USING gist (b);
-- The row with the null box is not indexed.
SELECT relpages > 1 AS pages, reltuples FROM zq_class WHERE relname = 'gb_b';
-- Each operator against one window; ~= against a box of the table.
CREATE VIEW gb_ops AS
  SELECT 1 AS op, id FROM gb WHERE b << box '(60,60),(40,40)'
  UNION ALL SELECT 2, id FROM gb WHERE b &< box '(60,60),(40,40)'
  UNION ALL SELECT 3, id FROM gb WHERE b && box '(60,60),(40,40)'
  UNION ALL SELECT 4, id FROM gb WHERE b &> box '(60,60),(40,40)'
  UNION ALL SELECT 5, id FROM gb WHERE b >> box '(60,60),(40,40)'
  UNION ALL SELECT 6, id FROM gb WHERE b ~= box '(50,50),(45,45)'
  UNION ALL SELECT 7, id FROM gb WHERE b @> box '(50.1,50.1),(50,50)'
  UNION ALL SELECT 8, id FROM gb WHERE b <@ box '(60,60),(40,40)'
  UNION ALL SELECT 9, id FROM gb WHERE b &<| box '(60,60),(40,40)'
  UNION ALL SELECT 10, id FROM gb WHERE b <<| box '(60,60),(40,40)'
  UNION ALL SELECT 11, id FROM gb WHERE b |>> box '(60,60),(40,40)'
  UNION ALL SELECT 12, id FROM gb WHERE b |&> box '(60,60),(40,40)';
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN SELECT * FROM gb_ops;
CREATE TABLE gb_index AS SELECT * FROM gb_ops;
SET enable_indexscan = off;
SET enable_bitmapscan = on;
EXPLAIN SELECT id FROM gb WHERE b && box '(60,60),(40,40)';
CREATE TABLE gb_bitmap AS SELECT * FROM gb_ops;
RESET enable_seqscan;
RESET enable_indexscan;
SET enable_bitmapscan = off;
CREATE TABLE gb_seq AS SELECT * FROM gb_ops;
RESET enable_bitmapscan;
SELECT op, count(*) FROM gb_seq GROUP BY op ORDER BY op;
(SELECT * FROM gb_index EXCEPT ALL SELECT * FROM gb_seq)
  UNION ALL (SELECT * FROM gb_seq EXCEPT ALL SELECT * FROM gb_index);
(SELECT * FROM gb_bitmap EXCEPT ALL SELECT * FROM gb_seq)
  UNION ALL (SELECT * FROM gb_seq EXCEPT ALL SELECT * FROM gb_bitmap);
-- Strategies the class does not have find nothing new: a box that equals
-- no row, and a null window.
SET enable_seqscan = off;
SELECT count(*) FROM gb WHERE b ~= box '(1000,1000),(999,999)';
SELECT count(*) FROM gb WHERE b && NULL::box;
RESET enable_seqscan;

-- Polygons are stored as their bounding boxes: the operators are
-- rechecked on the rows, so results stay exact.
CREATE TABLE gp (id int, p polygon);
INSERT INTO gp SELECT g, poly_in(textout('((' || x || ',' || y || '),(' || (x + w) || ',' || y
                                        || '),(' || x || ',' || (y + h) || '))'))
  FROM gsrc;
INSERT INTO gp VALUES (0, polygon '((45,45),(50,45),(45,50))');
-- Two triangles whose boxes hold the square below; only the second holds
-- the square itself.
INSERT INTO gp VALUES (-1, polygon '((30,30),(40,30),(30,40))');
INSERT INTO gp VALUES (-3, polygon '((30,30),(50,30),(30,50))');
INSERT INTO gp VALUES (-2, NULL);
CREATE INDEX gp_p ON gp USING gist (p);
SELECT reltuples FROM zq_class WHERE relname = 'gp_p';
CREATE VIEW gp_ops AS
  SELECT 1 AS op, id FROM gp WHERE p << polygon '((40,40),(40,60),(60,60),(60,40))'
  UNION ALL SELECT 2, id FROM gp WHERE p &< polygon '((40,40),(40,60),(60,60),(60,40))'
  UNION ALL SELECT 3, id FROM gp WHERE p && polygon '((40,40),(40,60),(60,60),(60,40))'
  UNION ALL SELECT 4, id FROM gp WHERE p &> polygon '((40,40),(40,60),(60,60),(60,40))'
  UNION ALL SELECT 5, id FROM gp WHERE p >> polygon '((40,40),(40,60),(60,60),(60,40))'
  UNION ALL SELECT 6, id FROM gp WHERE p ~= polygon '((45,45),(50,45),(45,50))'
  UNION ALL SELECT 7, id FROM gp WHERE p @> polygon '((38,38),(38,39),(39,39),(39,38))'
  UNION ALL SELECT 8, id FROM gp WHERE p <@ polygon '((40,40),(40,60),(60,60),(60,40))'
  UNION ALL SELECT 9, id FROM gp WHERE p &<| polygon '((40,40),(40,60),(60,60),(60,40))'
  UNION ALL SELECT 10, id FROM gp WHERE p <<| polygon '((40,40),(40,60),(60,60),(60,40))'
  UNION ALL SELECT 11, id FROM gp WHERE p |>> polygon '((40,40),(40,60),(60,60),(60,40))'
  UNION ALL SELECT 12, id FROM gp WHERE p |&> polygon '((40,40),(40,60),(60,60),(60,40))';
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN SELECT * FROM gp_ops;
-- Only the triangle that holds the square: -1, whose box merely holds it,
-- is not returned.
SELECT id FROM gp WHERE p @> polygon '((38,38),(38,39),(39,39),(39,38))' ORDER BY id;
CREATE TABLE gp_index AS SELECT * FROM gp_ops;
RESET enable_seqscan;
SET enable_indexscan = off;
CREATE TABLE gp_seq AS SELECT * FROM gp_ops;
RESET enable_indexscan;
RESET enable_bitmapscan;
SELECT op, count(*) FROM gp_seq GROUP BY op ORDER BY op;
(SELECT * FROM gp_index EXCEPT ALL SELECT * FROM gp_seq)
  UNION ALL (SELECT * FROM gp_seq EXCEPT ALL SELECT * FROM gp_index);

-- Circles are stored as the boxes around them.
CREATE TABLE gc (id int, c circle);
INSERT INTO gc SELECT g, circle(point(x + w / 2, y + h / 2), w / 2) FROM gsrc;
INSERT INTO gc VALUES (0, circle '<(50,50),5>');
INSERT INTO gc VALUES (-1, NULL);
CREATE INDEX gc_c ON gc USING gist (c);
SELECT reltuples FROM zq_class WHERE relname = 'gc_c';
CREATE VIEW gc_ops AS
  SELECT 1 AS op, id FROM gc WHERE c << circle '<(50,50),10>'
  UNION ALL SELECT 2, id FROM gc WHERE c &< circle '<(50,50),10>'
  UNION ALL SELECT 3, id FROM gc WHERE c && circle '<(50,50),10>'
  UNION ALL SELECT 4, id FROM gc WHERE c &> circle '<(50,50),10>'
  UNION ALL SELECT 5, id FROM gc WHERE c >> circle '<(50,50),10>'
  UNION ALL SELECT 6, id FROM gc WHERE c ~= circle '<(50,50),5>'
  UNION ALL SELECT 7, id FROM gc WHERE c @> circle '<(50,50),0.1>'
  UNION ALL SELECT 8, id FROM gc WHERE c <@ circle '<(50,50),10>'
  UNION ALL SELECT 9, id FROM gc WHERE c &<| circle '<(50,50),10>'
  UNION ALL SELECT 10, id FROM gc WHERE c <<| circle '<(50,50),10>'
  UNION ALL SELECT 11, id FROM gc WHERE c |>> circle '<(50,50),10>'
  UNION ALL SELECT 12, id FROM gc WHERE c |&> circle '<(50,50),10>';
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN SELECT * FROM gc_ops;
CREATE TABLE gc_index AS SELECT * FROM gc_ops;
RESET enable_seqscan;
SET enable_indexscan = off;
CREATE TABLE gc_seq AS SELECT * FROM gc_ops;
RESET enable_indexscan;
RESET enable_bitmapscan;
SELECT op, count(*) FROM gc_seq GROUP BY op ORDER BY op;
(SELECT * FROM gc_index EXCEPT ALL SELECT * FROM gc_seq)
  UNION ALL (SELECT * FROM gc_seq EXCEPT ALL SELECT * FROM gc_index);

-- Two columns: the index answers conditions on either; a row is indexed
-- unless its first column is null.
CREATE TABLE g2 (id int, a box, b box);
INSERT INTO g2 SELECT g, box(point(x, y), point(x + w, y + h)), box(point(x, y), point(x, y))
  FROM gsrc;
INSERT INTO g2 VALUES (-1, NULL, box '(1,1),(0,0)');
INSERT INTO g2 VALUES (-2, box '(1,1),(0,0)', NULL);
CREATE INDEX g2_ab ON g2 USING gist (a, b);
SELECT reltuples FROM zq_class WHERE relname = 'g2_ab';
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN SELECT id FROM g2 WHERE b <@ box '(60,60),(40,40)';
CREATE TABLE g2_index AS
  SELECT 'a' AS col, id FROM g2 WHERE a && box '(60,60),(40,40)'
  UNION ALL SELECT 'b', id FROM g2 WHERE b <@ box '(60,60),(40,40)'
  UNION ALL SELECT 'ab', id FROM g2 WHERE a && box '(60,60),(40,40)' AND b &< box '(50,50),(40,40)';
RESET enable_seqscan;
SET enable_indexscan = off;
CREATE TABLE g2_seq AS
  SELECT 'a' AS col, id FROM g2 WHERE a && box '(60,60),(40,40)'
  UNION ALL SELECT 'b', id FROM g2 WHERE b <@ box '(60,60),(40,40)'
  UNION ALL SELECT 'ab', id FROM g2 WHERE a && box '(60,60),(40,40)' AND b &< box '(50,50),(40,40)';
RESET enable_indexscan;
RESET enable_bitmapscan;
SELECT col, count(*) FROM g2_seq GROUP BY col ORDER BY col;
(SELECT * FROM g2_index EXCEPT ALL SELECT * FROM g2_seq)
  UNION ALL (SELECT * FROM g2_seq EXCEPT ALL SELECT * FROM g2_index);

-- A box whose coordinates are not numbers, first on its page, makes a
-- union no comparison can place boxes against: the page still splits.
CREATE TABLE gnan (b box);
CREATE INDEX gnan_b ON gnan USING gist (b);
INSERT INTO gnan VALUES (box '(NaN,NaN),(NaN,NaN)');
INSERT INTO gnan SELECT box(point(g, g), point(g + 1, g + 1)) FROM generate_series(1, 1000) g;
SET enable_seqscan = off;
SELECT count(*) FROM gnan WHERE b && box '(100,100),(0,0)';
RESET enable_seqscan;

-- The R-tree box support functions: union and intersection, SQL NULL for
-- boxes that do not meet, a degenerate box for boxes that touch.
SELECT rt_box_union(box '(1,1),(0,0)', box '(3,3),(2,2)');
SELECT rt_box_inter(box '(2,2),(0,0)', box '(3,3),(1,1)');
SELECT rt_box_inter(box '(2,2),(0,0)', box '(3,3),(2,2)');
SELECT rt_box_inter(box '(1,1),(0,0)', box '(3,3),(2,2)') IS NULL AS disjoint;

-- The access method and the classes in the catalog.
SELECT amname, amnstrategies, amnsupport, amorderstrat, amuniqueok, ammulticolok,
       amfirstkeyoptional, amnullsindexed, amconcurrentok, amvacuumcleanup
  FROM zq_am WHERE amname = 'gist';
SELECT c.opcname, c.opcintype::regtype, c.opckeytype::regtype, c.opcdefault,
       count(*) AS strategies, sum(o.amopreqcheck::int) AS rechecked
  FROM zq_opclass c JOIN zq_amop o ON o.amopclaid = c.oid
 WHERE c.opcamid = (SELECT oid FROM zq_am WHERE amname = 'gist')
 GROUP BY 1, 2, 3, 4 ORDER BY 1;
CREATE UNIQUE INDEX gb_u ON gb USING gist (b);

DROP VIEW gb_ops;
DROP VIEW gp_ops;
DROP VIEW gc_ops;
DROP TABLE gsrc, gb, gb_index, gb_bitmap, gb_seq, gp, gp_index, gp_seq, gc, gc_index, gc_seq,
  g2, g2_index, g2_seq, gnan;
