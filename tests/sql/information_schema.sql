-- The information schema that setupbase creates: its own tables, and views
-- of objects this script makes.
SELECT count(*) > 0 AS has_features FROM information_schema.sql_features;
SELECT feature_id, feature_name, is_supported FROM information_schema.sql_features
  WHERE feature_id IN ('E011', 'B011') AND sub_feature_id = '' ORDER BY feature_id;
SELECT implementation_info_name, character_value <> '???' AS version_set
  FROM information_schema.sql_implementation_info
  WHERE implementation_info_name = 'DBMS VERSION';
SELECT column_name, data_type, domain_name FROM information_schema.columns
  WHERE table_schema = 'information_schema' AND table_name = 'sql_features'
  ORDER BY ordinal_position;
SELECT domain_name, data_type, domain_default FROM information_schema.domains
  WHERE domain_schema = 'information_schema' ORDER BY domain_name;
SELECT constraint_name, check_clause FROM information_schema.check_constraints
  WHERE constraint_schema = 'information_schema';
SELECT catalog_name = current_database() AS same_catalog
  FROM information_schema.information_schema_catalog_name;

-- Objects of a schema of our own.
CREATE SCHEMA info;
CREATE DOMAIN info.percent AS int NOT NULL DEFAULT 50
  CONSTRAINT percent_range CHECK (VALUE BETWEEN 0 AND 100);
CREATE TABLE info.scores (
    id int PRIMARY KEY,
    score info.percent,
    note varchar(20) DEFAULT 'none',
    CONSTRAINT id_positive CHECK (id > 0)
);
CREATE VIEW info.high AS SELECT id FROM info.scores WHERE score > 90;
CREATE ROLE info_reader;
GRANT SELECT ON info.scores TO info_reader;

SELECT schema_name FROM information_schema.schemata WHERE schema_name = 'info';
SELECT table_name, table_type FROM information_schema.tables
  WHERE table_schema = 'info' ORDER BY table_name;
SELECT table_name, view_definition FROM information_schema.views WHERE table_schema = 'info';
SELECT column_name, ordinal_position, column_default, is_nullable, data_type, domain_name
  FROM information_schema.columns WHERE table_schema = 'info' AND table_name = 'scores'
  ORDER BY ordinal_position;
SELECT constraint_name, constraint_type, is_deferrable FROM information_schema.table_constraints
  WHERE table_schema = 'info' ORDER BY constraint_name;
SELECT constraint_name, check_clause FROM information_schema.check_constraints
  WHERE constraint_schema = 'info' ORDER BY constraint_name;
CREATE TABLE info.pairs (a int, b int, c int, PRIMARY KEY (c, a));
SELECT constraint_name, column_name, ordinal_position FROM information_schema.key_column_usage
  WHERE table_schema = 'info' ORDER BY constraint_name, ordinal_position;
SELECT domain_name, data_type, domain_default, udt_name FROM information_schema.domains
  WHERE domain_schema = 'info';
SELECT constraint_name, domain_name FROM information_schema.domain_constraints
  WHERE domain_schema = 'info';
SELECT table_name, column_name FROM information_schema.column_domain_usage
  WHERE domain_schema = 'info';
SELECT grantee, privilege_type FROM information_schema.table_privileges
  WHERE table_schema = 'info' AND grantee = 'info_reader';
SELECT routine_name, data_type, routine_body, is_null_call FROM information_schema.routines
  WHERE routine_schema = 'zq_catalog' AND routine_name = 'int4pl';

-- Triggers, sequences, foreign keys, composite types and function
-- parameters.
CREATE SEQUENCE info.ids;
CREATE TABLE info.sales (
    id serial PRIMARY KEY,
    score_id int REFERENCES info.scores ON DELETE CASCADE,
    pa int, pc int,
    tags text[],
    FOREIGN KEY (pa, pc) REFERENCES info.pairs (a, c) MATCH FULL ON UPDATE SET NULL
);
-- A referenced table with a primary key and a unique constraint on the
-- same column: one row per foreign key, naming the constraint whose index
-- the key uses.
CREATE TABLE info.twokeys (k int PRIMARY KEY);
ALTER TABLE info.twokeys ADD CONSTRAINT twokeys_k_unique UNIQUE (k);
CREATE TABLE info.refs (k int REFERENCES info.twokeys (k));
CREATE FUNCTION info.trig_log() RETURNS trigger AS :trigger_test_module LANGUAGE c;
CREATE TRIGGER sales_touch BEFORE INSERT OR UPDATE ON info.sales
  FOR EACH ROW EXECUTE PROCEDURE info.trig_log();
GRANT SELECT ON info.ids TO info_reader;
CREATE TYPE info.point2 AS (x float8, y float8, labels varchar(10)[]);
CREATE FUNCTION info.scale(p info.point2, factor int, OUT scaled info.point2, INOUT note text)
  AS 'SELECT $1, $3' LANGUAGE sql;
CREATE FUNCTION info.total(int[], text) RETURNS int AS 'SELECT 0' LANGUAGE sql;

SELECT sequence_name, data_type, numeric_precision, increment FROM information_schema.sequences
  WHERE sequence_schema = 'info' ORDER BY sequence_name;
SELECT trigger_name, event_manipulation, event_object_table, action_statement,
       action_orientation, condition_timing
  FROM information_schema.triggers WHERE trigger_schema = 'info'
  ORDER BY trigger_name, event_manipulation;
SELECT trigger_name, event_object_column FROM information_schema.triggered_update_columns
  WHERE trigger_schema = 'info';
SELECT constraint_name, unique_constraint_name, match_option, update_rule, delete_rule
  FROM information_schema.referential_constraints WHERE constraint_schema = 'info'
  ORDER BY constraint_name;
SELECT table_name, column_name, constraint_name FROM information_schema.constraint_column_usage
  WHERE table_schema = 'info' ORDER BY constraint_name, column_name;
SELECT udt_name, attribute_name, ordinal_position, is_nullable, data_type
  FROM information_schema.attributes WHERE udt_schema = 'info' ORDER BY ordinal_position;
SELECT r.routine_name, p.ordinal_position, p.parameter_mode, p.parameter_name, p.data_type
  FROM information_schema.routines r JOIN information_schema.parameters p USING (specific_name)
  WHERE r.routine_schema = 'info' ORDER BY r.routine_name, p.ordinal_position;
SELECT object_name, object_type, collection_type_identifier, data_type
  FROM information_schema.element_types
  WHERE object_schema = 'info' AND object_type <> 'ROUTINE' ORDER BY object_name;
SELECT r.routine_name, e.collection_type_identifier, e.data_type
  FROM information_schema.routines r
       JOIN information_schema.element_types e ON e.object_name = r.specific_name
  WHERE r.routine_schema = 'info';

-- A role sees only the tables it has some privilege on.
SET SESSION AUTHORIZATION info_reader;
SELECT table_name FROM information_schema.tables WHERE table_schema = 'info';
SELECT role_name FROM information_schema.enabled_roles;
SELECT sequence_name FROM information_schema.sequences WHERE sequence_schema = 'info';
SELECT count(*) AS others FROM information_schema.triggers WHERE trigger_schema = 'info';
SELECT count(*) AS others FROM information_schema.attributes WHERE udt_schema = 'info';
SELECT count(*) AS others FROM information_schema.constraint_column_usage WHERE table_schema = 'info';
RESET SESSION AUTHORIZATION;

DROP SCHEMA info CASCADE;
DROP ROLE info_reader;
