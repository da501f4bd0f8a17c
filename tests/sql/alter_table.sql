-- ALTER TABLE: the subcommand queue, table rewrites and checks.
CREATE TABLE storage_seen (relname name, filenode oid);
CREATE TABLE t (a int);
INSERT INTO t VALUES (1);
INSERT INTO t VALUES (2);
INSERT INTO storage_seen SELECT relname, relfilenode FROM zq_class WHERE relname = 't';

-- A column without a default: no rewrite, old rows read null.
ALTER TABLE t ADD COLUMN b int;
SELECT c.relfilenode = s.filenode AS same_storage
  FROM zq_class c, storage_seen s WHERE c.relname = 't' AND s.relname = 't';
-- With a default: the table is rewritten and old rows read it.
ALTER TABLE t ADD COLUMN c int DEFAULT 5;
SELECT c.relfilenode = s.filenode AS same_storage
  FROM zq_class c, storage_seen s WHERE c.relname = 't' AND s.relname = 't';
SELECT * FROM t ORDER BY a;
ALTER TABLE t ADD COLUMN c int;
ALTER TABLE t ADD COLUMN oid int;

-- Passes: the drop always runs before the add, in either order.
ALTER TABLE t DROP COLUMN b, ADD COLUMN b text;
ALTER TABLE t ADD COLUMN b bigint, DROP COLUMN b;
SELECT attname, format_type(atttypid, atttypmod) FROM zq_attribute
  WHERE attrelid = 't'::regclass AND attnum > 0 AND NOT attisdropped ORDER BY attnum;
ALTER TABLE t DROP COLUMN nosuch;
ALTER TABLE t DROP COLUMN xmin;

-- ALTER COLUMN TYPE
ALTER TABLE t ALTER a TYPE bigint, ALTER a TYPE text;
ALTER TABLE t ALTER c TYPE text USING 'v' || (c * 2);
ALTER TABLE t ALTER c SET DEFAULT 7;
ALTER TABLE t ALTER c TYPE int USING length(c);
INSERT INTO t (a) VALUES (3);
SELECT a, c FROM t ORDER BY a;
SELECT format_type(atttypid, atttypmod) FROM zq_attribute
  WHERE attrelid = 't'::regclass AND attname = 'c';
ALTER TABLE t ALTER a TYPE nosuchtype;
ALTER TABLE t ALTER nosuch TYPE int;
ALTER TABLE t ALTER a TYPE int USING (SELECT 1);
ALTER TABLE t ALTER a TYPE int USING sum(a);
ALTER TABLE t ALTER a TYPE bool;
CREATE TABLE d (x text DEFAULT 'abc');
ALTER TABLE d ALTER x TYPE int;
ALTER TABLE d ALTER x TYPE int USING length(x);
CREATE VIEW tv AS SELECT a FROM t;
ALTER TABLE t ALTER a TYPE bigint;
CREATE INDEX t_c_idx ON t (c);
ALTER TABLE t ALTER c TYPE bigint;
DROP INDEX t_c_idx;

-- CHECK constraints: a null passes, a violating row fails the statement.
CREATE TABLE k (c int);
INSERT INTO k VALUES (NULL);
INSERT INTO k VALUES (4);
ALTER TABLE k ADD CONSTRAINT k_pos CHECK (c > 0);
INSERT INTO k VALUES (-1);
ALTER TABLE k DROP CONSTRAINT k_pos;
INSERT INTO k VALUES (-1);
ALTER TABLE k ADD CHECK (c > 0);
SELECT * FROM k ORDER BY c;
ALTER TABLE k DROP CONSTRAINT k_pos;
-- A rewrite whose last row fails a check leaves the table as it was.
CREATE TABLE r (x int);
INSERT INTO r SELECT i FROM generate_series(1, 500) i;
INSERT INTO storage_seen SELECT relname, relfilenode FROM zq_class WHERE relname = 'r';
ALTER TABLE r ALTER x TYPE bigint, ADD CONSTRAINT r_small CHECK (x < 500);
SELECT c.relfilenode = s.filenode AS same_storage, format_type(a.atttypid, -1) AS type
  FROM zq_class c, storage_seen s, zq_attribute a
  WHERE c.relname = 'r' AND s.relname = 'r' AND a.attrelid = c.oid AND a.attname = 'x';
SELECT count(*), sum(x) FROM r;
SELECT count(*) AS leftovers FROM zq_class WHERE relname LIKE 'zq_temp_%';
ALTER TABLE r ALTER x TYPE bigint, ADD CONSTRAINT r_small CHECK (x <= 500);
SELECT count(*), sum(x) FROM r;

-- NOT NULL
ALTER TABLE k ALTER c SET NOT NULL;
DELETE FROM k WHERE c IS NULL;
ALTER TABLE k ALTER c SET NOT NULL;
INSERT INTO k VALUES (NULL);
ALTER TABLE k ALTER c DROP NOT NULL;
-- A new NOT NULL column needs a default when the table has rows.
ALTER TABLE k ADD COLUMN nn int NOT NULL;
ALTER TABLE k ADD COLUMN nn int NOT NULL DEFAULT 0;
SELECT c, nn FROM k ORDER BY c;
ALTER TABLE k ALTER xmin SET NOT NULL;
ALTER TABLE k ALTER nosuch SET NOT NULL;
CREATE TABLE pk (id int, v int);
INSERT INTO pk VALUES (1, 1);
ALTER TABLE pk ADD PRIMARY KEY (id);
SELECT attnotnull FROM zq_attribute WHERE attrelid = 'pk'::regclass AND attname = 'id';
ALTER TABLE pk ALTER id DROP NOT NULL;
CREATE TABLE pk2 (id int);
INSERT INTO pk2 VALUES (NULL);
ALTER TABLE pk2 ADD PRIMARY KEY (id);

-- Defaults, statistics, storage
ALTER TABLE pk ALTER v SET DEFAULT 10;
INSERT INTO pk (id) VALUES (2);
ALTER TABLE pk ALTER v DROP DEFAULT;
INSERT INTO pk (id) VALUES (3);
SELECT * FROM pk ORDER BY id;
ALTER TABLE pk ALTER v SET STATISTICS 5000;
SELECT attstattarget FROM zq_attribute WHERE attrelid = 'pk'::regclass AND attname = 'v';
ALTER TABLE pk ALTER v SET STATISTICS -2;
ALTER TABLE pk ALTER v SET STATISTICS -1;
ALTER TABLE pk ALTER v SET STORAGE EXTERNAL;
ALTER TABLE pk ALTER v SET STORAGE sideways;
ALTER TABLE d ALTER x SET STORAGE External;
SELECT attstorage FROM zq_attribute WHERE attrelid = 'd'::regclass AND attname = 'x';

-- DROP CONSTRAINT
CREATE TABLE dc (c int CONSTRAINT one CHECK (c > 0), e int CONSTRAINT other CHECK (e > 0));
ALTER TABLE dc DROP CONSTRAINT nosuch;
ALTER TABLE dc DROP CONSTRAINT other;
INSERT INTO dc VALUES (1, -1);

-- Inheritance
CREATE TABLE par (a int);
CREATE TABLE chi () INHERITS (par);
ALTER TABLE ONLY par ADD COLUMN b int;
ALTER TABLE par ADD COLUMN b int;
SELECT attname, attinhcount, attislocal FROM zq_attribute
  WHERE attrelid = 'chi'::regclass AND attname = 'b';
ALTER TABLE chi DROP COLUMN b;
ALTER TABLE chi ALTER b TYPE bigint;
ALTER TABLE ONLY par ALTER b TYPE bigint;
ALTER TABLE ONLY par DROP COLUMN b;
SELECT attname, attinhcount, attislocal FROM zq_attribute
  WHERE attrelid = 'chi'::regclass AND attname = 'b';
ALTER TABLE par ADD CONSTRAINT par_a CHECK (a > 0);
INSERT INTO chi (a) VALUES (-1);

-- Views and other kinds
CREATE ROLE alter_owner;
CREATE ROLE alter_owner2;
CREATE VIEW v AS SELECT a FROM par;
ALTER TABLE v ALTER a SET DEFAULT 1;
SELECT count(*) AS view_defaults FROM zq_attrdef WHERE adrelid = 'v'::regclass;
ALTER TABLE v OWNER TO alter_owner;
ALTER TABLE v ADD COLUMN z int;
ALTER TABLE v ALTER a SET STATISTICS 10;
ALTER TABLE zq_class ADD COLUMN z int;
ALTER TABLE t ADD FOREIGN KEY (a) REFERENCES pk (id);
ALTER TABLE t ENABLE TRIGGER ALL;
ALTER TABLE t SET TABLESPACE nosuch;
ALTER TABLE t SET TABLESPACE zq_default, SET TABLESPACE zq_default;
ALTER TABLE t SET TABLESPACE zq_default;
ALTER TABLE v SET TABLESPACE zq_default;

-- A temporary table is rewritten in its own schema.
CREATE TEMP TABLE tt (a int);
INSERT INTO tt VALUES (1);
ALTER TABLE tt ADD COLUMN b int DEFAULT 2, ALTER a TYPE bigint;
SELECT * FROM tt;
-- ALTER COLUMN TYPE of a column with a CHECK constraint re-creates it.
ALTER TABLE dc ALTER c TYPE bigint;

-- OIDs, TOAST table, owner
CREATE TABLE wo (a int) WITH OIDS;
ALTER TABLE wo SET WITHOUT OIDS;
SELECT relhasoids FROM zq_class WHERE relname = 'wo';
CREATE TABLE nt (a int);
ALTER TABLE nt ADD COLUMN w text;
SELECT reltoastrelid <> 0 AS has_toast FROM zq_class WHERE relname = 'nt';
ALTER TABLE nt CREATE TOAST TABLE;
-- Out-of-line values move to the new TOAST table of a rewrite and of CLUSTER.
ALTER TABLE nt ALTER w SET STORAGE EXTERNAL;
INSERT INTO nt VALUES (1, repeat('abcdefgh', 20000));
ALTER TABLE nt ADD COLUMN z int DEFAULT 1;
CREATE INDEX nt_a ON nt (a);
CLUSTER nt_a ON nt;
SELECT a, length(w), substr(w, 159990), z FROM nt;
DROP TABLE nt;
SELECT count(*) AS orphaned_toast_tables FROM zq_class t
  LEFT JOIN zq_class c ON c.reltoastrelid = t.oid WHERE t.relkind = 't' AND c.oid IS NULL;
GRANT SELECT ON pk TO alter_owner2;
ALTER TABLE pk OWNER TO alter_owner;
SELECT relacl FROM zq_class WHERE relname = 'pk';
SELECT c.relname, r.rolname FROM zq_class c JOIN zq_authid r ON r.oid = c.relowner
  WHERE c.relname IN ('pk', 'pk_pkey') ORDER BY 1;
SELECT r.rolname FROM zq_type t JOIN zq_authid r ON r.oid = t.typowner WHERE t.typname = 'pk';
ALTER INDEX pk_pkey OWNER TO alter_owner2;
ALTER TABLE pk OWNER TO nosuchrole;

-- SET SCHEMA moves the table, its row type, indexes and constraints
CREATE SCHEMA other;
ALTER TABLE pk ADD CONSTRAINT pk_v CHECK (v > 0);
ALTER TABLE pk SET SCHEMA other;
SELECT n.nspname FROM zq_constraint c JOIN zq_namespace n ON n.oid = c.connamespace
  WHERE c.conname = 'pk_v';
SELECT c.relname, n.nspname FROM zq_class c JOIN zq_namespace n ON n.oid = c.relnamespace
  WHERE c.relname IN ('pk', 'pk_pkey') ORDER BY 1;
SELECT n.nspname FROM zq_type t JOIN zq_namespace n ON n.oid = t.typnamespace
  WHERE t.typname = 'pk';
SELECT * FROM other.pk ORDER BY id;
ALTER TABLE other.pk SET SCHEMA other;
CREATE TABLE pk (x int);
ALTER TABLE pk SET SCHEMA other;
ALTER TABLE pk SET SCHEMA nosuch;
