-- CLUSTER: rows in index order, one clustered mark per table.
CREATE TABLE cl (k int NOT NULL, v text, gone int);
INSERT INTO cl VALUES (3, 'c', 30);
INSERT INTO cl VALUES (1, 'a', 10);
INSERT INTO cl VALUES (2, 'b', 20);
CREATE INDEX cl_k ON cl (k);
CREATE INDEX cl_v ON cl (v);
ALTER TABLE cl DROP COLUMN gone;
CLUSTER cl;
CLUSTER cl_k ON cl;
SELECT relname, indisclustered FROM zq_index i JOIN zq_class c ON c.oid = i.indexrelid
  WHERE indrelid = 'cl'::regclass ORDER BY 1;
-- A sequential scan shows the stored order.
SELECT * FROM cl;
DELETE FROM cl WHERE k = 2;
INSERT INTO cl VALUES (0, 'z');
CLUSTER cl_v ON cl;
SELECT relname, indisclustered FROM zq_index i JOIN zq_class c ON c.oid = i.indexrelid
  WHERE indrelid = 'cl'::regclass ORDER BY 1;
SELECT * FROM cl;
-- The indexes find the rows of the new storage.
SET enable_seqscan = off;
SELECT v FROM cl WHERE k = 3;
RESET enable_seqscan;
-- CLUSTER without an index repeats the last one.
INSERT INTO cl VALUES (5, 'd');
CLUSTER cl;
SELECT * FROM cl;
-- ALTER TABLE sets and clears the mark.
ALTER TABLE cl CLUSTER ON cl_k;
ALTER TABLE cl SET WITHOUT CLUSTER;
SELECT count(*) AS clustered FROM zq_index WHERE indrelid = 'cl'::regclass AND indisclustered;
ALTER TABLE cl CLUSTER ON nosuch;

-- Errors
CREATE TABLE other_t (x int NOT NULL);
CREATE INDEX other_x ON other_t (x);
CLUSTER other_x ON cl;
CLUSTER other_t;
CLUSTER nosuch_idx ON other_t;
CLUSTER other_x ON nosuch_table;
CLUSTER zq_class_oid_index ON zq_class;
CREATE INDEX other_part ON other_t (x) WHERE x > 0;
CLUSTER other_part ON other_t;
BEGIN;
CLUSTER;
ROLLBACK;
-- Bare CLUSTER re-clusters each marked table in its own transaction.
CLUSTER other_x ON other_t;
INSERT INTO other_t VALUES (2);
INSERT INTO other_t VALUES (1);
CLUSTER;
SELECT * FROM other_t;
