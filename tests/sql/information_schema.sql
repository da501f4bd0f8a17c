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

-- A role sees only the tables it has some privilege on.
SET SESSION AUTHORIZATION info_reader;
SELECT table_name FROM information_schema.tables WHERE table_schema = 'info';
SELECT role_name FROM information_schema.enabled_roles;
RESET SESSION AUTHORIZATION;

DROP SCHEMA info CASCADE;
DROP ROLE info_reader;
