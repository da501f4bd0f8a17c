-- Domains: CREATE/ALTER/DROP DOMAIN and the constraints every path that
-- stores or casts a value applies.

-- Clauses CREATE DOMAIN refuses.
CREATE DOMAIN d_bad AS int NULL NOT NULL;
CREATE DOMAIN d_bad AS int NOT NULL NULL;
CREATE DOMAIN d_bad AS int DEFAULT 1 DEFAULT 2;
CREATE DOMAIN d_bad AS int UNIQUE;
CREATE DOMAIN d_bad AS int PRIMARY KEY;
CREATE DOMAIN d_bad AS int CHECK (VALUE > 0) DEFERRABLE;
CREATE DOMAIN d_bad AS int CHECK (VALUE > (SELECT 1));
CREATE DOMAIN d_bad AS int CHECK (VALUE > max(1));
CREATE DOMAIN d_bad AS int CHECK (VALUE > zq_class.relpages);
CREATE DOMAIN d_bad AS int CHECK (VALUE + 1);
CREATE DOMAIN d_bad AS int DEFAULT 'x';
CREATE DOMAIN d_bad AS nosuchtype;
CREATE DOMAIN d_bad AS int CHECK (VALUE > 0) CONSTRAINT c1 CHECK (VALUE < 9) CONSTRAINT c1 CHECK (VALUE < 8);
SELECT count(*) AS bad_domains FROM zq_type WHERE typname = 'd_bad';

-- The base must be a base type: not a domain, a row type or a pseudo-type.
CREATE DOMAIN posint AS int CONSTRAINT posint_check CHECK (VALUE > 0);
CREATE DOMAIN d_bad AS posint;
CREATE DOMAIN d_bad AS zq_class;
CREATE DOMAIN d_bad AS record;
CREATE DOMAIN nn AS int NOT NULL NOT NULL;

-- The catalog rows: storage copied from the base, the CHECK as a
-- constraint of the domain.
CREATE DOMAIN short_text AS varchar(3) DEFAULT 'abc';
CREATE DOMAIN int_list AS int[];
SELECT typname, typtype, format_type(typbasetype, typtypmod) AS base, typlen, typbyval,
       typalign, typnotnull, typdefault, typelem <> 0 AS is_array
  FROM zq_type WHERE typname IN ('posint', 'nn', 'short_text', 'int_list') ORDER BY typname;
SELECT conname, contype, conrelid, consrc FROM zq_constraint
  WHERE contypid = 'posint'::regtype;

-- Values entering a domain column: INSERT, UPDATE, casts, COPY.
CREATE TABLE dt (id int, p posint, n nn, s short_text);
INSERT INTO dt VALUES (1, 5, 1);
INSERT INTO dt VALUES (2, NULL, 2);
INSERT INTO dt VALUES (3, 0, 3);
INSERT INTO dt VALUES (3, -1, 3);
INSERT INTO dt VALUES (3, 1, NULL);
INSERT INTO dt (id, p) VALUES (3, 1);
INSERT INTO dt VALUES (3, 1, 3, 'abcd');
UPDATE dt SET p = p - 5 WHERE id = 1;
UPDATE dt SET p = 7 WHERE id = 2;
SELECT * FROM dt ORDER BY id;
SELECT 3::posint AS ok_cast, CAST('4' AS posint) AS ok_text;
SELECT 0::posint;
SELECT NULL::nn;
COPY dt (id, p, n) FROM STDIN;
4	8	4
5	0	5
\.
COPY dt (id, p, n) FROM STDIN;
4	8	4
\N	\N	6
\.
SELECT * FROM dt ORDER BY id;

-- Defaults: the domain's default fills a column without one of its own;
-- the column's own default wins.
CREATE TABLE dd (id int, s short_text, s2 short_text DEFAULT 'col');
INSERT INTO dd (id) VALUES (1);
SELECT * FROM dd;

-- ALTER DOMAIN ... DEFAULT changes new rows only.
ALTER DOMAIN short_text SET DEFAULT 'new';
INSERT INTO dd (id) VALUES (2);
ALTER DOMAIN short_text DROP DEFAULT;
INSERT INTO dd (id) VALUES (3);
SELECT * FROM dd ORDER BY id;
SELECT typdefault, typdefaultbin IS NULL AS no_bin FROM zq_type WHERE typname = 'short_text';

-- ALTER DOMAIN ... NOT NULL checks stored values, naming column and table.
ALTER DOMAIN posint SET NOT NULL;
DELETE FROM dt WHERE p IS NULL;
ALTER DOMAIN posint SET NOT NULL;
ALTER DOMAIN posint SET NOT NULL;
INSERT INTO dt VALUES (9, NULL, 9);
ALTER DOMAIN posint DROP NOT NULL;
INSERT INTO dt VALUES (9, NULL, 9);

-- ALTER DOMAIN ADD CONSTRAINT checks every stored value; nulls pass.
ALTER DOMAIN posint ADD CONSTRAINT posint_small CHECK (VALUE < 8);
SELECT count(*) AS small_constraints FROM zq_constraint WHERE conname = 'posint_small';
ALTER DOMAIN posint ADD CONSTRAINT posint_small CHECK (VALUE < 100);
INSERT INTO dt VALUES (10, 100, 10);
INSERT INTO dt VALUES (10, 99, 10);
ALTER DOMAIN posint ADD CHECK (VALUE <> 42);
SELECT conname, consrc FROM zq_constraint WHERE contypid = 'posint'::regtype ORDER BY conname;
ALTER DOMAIN posint ADD CONSTRAINT posint_check CHECK (VALUE < 1000);
ALTER DOMAIN posint ADD UNIQUE (x);
ALTER DOMAIN posint ADD CHECK (VALUE > id);

-- ADD COLUMN of a domain type checks the value existing rows get.
ALTER TABLE dd ADD COLUMN n nn;
ALTER TABLE dd ADD COLUMN n nn DEFAULT 0;
ALTER TABLE dd ADD COLUMN p posint DEFAULT 0;
SELECT id, n FROM dd ORDER BY id;

-- Views store nothing and are not checked.
CREATE VIEW dv AS SELECT p FROM dt;
ALTER DOMAIN posint ADD CONSTRAINT posint_le_99 CHECK (VALUE <= 99);

-- DROP CONSTRAINT: a name no constraint has is accepted silently.
ALTER DOMAIN posint DROP CONSTRAINT nosuch;
ALTER DOMAIN posint DROP CONSTRAINT posint_small;
INSERT INTO dt VALUES (11, 50, 11);
INSERT INTO dt VALUES (11, 42, 11);
SELECT id, p FROM dt ORDER BY id;

-- A domain sorts, groups and is indexed as its base type.
CREATE INDEX dt_p_idx ON dt (p);
SELECT p, count(*) FROM dt GROUP BY p ORDER BY p DESC;
SELECT DISTINCT s FROM dt ORDER BY s;

-- Only domains, only their owners.
ALTER DOMAIN int4 SET NOT NULL;
ALTER DOMAIN nosuch SET NOT NULL;
DROP DOMAIN int4;
DROP DOMAIN nosuch;
CREATE ROLE domain_stranger;
SET SESSION AUTHORIZATION domain_stranger;
ALTER DOMAIN posint DROP NOT NULL;
DROP DOMAIN posint;
RESET SESSION AUTHORIZATION;
DROP ROLE domain_stranger;

-- DROP DOMAIN: refused while columns use it, CASCADE drops them.
DROP DOMAIN posint;
DROP DOMAIN posint CASCADE;
SELECT attname FROM zq_attribute WHERE attrelid = 'dt'::regclass AND attnum > 0
  AND NOT attisdropped ORDER BY attnum;
SELECT count(*) AS posint_constraints FROM zq_constraint WHERE conname LIKE 'posint%';
DROP TABLE dt, dd;
DROP DOMAIN nn, short_text, int_list;
SELECT count(*) AS domains_left FROM zq_type WHERE typtype = 'd' AND typnamespace = 2200;
