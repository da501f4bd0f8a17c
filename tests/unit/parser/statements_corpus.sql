-- One example of every statement kind the grammar accepts, one per line:
--   statement;  -- NodeKind
-- stmt_corpus_test.cpp parses each line alone and checks the kind of the
-- statement node it gives, and that every statement node kind appears.

-- Queries and data changes
SELECT a, count(*) FROM t WHERE b > 1 GROUP BY a ORDER BY a LIMIT 5;  -- SelectStmt
INSERT INTO s.t (a, b) VALUES (1, DEFAULT);  -- InsertStmt
UPDATE ONLY t SET a = a + 1 FROM u WHERE t.id = u.id;  -- UpdateStmt
DELETE FROM t USING u WHERE t.id = u.id;  -- DeleteStmt
COPY BINARY t (a, b) WITH OIDS FROM STDIN DELIMITERS '|' WITH NULL AS '' CSV HEADER;  -- CopyStmt
TRUNCATE TABLE a, b;  -- TruncateStmt
LOCK TABLE t IN SHARE ROW EXCLUSIVE MODE NOWAIT;  -- LockStmt

-- Tables, indexes, sequences
CREATE TEMP TABLE t (a int PRIMARY KEY, b text NOT NULL DEFAULT 'x', LIKE u, FOREIGN KEY (a) REFERENCES r (x) ON DELETE CASCADE) INHERITS (p) WITHOUT OIDS ON COMMIT DROP;  -- CreateStmt
CREATE TABLE x (a, b) AS SELECT 1, 2;  -- SelectStmt
CREATE TABLE x AS EXECUTE p (1);  -- ExecuteStmt
CREATE UNIQUE INDEX i ON t USING btree (a, lower(b), (a + 1)) TABLESPACE ts WHERE a > 0;  -- IndexStmt
CREATE SEQUENCE q INCREMENT BY 2 MINVALUE 1 NO MAXVALUE START WITH 10 CACHE 5 CYCLE;  -- CreateSeqStmt
ALTER SEQUENCE q RESTART WITH 1;  -- AlterSeqStmt
ALTER TABLE t ADD COLUMN c int, ALTER c SET DEFAULT 0, DROP CONSTRAINT k CASCADE;  -- AlterTableStmt
ALTER INDEX i SET TABLESPACE ts;  -- AlterTableStmt
DROP TABLE a, b CASCADE;  -- DropStmt

-- Functions, aggregates, operators, types
CREATE OR REPLACE FUNCTION f(IN a int, OUT b int) RETURNS int AS 'select $1' LANGUAGE sql STRICT;  -- CreateFunctionStmt
ALTER FUNCTION f(int) IMMUTABLE;  -- AlterFunctionStmt
DROP FUNCTION f(int) CASCADE;  -- RemoveFuncStmt
CREATE AGGREGATE agg (basetype = int, sfunc = int4pl, stype = int);  -- DefineStmt
CREATE OPERATOR === (leftarg = int, rightarg = int, procedure = int4eq);  -- DefineStmt
CREATE TYPE ty (input = ty_in, output = ty_out);  -- DefineStmt
CREATE TYPE pair AS (a int, b text);  -- CompositeTypeStmt
DROP AGGREGATE agg(int);  -- RemoveAggrStmt
DROP OPERATOR - (NONE, int);  -- RemoveOperStmt
CREATE OPERATOR CLASS c FOR TYPE int USING btree AS OPERATOR 1 <, FUNCTION 1 cmp(int, int);  -- CreateOpClassStmt
DROP OPERATOR CLASS c USING btree;  -- RemoveOpClassStmt
CREATE CAST (int AS text) WITHOUT FUNCTION AS IMPLICIT;  -- CreateCastStmt
DROP CAST (int AS text);  -- DropCastStmt
CREATE DEFAULT CONVERSION cv FOR 'LATIN1' TO 'UTF8' FROM f;  -- CreateConversionStmt
CREATE DOMAIN d AS int CHECK (VALUE > 0);  -- CreateDomainStmt
ALTER DOMAIN d SET NOT NULL;  -- AlterDomainStmt
CREATE TRUSTED LANGUAGE plx HANDLER plx_call VALIDATOR plx_check;  -- CreatePLangStmt
DROP LANGUAGE plx;  -- DropPLangStmt
CREATE TABLESPACE ts OWNER joe LOCATION '/srv/ts';  -- CreateTableSpaceStmt
DROP TABLESPACE ts;  -- DropTableSpaceStmt

-- Triggers, rules, views, schemas, databases
CREATE TRIGGER tr BEFORE INSERT OR UPDATE ON t FOR EACH ROW EXECUTE PROCEDURE f('x');  -- CreateTrigStmt
CREATE CONSTRAINT TRIGGER ct AFTER DELETE ON t FROM r DEFERRABLE FOR EACH ROW EXECUTE PROCEDURE f();  -- CreateTrigStmt
DROP TRIGGER tr ON t;  -- DropPropertyStmt
CREATE RULE r AS ON UPDATE TO t WHERE NEW.a <> OLD.a DO INSTEAD (NOTIFY t; UPDATE u SET a = NEW.a);  -- RuleStmt
DROP RULE r ON t;  -- DropPropertyStmt
CREATE OR REPLACE VIEW v (a) AS SELECT 1;  -- ViewStmt
CREATE SCHEMA sc AUTHORIZATION joe CREATE TABLE t (a int) GRANT SELECT ON t TO PUBLIC;  -- CreateSchemaStmt
CREATE DATABASE db WITH TEMPLATE = template0 ENCODING 'UTF8' CONNECTION LIMIT 10;  -- NewbaseStmt
ALTER DATABASE db CONNECTION LIMIT 20;  -- AlterDatabaseStmt
ALTER DATABASE db SET search_path TO a, b;  -- AlterDatabaseSetStmt
DROP DATABASE db;  -- DelbaseStmt

-- COMMENT, RENAME, SET SCHEMA, OWNER TO
COMMENT ON FUNCTION f(int) IS 'adds one';  -- CommentStmt
ALTER TABLE t RENAME COLUMN a TO b;  -- RenameStmt
ALTER TRIGGER tr ON t RENAME TO tr2;  -- RenameStmt
ALTER TYPE ty SET SCHEMA other;  -- AlterObjectSchemaStmt
ALTER OPERATOR CLASS c USING btree OWNER TO joe;  -- AlterOwnerStmt

-- Roles and privileges
CREATE USER u WITH PASSWORD 'secret' NEWROLE IN GROUP staff;  -- CreateRoleStmt
ALTER ROLE u NOLOGIN;  -- AlterRoleStmt
ALTER GROUP staff ADD USER u;  -- AlterRoleStmt
ALTER USER u SET datestyle TO 'ISO';  -- AlterRoleSetStmt
DROP ROLE a, b;  -- DropRoleStmt
GRANT SELECT, INSERT ON TABLE t TO joe WITH GRANT OPTION;  -- GrantStmt
REVOKE ALL ON DATABASE db FROM PUBLIC CASCADE;  -- GrantStmt
GRANT admins TO joe WITH ADMIN OPTION;  -- GrantRoleStmt
REVOKE admins FROM joe;  -- GrantRoleStmt

-- Transactions, configuration, cursors, prepared statements, utilities
BEGIN ISOLATION LEVEL SERIALIZABLE READ ONLY;  -- TransactionStmt
SAVEPOINT sp;  -- TransactionStmt
COMMIT PREPARED 'gid';  -- TransactionStmt
SET LOCAL search_path TO a, b;  -- VariableSetStmt
SHOW TRANSACTION ISOLATION LEVEL;  -- VariableShowStmt
RESET ALL;  -- VariableResetStmt
SET CONSTRAINTS ALL IMMEDIATE;  -- ConstraintsSetStmt
DECLARE c BINARY SCROLL CURSOR WITH HOLD FOR SELECT 1;  -- DeclareCursorStmt
FETCH BACKWARD 2 FROM c;  -- FetchStmt
MOVE ALL IN c;  -- FetchStmt
FETCH NEXT c;  -- FetchStmt
CLOSE c;  -- ClosePortalStmt
PREPARE p (int) AS SELECT $1;  -- PrepareStmt
EXECUTE p (1);  -- ExecuteStmt
DEALLOCATE p;  -- DeallocateStmt
NOTIFY ev;  -- NotifyStmt
LISTEN ev;  -- ListenStmt
UNLISTEN *;  -- UnlistenStmt
LOAD 'plx';  -- LoadStmt
VACUUM FULL VERBOSE ANALYZE t (a);  -- VacuumStmt
ANALYZE t;  -- VacuumStmt
CLUSTER i ON t;  -- ClusterStmt
REINDEX DATABASE db;  -- ReindexStmt
CHECKPOINT;  -- CheckPointStmt
EXPLAIN ANALYZE SELECT * FROM t;  -- ExplainStmt
