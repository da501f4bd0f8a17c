-- Renames and owner changes of tables, columns, indexes, schemas and
-- tablespaces.
CREATE TABLE rn (a int, b int);
CREATE INDEX rn_a ON rn (a);
INSERT INTO rn VALUES (1, 2);
ALTER TABLE rn RENAME a TO a2;
SELECT attname FROM zq_attribute WHERE attrelid = 'rn_a'::regclass;
SELECT a2 FROM rn;
ALTER TABLE rn RENAME a2 TO b;
ALTER TABLE rn RENAME nosuch TO c;
ALTER TABLE rn RENAME xmin TO c;
ALTER TABLE rn RENAME TO rn2;
SELECT typname FROM zq_type WHERE typrelid = 'rn2'::regclass;
SELECT * FROM rn2;
ALTER INDEX rn_a RENAME TO rn2_a;
SELECT relname FROM zq_class WHERE relname LIKE 'rn%' ORDER BY 1;
CREATE TABLE taken (x int);
ALTER TABLE rn2 RENAME TO taken;
ALTER TABLE zq_class RENAME TO zq_klass;

-- Inherited columns are renamed throughout the hierarchy.
CREATE TABLE rp (c int);
CREATE TABLE rc () INHERITS (rp);
ALTER TABLE ONLY rp RENAME c TO d;
ALTER TABLE rc RENAME c TO d;
ALTER TABLE rp RENAME c TO d;
SELECT attrelid::regclass::text, attname FROM zq_attribute
  WHERE attrelid IN ('rp'::regclass, 'rc'::regclass) AND attnum > 0 ORDER BY 1;

CREATE ROLE rn_user;

-- Schemas
CREATE SCHEMA s1;
ALTER SCHEMA s1 RENAME TO s2;
SELECT nspname FROM zq_namespace WHERE nspname IN ('s1', 's2');
ALTER SCHEMA s1 RENAME TO s3;
ALTER SCHEMA s2 RENAME TO public;
ALTER SCHEMA s2 RENAME TO zq_s;
ALTER SCHEMA s2 OWNER TO rn_user;
SELECT r.rolname FROM zq_namespace n JOIN zq_authid r ON r.oid = n.nspowner
  WHERE n.nspname = 's2';
ALTER SCHEMA nosuch OWNER TO rn_user;

-- Tablespaces (only the built-in ones exist here)
ALTER TABLESPACE nosuch RENAME TO other;
ALTER TABLESPACE zq_default RENAME TO zq_other;
ALTER TABLESPACE nosuch OWNER TO rn_user;
