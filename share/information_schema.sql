--
-- The information schema: the standard views of the catalogs, made by
-- setupbase in template1.
--
-- Fed to a single-user server with -N (statements span lines and end with
-- a semicolon).  setupbase then sets the DBMS VERSION row of
-- sql_implementation_info and loads sql_features from sql_features.txt.
-- Issues that add catalogs add their views here.
--

CREATE SCHEMA information_schema;
GRANT USAGE ON SCHEMA information_schema TO PUBLIC;
SET search_path TO information_schema, public;


-- Domains of the views' columns.

CREATE DOMAIN cardinal_number AS integer
    CONSTRAINT cardinal_number_domain_check CHECK (value >= 0);

CREATE DOMAIN character_data AS character varying;

CREATE DOMAIN sql_identifier AS character varying;

CREATE DOMAIN time_stamp AS timestamp(2)
    DEFAULT current_timestamp(2);


CREATE VIEW information_schema_catalog_name AS
    SELECT CAST(current_database() AS sql_identifier) AS catalog_name;

GRANT SELECT ON information_schema_catalog_name TO PUBLIC;


CREATE TABLE sql_features (
    feature_id          character_data,
    feature_name        character_data,
    sub_feature_id      character_data,
    sub_feature_name    character_data,
    is_supported        character_data,
    comments            character_data
) WITHOUT OIDS;

GRANT SELECT ON sql_features TO PUBLIC;


CREATE TABLE sql_implementation_info (
    implementation_info_id      character_data,
    implementation_info_name    character_data,
    integer_value               cardinal_number,
    character_value             character_data,
    comments                    character_data
) WITHOUT OIDS;

INSERT INTO sql_implementation_info VALUES ('10003', 'CATALOG NAME', NULL, 'Y', NULL);
INSERT INTO sql_implementation_info VALUES ('10004', 'COLLATING SEQUENCE', NULL, '', 'not supported');
INSERT INTO sql_implementation_info VALUES ('23',    'CURSOR COMMIT BEHAVIOR', 1, NULL, 'close cursors and retain prepared statements');
INSERT INTO sql_implementation_info VALUES ('2',     'DATA SOURCE NAME', NULL, '', NULL);
INSERT INTO sql_implementation_info VALUES ('17',    'DBMS NAME', NULL, (select trim(trailing ' ' from substring(version() from '^[^0-9]*'))), NULL);
INSERT INTO sql_implementation_info VALUES ('18',    'DBMS VERSION', NULL, '???', NULL); -- set by setupbase
INSERT INTO sql_implementation_info VALUES ('26',    'DEFAULT TRANSACTION ISOLATION', 2, NULL, 'READ COMMITTED; user-settable');
INSERT INTO sql_implementation_info VALUES ('28',    'IDENTIFIER CASE', 3, NULL, 'stored in mixed case - case sensitive');
INSERT INTO sql_implementation_info VALUES ('85',    'NULL COLLATION', 0, NULL, 'nulls higher than non-nulls');
INSERT INTO sql_implementation_info VALUES ('13',    'SERVER NAME', NULL, '', NULL);
INSERT INTO sql_implementation_info VALUES ('94',    'SPECIAL CHARACTERS', NULL, '', 'all non-ASCII characters allowed');
INSERT INTO sql_implementation_info VALUES ('46',    'TRANSACTION CAPABLE', 2, NULL, 'both DML and DDL');

GRANT SELECT ON sql_implementation_info TO PUBLIC;


CREATE VIEW schemata AS
    SELECT CAST(current_database() AS sql_identifier) AS catalog_name,
           CAST(n.nspname AS sql_identifier) AS schema_name,
           CAST(u.rolname AS sql_identifier) AS schema_owner,
           CAST(null AS sql_identifier) AS default_character_set_catalog,
           CAST(null AS sql_identifier) AS default_character_set_schema,
           CAST(null AS sql_identifier) AS default_character_set_name,
           CAST(null AS character_data) AS sql_path
    FROM zq_catalog.zq_namespace n, zq_catalog.zq_authid u
    WHERE n.nspowner = u.oid AND zq_has_role(n.nspowner, 'USAGE');

GRANT SELECT ON schemata TO PUBLIC;


CREATE VIEW tables AS
    SELECT CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(nc.nspname AS sql_identifier) AS table_schema,
           CAST(c.relname AS sql_identifier) AS table_name,

           CAST(
             CASE WHEN nc.nspname LIKE 'zq!_temp!_%' ESCAPE '!' THEN 'LOCAL TEMPORARY'
                  WHEN c.relkind = 'r' THEN 'BASE TABLE'
                  WHEN c.relkind = 'v' THEN 'VIEW'
                  ELSE null END
             AS character_data) AS table_type,

           CAST(null AS sql_identifier) AS self_referencing_column_name,
           CAST(null AS character_data) AS reference_generation,

           CAST(null AS sql_identifier) AS user_defined_type_catalog,
           CAST(null AS sql_identifier) AS user_defined_type_schema,
           CAST(null AS sql_identifier) AS user_defined_type_name,

           CAST(CASE WHEN c.relkind = 'r' THEN 'YES' ELSE 'NO' END AS character_data)
             AS is_insertable_into,
           CAST('NO' AS character_data) AS is_typed,
           CAST(null AS character_data) AS commit_action

    FROM zq_catalog.zq_namespace nc, zq_catalog.zq_class c

    WHERE c.relnamespace = nc.oid
          AND c.relkind IN ('r', 'v')
          AND (zq_has_role(c.relowner, 'USAGE')
               OR has_table_privilege(c.oid, 'SELECT')
               OR has_table_privilege(c.oid, 'INSERT')
               OR has_table_privilege(c.oid, 'UPDATE')
               OR has_table_privilege(c.oid, 'DELETE')
               OR has_table_privilege(c.oid, 'RULE')
               OR has_table_privilege(c.oid, 'REFERENCES')
               OR has_table_privilege(c.oid, 'TRIGGER'));

GRANT SELECT ON tables TO PUBLIC;


CREATE VIEW views AS
    SELECT CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(nc.nspname AS sql_identifier) AS table_schema,
           CAST(c.relname AS sql_identifier) AS table_name,

           CAST(
             CASE WHEN zq_has_role(c.relowner, 'USAGE')
                  THEN zq_get_viewdef(c.oid)
                  ELSE null END
             AS character_data) AS view_definition,

           CAST('NONE' AS character_data) AS check_option,
           CAST('NO' AS character_data) AS is_updatable,
           CAST('NO' AS character_data) AS is_insertable_into

    FROM zq_catalog.zq_namespace nc, zq_catalog.zq_class c

    WHERE c.relnamespace = nc.oid
          AND c.relkind = 'v'
          AND (zq_has_role(c.relowner, 'USAGE')
               OR has_table_privilege(c.oid, 'SELECT')
               OR has_table_privilege(c.oid, 'INSERT')
               OR has_table_privilege(c.oid, 'UPDATE')
               OR has_table_privilege(c.oid, 'DELETE')
               OR has_table_privilege(c.oid, 'RULE')
               OR has_table_privilege(c.oid, 'REFERENCES')
               OR has_table_privilege(c.oid, 'TRIGGER'));

GRANT SELECT ON views TO PUBLIC;


CREATE VIEW columns AS
    SELECT CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(nc.nspname AS sql_identifier) AS table_schema,
           CAST(c.relname AS sql_identifier) AS table_name,
           CAST(a.attname AS sql_identifier) AS column_name,
           CAST(a.attnum AS cardinal_number) AS ordinal_position,
           CAST(
             CASE WHEN zq_has_role(c.relowner, 'USAGE')
                  THEN zq_get_expr(ad.adbin, ad.adrelid)
                  ELSE null END
             AS character_data) AS column_default,
           CAST(CASE WHEN a.attnotnull OR (t.typtype = 'd' AND t.typnotnull) THEN 'NO' ELSE 'YES' END
             AS character_data) AS is_nullable,
           CAST(format_type(a.atttypid, a.atttypmod) AS character_data) AS data_type,
           CAST(CASE WHEN t.typtype = 'd' THEN nt.nspname ELSE null END
             AS sql_identifier) AS domain_schema,
           CAST(CASE WHEN t.typtype = 'd' THEN t.typname ELSE null END
             AS sql_identifier) AS domain_name,
           CAST(CAST(a.attnum AS text) AS sql_identifier) AS dtd_identifier

    FROM (zq_catalog.zq_attribute a LEFT JOIN zq_catalog.zq_attrdef ad
            ON attrelid = adrelid AND attnum = adnum)
         JOIN (zq_catalog.zq_class c JOIN zq_catalog.zq_namespace nc ON (c.relnamespace = nc.oid))
            ON a.attrelid = c.oid
         JOIN (zq_catalog.zq_type t JOIN zq_catalog.zq_namespace nt ON (t.typnamespace = nt.oid))
            ON a.atttypid = t.oid

    WHERE a.attnum > 0 AND NOT a.attisdropped AND c.relkind IN ('r', 'v')
          AND (zq_has_role(c.relowner, 'USAGE')
               OR has_table_privilege(c.oid, 'SELECT')
               OR has_table_privilege(c.oid, 'INSERT')
               OR has_table_privilege(c.oid, 'UPDATE')
               OR has_table_privilege(c.oid, 'REFERENCES'));

GRANT SELECT ON columns TO PUBLIC;


CREATE VIEW applicable_roles AS
    SELECT CAST(a.rolname AS sql_identifier) AS grantee,
           CAST(b.rolname AS sql_identifier) AS role_name,
           CAST(CASE WHEN m.admin_option THEN 'YES' ELSE 'NO' END AS character_data) AS is_grantable
    FROM zq_catalog.zq_auth_members m
         JOIN zq_catalog.zq_authid a ON (m.member = a.oid)
         JOIN zq_catalog.zq_authid b ON (m.roleid = b.oid)
    WHERE zq_has_role(a.oid, 'USAGE');

GRANT SELECT ON applicable_roles TO PUBLIC;


CREATE VIEW enabled_roles AS
    SELECT CAST(a.rolname AS sql_identifier) AS role_name
    FROM zq_catalog.zq_authid a
    WHERE zq_has_role(a.oid, 'USAGE');

GRANT SELECT ON enabled_roles TO PUBLIC;


CREATE VIEW domains AS
    SELECT CAST(current_database() AS sql_identifier) AS domain_catalog,
           CAST(nt.nspname AS sql_identifier) AS domain_schema,
           CAST(t.typname AS sql_identifier) AS domain_name,
           CAST(format_type(t.typbasetype, t.typtypmod) AS character_data) AS data_type,
           CAST(t.typdefault AS character_data) AS domain_default,
           CAST(current_database() AS sql_identifier) AS udt_catalog,
           CAST(nbt.nspname AS sql_identifier) AS udt_schema,
           CAST(bt.typname AS sql_identifier) AS udt_name,
           CAST('1' AS sql_identifier) AS dtd_identifier

    FROM (zq_catalog.zq_type t JOIN zq_catalog.zq_namespace nt ON (t.typnamespace = nt.oid))
         JOIN (zq_catalog.zq_type bt JOIN zq_catalog.zq_namespace nbt ON (bt.typnamespace = nbt.oid))
            ON (t.typbasetype = bt.oid)

    WHERE t.typtype = 'd';

GRANT SELECT ON domains TO PUBLIC;


CREATE VIEW domain_constraints AS
    SELECT CAST(current_database() AS sql_identifier) AS constraint_catalog,
           CAST(rs.nspname AS sql_identifier) AS constraint_schema,
           CAST(con.conname AS sql_identifier) AS constraint_name,
           CAST(current_database() AS sql_identifier) AS domain_catalog,
           CAST(n.nspname AS sql_identifier) AS domain_schema,
           CAST(t.typname AS sql_identifier) AS domain_name,
           CAST(CASE WHEN con.condeferok THEN 'YES' ELSE 'NO' END
             AS character_data) AS is_deferrable,
           CAST(CASE WHEN con.condeferinit THEN 'YES' ELSE 'NO' END
             AS character_data) AS initially_deferred
    FROM zq_catalog.zq_namespace rs, zq_catalog.zq_namespace n,
         zq_catalog.zq_constraint con, zq_catalog.zq_type t
    WHERE rs.oid = con.connamespace
          AND n.oid = t.typnamespace
          AND t.oid = con.contypid;

GRANT SELECT ON domain_constraints TO PUBLIC;


CREATE VIEW column_domain_usage AS
    SELECT CAST(current_database() AS sql_identifier) AS domain_catalog,
           CAST(nt.nspname AS sql_identifier) AS domain_schema,
           CAST(t.typname AS sql_identifier) AS domain_name,
           CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(nc.nspname AS sql_identifier) AS table_schema,
           CAST(c.relname AS sql_identifier) AS table_name,
           CAST(a.attname AS sql_identifier) AS column_name

    FROM zq_catalog.zq_type t, zq_catalog.zq_namespace nt, zq_catalog.zq_class c,
         zq_catalog.zq_namespace nc, zq_catalog.zq_attribute a

    WHERE t.typnamespace = nt.oid
          AND c.relnamespace = nc.oid
          AND a.attrelid = c.oid
          AND a.atttypid = t.oid
          AND t.typtype = 'd'
          AND c.relkind IN ('r', 'v')
          AND a.attnum > 0
          AND NOT a.attisdropped
          AND zq_has_role(t.typowner, 'USAGE');

GRANT SELECT ON column_domain_usage TO PUBLIC;


-- CHECK constraints of domains and tables the user owns.
CREATE VIEW check_constraints AS
    SELECT CAST(current_database() AS sql_identifier) AS constraint_catalog,
           CAST(rs.nspname AS sql_identifier) AS constraint_schema,
           CAST(con.conname AS sql_identifier) AS constraint_name,
           CAST(
             CASE WHEN con.conrelid <> 0 THEN zq_get_expr(con.conbin, con.conrelid)
                  ELSE con.consrc END
             AS character_data) AS check_clause
    FROM zq_catalog.zq_constraint con
         LEFT JOIN zq_catalog.zq_namespace rs ON (rs.oid = con.connamespace)
         LEFT JOIN zq_catalog.zq_class c ON (c.oid = con.conrelid)
         LEFT JOIN zq_catalog.zq_type t ON (t.oid = con.contypid)
    WHERE zq_has_role(coalesce(c.relowner, t.typowner), 'USAGE')
          AND con.contype = 'c';

GRANT SELECT ON check_constraints TO PUBLIC;


CREATE VIEW table_constraints AS
    SELECT CAST(current_database() AS sql_identifier) AS constraint_catalog,
           CAST(nc.nspname AS sql_identifier) AS constraint_schema,
           CAST(c.conname AS sql_identifier) AS constraint_name,
           CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(nr.nspname AS sql_identifier) AS table_schema,
           CAST(r.relname AS sql_identifier) AS table_name,
           CAST(
             CASE c.contype WHEN 'c' THEN 'CHECK'
                            WHEN 'f' THEN 'FOREIGN KEY'
                            WHEN 'p' THEN 'PRIMARY KEY'
                            WHEN 'u' THEN 'UNIQUE' END
             AS character_data) AS constraint_type,
           CAST(CASE WHEN c.condeferok THEN 'YES' ELSE 'NO' END AS character_data)
             AS is_deferrable,
           CAST(CASE WHEN c.condeferinit THEN 'YES' ELSE 'NO' END AS character_data)
             AS initially_deferred

    FROM zq_catalog.zq_namespace nc, zq_catalog.zq_namespace nr,
         zq_catalog.zq_constraint c, zq_catalog.zq_class r

    WHERE nc.oid = c.connamespace AND nr.oid = r.relnamespace
          AND c.conrelid = r.oid
          AND r.relkind = 'r'
          AND (zq_has_role(r.relowner, 'USAGE')
               OR has_table_privilege(r.oid, 'SELECT')
               OR has_table_privilege(r.oid, 'INSERT')
               OR has_table_privilege(r.oid, 'UPDATE')
               OR has_table_privilege(r.oid, 'DELETE')
               OR has_table_privilege(r.oid, 'RULE')
               OR has_table_privilege(r.oid, 'REFERENCES')
               OR has_table_privilege(r.oid, 'TRIGGER'));

GRANT SELECT ON table_constraints TO PUBLIC;


CREATE VIEW routines AS
    SELECT CAST(current_database() AS sql_identifier) AS specific_catalog,
           CAST(n.nspname AS sql_identifier) AS specific_schema,
           CAST(p.proname || '_' || CAST(p.oid AS text) AS sql_identifier) AS specific_name,
           CAST(current_database() AS sql_identifier) AS routine_catalog,
           CAST(n.nspname AS sql_identifier) AS routine_schema,
           CAST(p.proname AS sql_identifier) AS routine_name,
           CAST('FUNCTION' AS character_data) AS routine_type,
           CAST(format_type(p.prorettype, NULL) AS character_data) AS data_type,
           CAST(CASE WHEN l.lanname = 'sql' THEN 'SQL' ELSE 'EXTERNAL' END AS character_data)
             AS routine_body,
           CAST(
             CASE WHEN zq_has_role(p.proowner, 'USAGE') THEN p.prosrc ELSE null END
             AS character_data) AS routine_definition,
           CAST(
             CASE WHEN l.lanname = 'c' THEN p.prosrc ELSE null END
             AS character_data) AS external_name,
           CAST(upper(l.lanname) AS character_data) AS external_language,
           CAST(CASE WHEN p.provolatile = 'i' THEN 'YES' ELSE 'NO' END AS character_data)
             AS is_deterministic,
           CAST(CASE WHEN p.proisstrict THEN 'YES' ELSE 'NO' END AS character_data)
             AS is_null_call,
           CAST(CASE WHEN p.prosecdef THEN 'DEFINER' ELSE 'INVOKER' END AS character_data)
             AS security_type

    FROM zq_catalog.zq_namespace n, zq_catalog.zq_proc p, zq_catalog.zq_language l

    WHERE n.oid = p.pronamespace AND p.prolang = l.oid
          AND (zq_has_role(p.proowner, 'USAGE')
               OR has_function_privilege(p.oid, 'EXECUTE'));

GRANT SELECT ON routines TO PUBLIC;


-- One row per privilege a role (or PUBLIC) holds on a table or view, as
-- granted by its owner.
CREATE VIEW table_privileges AS
    SELECT CAST(u_grantor.rolname AS sql_identifier) AS grantor,
           CAST(grantee.rolname AS sql_identifier) AS grantee,
           CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(nc.nspname AS sql_identifier) AS table_schema,
           CAST(c.relname AS sql_identifier) AS table_name,
           CAST(pr.type AS character_data) AS privilege_type,
           CAST(
             CASE WHEN aclcontains(c.relacl,
                                   makeaclitem(grantee.oid, u_grantor.oid, pr.type, true))
                  THEN 'YES' ELSE 'NO' END AS character_data) AS is_grantable,
           CAST('NO' AS character_data) AS with_hierarchy

    FROM zq_catalog.zq_class c,
         zq_catalog.zq_namespace nc,
         zq_catalog.zq_authid u_grantor,
         (
           SELECT oid, rolname FROM zq_catalog.zq_authid
           UNION ALL
           SELECT 0::oid, 'PUBLIC'
         ) AS grantee (oid, rolname),
         (SELECT 'SELECT' UNION ALL
          SELECT 'INSERT' UNION ALL
          SELECT 'UPDATE' UNION ALL
          SELECT 'DELETE' UNION ALL
          SELECT 'REFERENCES' UNION ALL
          SELECT 'RULE' UNION ALL
          SELECT 'TRIGGER') AS pr (type)

    WHERE c.relnamespace = nc.oid
          AND c.relkind IN ('r', 'v')
          AND aclcontains(c.relacl,
                          makeaclitem(grantee.oid, u_grantor.oid, pr.type, false))
          AND (grantee.rolname = 'PUBLIC'
               OR zq_has_role(u_grantor.oid, 'USAGE')
               OR zq_has_role(grantee.oid, 'USAGE'));

GRANT SELECT ON table_privileges TO PUBLIC;


-- The key columns of primary-key, unique and foreign-key constraints, in
-- key order (a key has at most 32 columns).
CREATE VIEW key_column_usage AS
    SELECT CAST(current_database() AS sql_identifier) AS constraint_catalog,
           CAST(nc.nspname AS sql_identifier) AS constraint_schema,
           CAST(c.conname AS sql_identifier) AS constraint_name,
           CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(nr.nspname AS sql_identifier) AS table_schema,
           CAST(r.relname AS sql_identifier) AS table_name,
           CAST(a.attname AS sql_identifier) AS column_name,
           CAST(pos.n AS cardinal_number) AS ordinal_position

    FROM zq_catalog.zq_namespace nc, zq_catalog.zq_namespace nr,
         zq_catalog.zq_constraint c, zq_catalog.zq_class r, zq_catalog.zq_attribute a,
         generate_series(1, 32) AS pos (n)

    WHERE nc.oid = c.connamespace AND nr.oid = r.relnamespace
          AND r.oid = c.conrelid
          AND c.contype IN ('p', 'u', 'f')
          AND r.relkind = 'r'
          AND a.attrelid = r.oid
          AND a.attnum = c.conkey[pos.n]
          AND zq_has_role(r.relowner, 'USAGE');

GRANT SELECT ON key_column_usage TO PUBLIC;


-- The attributes of composite types (CREATE TYPE ... AS), in the style
-- of columns.  Types carry no rights of their own: the owner sees them.
CREATE VIEW attributes AS
    SELECT CAST(current_database() AS sql_identifier) AS udt_catalog,
           CAST(nc.nspname AS sql_identifier) AS udt_schema,
           CAST(c.relname AS sql_identifier) AS udt_name,
           CAST(a.attname AS sql_identifier) AS attribute_name,
           CAST(a.attnum AS cardinal_number) AS ordinal_position,
           CAST(zq_get_expr(ad.adbin, ad.adrelid) AS character_data) AS attribute_default,
           CAST(CASE WHEN a.attnotnull OR (t.typtype = 'd' AND t.typnotnull) THEN 'NO' ELSE 'YES' END
             AS character_data) AS is_nullable,
           CAST(format_type(a.atttypid, a.atttypmod) AS character_data) AS data_type,
           CAST(current_database() AS sql_identifier) AS attribute_udt_catalog,
           CAST(nt.nspname AS sql_identifier) AS attribute_udt_schema,
           CAST(t.typname AS sql_identifier) AS attribute_udt_name,
           CAST(CAST(a.attnum AS text) AS sql_identifier) AS dtd_identifier

    FROM (zq_catalog.zq_attribute a LEFT JOIN zq_catalog.zq_attrdef ad
            ON attrelid = adrelid AND attnum = adnum)
         JOIN (zq_catalog.zq_class c JOIN zq_catalog.zq_namespace nc ON (c.relnamespace = nc.oid))
            ON a.attrelid = c.oid
         JOIN (zq_catalog.zq_type t JOIN zq_catalog.zq_namespace nt ON (t.typnamespace = nt.oid))
            ON a.atttypid = t.oid

    WHERE a.attnum > 0 AND NOT a.attisdropped AND c.relkind = 'c'
          AND zq_has_role(c.relowner, 'USAGE');

GRANT SELECT ON attributes TO PUBLIC;


-- The columns a constraint uses: the key columns of primary-key and
-- unique constraints, the referenced columns of foreign keys, and the
-- columns a CHECK constraint depends on.  Shown to the table's owner.
CREATE VIEW constraint_column_usage AS
    SELECT CAST(current_database() AS sql_identifier) AS table_catalog,
           CAST(tblschema AS sql_identifier) AS table_schema,
           CAST(tblname AS sql_identifier) AS table_name,
           CAST(colname AS sql_identifier) AS column_name,
           CAST(current_database() AS sql_identifier) AS constraint_catalog,
           CAST(cstrschema AS sql_identifier) AS constraint_schema,
           CAST(cstrname AS sql_identifier) AS constraint_name

    FROM (
        SELECT DISTINCT nr.nspname, r.relname, r.relowner, a.attname, nc.nspname, c.conname
          FROM zq_catalog.zq_namespace nr, zq_catalog.zq_class r, zq_catalog.zq_attribute a,
               zq_catalog.zq_depend d, zq_catalog.zq_namespace nc, zq_catalog.zq_constraint c
          WHERE nr.oid = r.relnamespace
                AND r.oid = a.attrelid
                AND d.refclassid = 'zq_catalog.zq_class'::regclass
                AND d.refobjid = r.oid
                AND d.refobjsubid = a.attnum
                AND d.classid = 'zq_catalog.zq_constraint'::regclass
                AND d.objid = c.oid
                AND c.connamespace = nc.oid
                AND c.contype = 'c'
                AND r.relkind = 'r'
                AND NOT a.attisdropped

        UNION ALL

        SELECT nr.nspname, r.relname, r.relowner, a.attname, nc.nspname, c.conname
          FROM zq_catalog.zq_namespace nr, zq_catalog.zq_class r, zq_catalog.zq_attribute a,
               zq_catalog.zq_namespace nc, zq_catalog.zq_constraint c,
               generate_series(1, 32) AS pos (n)
          WHERE nr.oid = r.relnamespace
                AND r.oid = a.attrelid
                AND nc.oid = c.connamespace
                AND ((c.contype IN ('p', 'u') AND r.oid = c.conrelid
                      AND a.attnum = c.conkey[pos.n])
                     OR (c.contype = 'f' AND r.oid = c.conrefrelid
                         AND a.attnum = c.confkey[pos.n]))
                AND NOT a.attisdropped
                AND r.relkind = 'r'
      ) AS x (tblschema, tblname, tblowner, colname, cstrschema, cstrname)

    WHERE zq_has_role(x.tblowner, 'USAGE');

GRANT SELECT ON constraint_column_usage TO PUBLIC;


-- The parameters of functions, one row per position (output parameters
-- included; a function has at most 100).  A function without stored modes
-- has only IN parameters, whose types are in proargtypes (numbered from 0).
CREATE VIEW parameters AS
    SELECT CAST(current_database() AS sql_identifier) AS specific_catalog,
           CAST(n.nspname AS sql_identifier) AS specific_schema,
           CAST(p.proname || '_' || CAST(p.oid AS text) AS sql_identifier) AS specific_name,
           CAST(pos.n AS cardinal_number) AS ordinal_position,
           CAST(
             CASE p.proargmodes[pos.n] WHEN 'o' THEN 'OUT'
                                       WHEN 'b' THEN 'INOUT'
                                       ELSE 'IN' END
             AS character_data) AS parameter_mode,
           CAST('NO' AS character_data) AS is_result,
           CAST('NO' AS character_data) AS as_locator,
           CAST(nullif(p.proargnames[pos.n], '') AS sql_identifier) AS parameter_name,
           CAST(format_type(t.oid, NULL) AS character_data) AS data_type,
           CAST(current_database() AS sql_identifier) AS udt_catalog,
           CAST(nt.nspname AS sql_identifier) AS udt_schema,
           CAST(t.typname AS sql_identifier) AS udt_name,
           CAST(CAST(pos.n AS text) AS sql_identifier) AS dtd_identifier

    FROM zq_catalog.zq_namespace n, zq_catalog.zq_proc p,
         zq_catalog.zq_type t, zq_catalog.zq_namespace nt,
         generate_series(1, 100) AS pos (n)

    WHERE n.oid = p.pronamespace
          AND pos.n <= coalesce(array_upper(p.proallargtypes, 1), p.pronargs)
          AND t.oid = coalesce(p.proallargtypes[pos.n], p.proargtypes[pos.n - 1])
          AND t.typnamespace = nt.oid
          AND (zq_has_role(p.proowner, 'USAGE')
               OR has_function_privilege(p.oid, 'EXECUTE'));

GRANT SELECT ON parameters TO PUBLIC;


-- Foreign keys, each with the primary-key or unique constraint of the
-- referenced table over the same set of columns, in any order (a key has
-- at most 32 columns).
CREATE VIEW referential_constraints AS
    SELECT CAST(current_database() AS sql_identifier) AS constraint_catalog,
           CAST(ncon.nspname AS sql_identifier) AS constraint_schema,
           CAST(con.conname AS sql_identifier) AS constraint_name,
           CAST(CASE WHEN npkc.nspname IS NULL THEN NULL ELSE current_database() END
             AS sql_identifier) AS unique_constraint_catalog,
           CAST(npkc.nspname AS sql_identifier) AS unique_constraint_schema,
           CAST(pkc.conname AS sql_identifier) AS unique_constraint_name,
           CAST(
             CASE con.confmatchtype WHEN 'f' THEN 'FULL'
                                    WHEN 'p' THEN 'PARTIAL'
                                    WHEN 'u' THEN 'NONE' END
             AS character_data) AS match_option,
           CAST(
             CASE con.confupdtype WHEN 'c' THEN 'CASCADE'
                                  WHEN 'n' THEN 'SET NULL'
                                  WHEN 'd' THEN 'SET DEFAULT'
                                  WHEN 'r' THEN 'RESTRICT'
                                  WHEN 'a' THEN 'NO ACTION' END
             AS character_data) AS update_rule,
           CAST(
             CASE con.confdeltype WHEN 'c' THEN 'CASCADE'
                                  WHEN 'n' THEN 'SET NULL'
                                  WHEN 'd' THEN 'SET DEFAULT'
                                  WHEN 'r' THEN 'RESTRICT'
                                  WHEN 'a' THEN 'NO ACTION' END
             AS character_data) AS delete_rule

    FROM (zq_catalog.zq_namespace ncon
          JOIN zq_catalog.zq_constraint con ON ncon.oid = con.connamespace
          JOIN zq_catalog.zq_class c ON con.conrelid = c.oid)
         LEFT JOIN
         (zq_catalog.zq_constraint pkc
          JOIN zq_catalog.zq_namespace npkc ON pkc.connamespace = npkc.oid)
         -- The unique constraint is the one whose index the foreign key
         -- uses (the key depends on that index, the index on its
         -- constraint), so a table with several unique constraints on the
         -- same columns still gives one row per foreign key.
         ON con.conrefrelid = pkc.conrelid
            AND pkc.contype IN ('p', 'u')
            AND EXISTS (SELECT 1 FROM zq_catalog.zq_depend dfk, zq_catalog.zq_depend dix
                        WHERE dfk.classid = 'zq_catalog.zq_constraint'::regclass
                              AND dfk.objid = con.oid
                              AND dfk.refclassid = 'zq_catalog.zq_class'::regclass
                              AND dix.classid = 'zq_catalog.zq_class'::regclass
                              AND dix.objid = dfk.refobjid
                              AND dix.refclassid = 'zq_catalog.zq_constraint'::regclass
                              AND dix.refobjid = pkc.oid
                              AND dix.deptype = 'i')

    WHERE c.relkind = 'r'
          AND con.contype = 'f'
          AND (zq_has_role(c.relowner, 'USAGE')
               OR has_table_privilege(c.oid, 'SELECT')
               OR has_table_privilege(c.oid, 'INSERT')
               OR has_table_privilege(c.oid, 'UPDATE')
               OR has_table_privilege(c.oid, 'DELETE')
               OR has_table_privilege(c.oid, 'RULE')
               OR has_table_privilege(c.oid, 'REFERENCES')
               OR has_table_privilege(c.oid, 'TRIGGER'));

GRANT SELECT ON referential_constraints TO PUBLIC;


-- Sequences.  Their bounds, increment and cycle flag live in each
-- sequence's own row, not in a catalog, so those columns are null.
CREATE VIEW sequences AS
    SELECT CAST(current_database() AS sql_identifier) AS sequence_catalog,
           CAST(nc.nspname AS sql_identifier) AS sequence_schema,
           CAST(c.relname AS sql_identifier) AS sequence_name,
           CAST('bigint' AS character_data) AS data_type,
           CAST(64 AS cardinal_number) AS numeric_precision,
           CAST(2 AS cardinal_number) AS numeric_precision_radix,
           CAST(0 AS cardinal_number) AS numeric_scale,
           CAST(null AS cardinal_number) AS maximum_value,
           CAST(null AS cardinal_number) AS minimum_value,
           CAST(null AS cardinal_number) AS increment,
           CAST(null AS character_data) AS cycle_option

    FROM zq_catalog.zq_namespace nc, zq_catalog.zq_class c

    WHERE c.relnamespace = nc.oid
          AND c.relkind = 'S'
          AND (zq_has_role(c.relowner, 'USAGE')
               OR has_table_privilege(c.oid, 'SELECT')
               OR has_table_privilege(c.oid, 'UPDATE'));

GRANT SELECT ON sequences TO PUBLIC;


-- User triggers (not the internal ones of foreign keys), one row per
-- event.  tgtype: bit 0 row, bit 1 before, bits 2-4 insert, delete, update.
CREATE VIEW triggers AS
    SELECT CAST(current_database() AS sql_identifier) AS trigger_catalog,
           CAST(n.nspname AS sql_identifier) AS trigger_schema,
           CAST(t.tgname AS sql_identifier) AS trigger_name,
           CAST(em.text AS character_data) AS event_manipulation,
           CAST(current_database() AS sql_identifier) AS event_object_catalog,
           CAST(n.nspname AS sql_identifier) AS event_object_schema,
           CAST(c.relname AS sql_identifier) AS event_object_table,
           CAST(null AS cardinal_number) AS action_order,
           CAST(null AS character_data) AS action_condition,
           CAST(
             substring(zq_get_triggerdef(t.oid) FROM
                       position('EXECUTE PROCEDURE' IN zq_get_triggerdef(t.oid)))
             AS character_data) AS action_statement,
           CAST(CASE WHEN t.tgtype & 1 = 1 THEN 'ROW' ELSE 'STATEMENT' END
             AS character_data) AS action_orientation,
           CAST(CASE WHEN t.tgtype & 2 = 2 THEN 'BEFORE' ELSE 'AFTER' END
             AS character_data) AS condition_timing,
           CAST(null AS sql_identifier) AS condition_reference_old_table,
           CAST(null AS sql_identifier) AS condition_reference_new_table

    FROM zq_catalog.zq_namespace n, zq_catalog.zq_class c, zq_catalog.zq_trigger t,
         (SELECT 4, 'INSERT' UNION ALL
          SELECT 8, 'DELETE' UNION ALL
          SELECT 16, 'UPDATE') AS em (num, text)

    WHERE n.oid = c.relnamespace
          AND c.oid = t.tgrelid
          AND t.tgtype & em.num <> 0
          AND NOT t.tgisconstraint
          AND (zq_has_role(c.relowner, 'USAGE')
               OR has_table_privilege(c.oid, 'SELECT')
               OR has_table_privilege(c.oid, 'INSERT')
               OR has_table_privilege(c.oid, 'UPDATE')
               OR has_table_privilege(c.oid, 'DELETE')
               OR has_table_privilege(c.oid, 'RULE')
               OR has_table_privilege(c.oid, 'REFERENCES')
               OR has_table_privilege(c.oid, 'TRIGGER'));

GRANT SELECT ON triggers TO PUBLIC;


-- The columns named in UPDATE OF of user triggers (tgattr, numbered
-- from 0; at most 32).
CREATE VIEW triggered_update_columns AS
    SELECT CAST(current_database() AS sql_identifier) AS trigger_catalog,
           CAST(n.nspname AS sql_identifier) AS trigger_schema,
           CAST(t.tgname AS sql_identifier) AS trigger_name,
           CAST(current_database() AS sql_identifier) AS event_object_catalog,
           CAST(n.nspname AS sql_identifier) AS event_object_schema,
           CAST(c.relname AS sql_identifier) AS event_object_table,
           CAST(a.attname AS sql_identifier) AS event_object_column

    FROM zq_catalog.zq_namespace n, zq_catalog.zq_class c, zq_catalog.zq_trigger t,
         zq_catalog.zq_attribute a, generate_series(0, 31) AS pos (n)

    WHERE n.oid = c.relnamespace
          AND c.oid = t.tgrelid
          AND a.attrelid = c.oid
          AND a.attnum = t.tgattr[pos.n]
          AND NOT t.tgisconstraint
          AND NOT a.attisdropped
          AND (zq_has_role(c.relowner, 'USAGE')
               OR has_table_privilege(c.oid, 'SELECT')
               OR has_table_privilege(c.oid, 'INSERT')
               OR has_table_privilege(c.oid, 'UPDATE')
               OR has_table_privilege(c.oid, 'DELETE')
               OR has_table_privilege(c.oid, 'RULE')
               OR has_table_privilege(c.oid, 'REFERENCES')
               OR has_table_privilege(c.oid, 'TRIGGER'));

GRANT SELECT ON triggered_update_columns TO PUBLIC;


-- The element types of array-typed columns, composite-type attributes,
-- domains and function parameters.  collection_type_identifier matches the
-- dtd_identifier of the object's row in columns, attributes, domains or
-- parameters; each branch shows what that view shows.
CREATE VIEW element_types AS
    SELECT CAST(current_database() AS sql_identifier) AS object_catalog,
           CAST(x.objschema AS sql_identifier) AS object_schema,
           CAST(x.objname AS sql_identifier) AS object_name,
           CAST(x.objtype AS character_data) AS object_type,
           CAST(x.objdtdid AS sql_identifier) AS collection_type_identifier,
           CAST(format_type(bt.oid, NULL) AS character_data) AS data_type,
           CAST(current_database() AS sql_identifier) AS udt_catalog,
           CAST(nbt.nspname AS sql_identifier) AS udt_schema,
           CAST(bt.typname AS sql_identifier) AS udt_name,
           CAST('a' || x.objdtdid AS sql_identifier) AS dtd_identifier

    FROM zq_catalog.zq_type at, zq_catalog.zq_type bt, zq_catalog.zq_namespace nbt,
         (
           /* columns of tables and views, and attributes of composite types */
           SELECT nc.nspname, c.relname,
                  CASE WHEN c.relkind = 'c' THEN 'USER-DEFINED TYPE' ELSE 'TABLE' END,
                  CAST(a.attnum AS text), a.atttypid
             FROM zq_catalog.zq_namespace nc, zq_catalog.zq_class c, zq_catalog.zq_attribute a
             WHERE c.relnamespace = nc.oid AND a.attrelid = c.oid
                   AND a.attnum > 0 AND NOT a.attisdropped
                   AND ((c.relkind IN ('r', 'v')
                         AND (zq_has_role(c.relowner, 'USAGE')
                              OR has_table_privilege(c.oid, 'SELECT')
                              OR has_table_privilege(c.oid, 'INSERT')
                              OR has_table_privilege(c.oid, 'UPDATE')
                              OR has_table_privilege(c.oid, 'REFERENCES')))
                        OR (c.relkind = 'c' AND zq_has_role(c.relowner, 'USAGE')))

           UNION ALL

           /* domains */
           SELECT nt.nspname, t.typname, 'DOMAIN', '1', t.typbasetype
             FROM zq_catalog.zq_namespace nt, zq_catalog.zq_type t
             WHERE t.typnamespace = nt.oid AND t.typtype = 'd'

           UNION ALL

           /* function parameters */
           SELECT CAST(CAST(p.specific_schema AS text) AS name),
                  CAST(CAST(p.specific_name AS text) AS name), 'ROUTINE',
                  CAST(p.dtd_identifier AS text), t.oid
             FROM parameters p, zq_catalog.zq_namespace nt, zq_catalog.zq_type t
             WHERE t.typnamespace = nt.oid
                   AND nt.nspname = CAST(CAST(p.udt_schema AS text) AS name)
                   AND t.typname = CAST(CAST(p.udt_name AS text) AS name)
         ) AS x (objschema, objname, objtype, objdtdid, objtypeid)

    WHERE at.oid = x.objtypeid
          AND at.typelem <> 0 AND at.typlen = -1
          AND bt.oid = at.typelem
          AND bt.typnamespace = nbt.oid;

GRANT SELECT ON element_types TO PUBLIC;


-- Not created, for want of what they describe: column_privileges and
-- role_column_grants (privileges are kept per table, not per column), and
-- sql_languages, sql_packages and sql_sizing (their data files).
