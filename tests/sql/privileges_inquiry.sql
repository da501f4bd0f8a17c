-- Privilege inquiry: every object kind and argument form, keywords in any
-- case and with grant options, role membership with and without INHERIT,
-- and the errors for unknown roles, objects and keywords.
CREATE ROLE pi_plain LOGIN;
CREATE ROLE pi_noinh NOINHERIT;
CREATE ROLE pi_grp;
GRANT pi_grp TO pi_noinh;
CREATE SCHEMA pi_s;
CREATE TABLE pi_s."Mixed T" (a int4);
CREATE TABLE pi_t (a int4);
GRANT SELECT ON pi_t TO pi_plain;
GRANT INSERT ON pi_t TO pi_grp;
GRANT USAGE ON SCHEMA pi_s TO pi_plain WITH GRANT OPTION;
-- Tables: the six forms, keywords in any case, grant options.
SELECT has_table_privilege('pi_plain', 'pi_t', 'select') AS name_name,
       has_table_privilege('pi_t', 'SELECT') AS name,
       has_table_privilege('pi_plain', 'pi_t'::regclass, 'Select') AS name_id,
       has_table_privilege('pi_t'::regclass, 'insert') AS id,
       has_table_privilege(r.oid, 'pi_t', 'INSERT') AS id_name,
       has_table_privilege(r.oid, 'pi_t'::regclass, 'UPDATE') AS id_id
  FROM zq_authid r WHERE r.rolname = 'pi_plain';
SELECT has_table_privilege('pi_plain', 'pi_t', 'SELECT WITH GRANT OPTION') AS grant_opt,
       has_table_privilege('pi_plain', 'zq_catalog.zq_class', 'select') AS catalog,
       has_table_privilege('pi_plain', 'pi_s."Mixed T"', 'select') AS quoted,
       has_table_privilege('pi_noinh', 'pi_t', 'insert') AS noinherit,
       has_table_privilege('pi_grp', 'pi_t', 'insert') AS grp;
-- Other kinds; their names are taken exactly as written.
SELECT has_database_privilege('pi_plain', current_database(), 'temp') AS temp,
       has_database_privilege('pi_plain', current_database(), 'TEMPORARY') AS temporary,
       has_function_privilege('pi_plain', 'int4pl(int4, int4)', 'execute') AS func,
       has_language_privilege('pi_plain', 'sql', 'usage') AS lang,
       has_schema_privilege('pi_plain', 'pi_s', 'usage') AS schema_usage,
       has_schema_privilege('pi_plain', 'pi_s', 'USAGE WITH GRANT OPTION') AS schema_grant,
       has_schema_privilege('pi_plain', 'pi_s', 'create') AS schema_create,
       has_tablespace_privilege('pi_plain', 'zq_default', 'create') AS spc;
-- Role membership: MEMBER holds for a NOINHERIT member, USAGE does not.
SELECT zq_has_role('pi_noinh', 'pi_grp', 'MEMBER') AS member,
       zq_has_role('pi_noinh', 'pi_grp', 'USAGE') AS usage,
       zq_has_role('pi_noinh', 'pi_grp', 'member with admin option') AS admin,
       zq_has_role('pi_plain', 'pi_grp', 'MEMBER') AS outsider,
       zq_has_role('pi_grp', 'USAGE') AS superuser_usage;
-- Errors.
SELECT has_table_privilege('pi_t', 'SELECT,INSERT');
SELECT has_table_privilege('pi_t', ' SELECT');
SELECT has_table_privilege('pi_t', 'TEMP');
SELECT has_table_privilege('no_such_role', 'pi_t', 'SELECT');
SELECT has_table_privilege('no_such_table', 'SELECT');
SELECT has_table_privilege('pi_plain', 'pi_s.nosuch', 'select');
SELECT has_table_privilege(1::oid, 'SELECT');
SELECT has_database_privilege('no_such_db', 'CREATE');
SELECT has_function_privilege('no_such_fn(int4)', 'EXECUTE');
SELECT has_language_privilege('SQL', 'USAGE');
SELECT has_schema_privilege('PI_S', 'USAGE');
SELECT has_tablespace_privilege('no_such_spc', 'CREATE');
SELECT zq_has_role('no_such_role', 'MEMBER');
SELECT zq_has_role('pi_grp', 'EXECUTE');
-- An ordinary role asking about itself.
\c - pi_plain
SELECT has_table_privilege('zq_catalog.zq_class', 'select') AS catalog,
       has_table_privilege('pi_t', 'select') AS granted,
       has_table_privilege('pi_t', 'delete') AS not_granted;
