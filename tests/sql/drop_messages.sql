-- DROP of relations: the messages for a missing relation and for one of
-- another kind (with the hint naming the DROP that fits it), and what is
-- reported about dependents, a view being named rather than its rule.
\set VERBOSITY verbose
CREATE TABLE dm_t (a int);
CREATE INDEX dm_i ON dm_t (a);
CREATE SEQUENCE dm_s;
CREATE VIEW dm_v AS SELECT a FROM dm_t;
CREATE TYPE dm_c AS (x int);

-- Missing relations.
DROP TABLE dm_nosuch;
DROP SEQUENCE dm_nosuch;
DROP VIEW dm_nosuch;
DROP INDEX dm_nosuch;
DROP TABLE nosuch_schema.dm_nosuch;

-- Relations of another kind.
DROP TABLE dm_v;
DROP TABLE dm_i;
DROP VIEW dm_t;
DROP INDEX dm_t;
DROP INDEX dm_s;
DROP SEQUENCE dm_c;
DROP SEQUENCE dm_v;

-- A missing second name aborts the statement: the first table survives.
CREATE TABLE dm_t2 (a int);
DROP TABLE dm_t2, dm_nosuch;
SELECT count(*) FROM zq_class WHERE relname = 'dm_t2';

-- A view depends on its table: RESTRICT names the view, CASCADE drops it.
DROP TABLE dm_t;
DROP TABLE dm_t RESTRICT;
SELECT relname FROM zq_class WHERE relname IN ('dm_t', 'dm_v') ORDER BY 1;
CREATE VIEW dm_v2 AS SELECT v.a FROM dm_v v;
DROP TABLE dm_t CASCADE;
SELECT relname FROM zq_class WHERE relname IN ('dm_t', 'dm_v', 'dm_v2') ORDER BY 1;
-- A schema's cascade names each view once, not the view's rule as well.
CREATE SCHEMA dm;
CREATE TABLE dm.t (a int);
CREATE VIEW dm.v AS SELECT a FROM dm.t;
DROP SCHEMA dm CASCADE;
DROP SEQUENCE dm_s;
DROP TYPE dm_c;
DROP TABLE dm_t2;
