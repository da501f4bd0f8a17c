--
-- System views and functions made by setupbase in template1.
--
-- Fed to a single-user server with -N, so statements may span lines; each
-- ends with a semicolon.  Issues that add commands add their objects here.
--

CREATE VIEW zq_roles AS
    SELECT
        rolname,
        rolsuper,
        rolinherit,
        rolcreaterole,
        rolnewbase,
        rolcatupdate,
        rolcanlogin,
        rolconnlimit,
        '********'::text as rolpassword,
        rolvaliduntil,
        rolconfig,
        oid
    FROM zq_authid;

CREATE VIEW zq_shadow AS
    SELECT
        rolname AS usename,
        zq_authid.oid AS usesysid,
        rolnewbase AS usecreatedb,
        rolsuper AS usesuper,
        rolcatupdate AS usecatupd,
        rolpassword AS passwd,
        rolvaliduntil::abstime AS valuntil,
        rolconfig AS useconfig
    FROM zq_authid
    WHERE rolcanlogin;

REVOKE ALL on zq_shadow FROM public;

CREATE VIEW zq_group AS
    SELECT
        rolname AS groname,
        oid AS grosysid,
        ARRAY(SELECT member FROM zq_auth_members WHERE roleid = oid) AS grolist
    FROM zq_authid
    WHERE NOT rolcanlogin;

CREATE VIEW zq_user AS
    SELECT
        usename,
        usesysid,
        usecreatedb,
        usesuper,
        usecatupd,
        '********'::text as passwd,
        valuntil,
        useconfig
    FROM zq_shadow;

REVOKE ALL on zq_user FROM public;

CREATE VIEW zq_rules AS
    SELECT
        N.nspname AS schemaname,
        C.relname AS tablename,
        R.rulename AS rulename,
        zq_get_ruledef(R.oid) AS definition
    FROM (zq_rewrite R JOIN zq_class C ON (C.oid = R.ev_class))
        LEFT JOIN zq_namespace N ON (N.oid = C.relnamespace)
    WHERE R.rulename != '_RETURN';

CREATE VIEW zq_views AS
    SELECT
        N.nspname AS schemaname,
        C.relname AS viewname,
        zq_get_userbyid(C.relowner) AS viewowner,
        zq_get_viewdef(C.oid) AS definition
    FROM zq_class C LEFT JOIN zq_namespace N ON (N.oid = C.relnamespace)
    WHERE C.relkind = 'v';

CREATE VIEW zq_tables AS
    SELECT
        N.nspname AS schemaname,
        C.relname AS tablename,
        zq_get_userbyid(C.relowner) AS tableowner,
        T.spcname AS tablespace,
        C.relhasindex AS hasindexes,
        C.relhasrules AS hasrules,
        (C.reltriggers > 0) AS hastriggers
    FROM zq_class C LEFT JOIN zq_namespace N ON (N.oid = C.relnamespace)
         LEFT JOIN zq_tablespace T ON (T.oid = C.reltablespace)
    WHERE C.relkind = 'r';

CREATE VIEW zq_indexes AS
    SELECT
        N.nspname AS schemaname,
        C.relname AS tablename,
        I.relname AS indexname,
        T.spcname AS tablespace,
        zq_get_indexdef(I.oid) AS indexdef
    FROM zq_index X JOIN zq_class C ON (C.oid = X.indrelid)
         JOIN zq_class I ON (I.oid = X.indexrelid)
         LEFT JOIN zq_namespace N ON (N.oid = C.relnamespace)
         LEFT JOIN zq_tablespace T ON (T.oid = I.reltablespace)
    WHERE C.relkind = 'r' AND I.relkind = 'i';

CREATE VIEW zq_settings AS
    SELECT *
    FROM show_all_settings() AS A
    (name text, setting text, category text, short_desc text, extra_desc text,
     context text, vartype text, source text, min_val text, max_val text);

CREATE RULE zq_settings_u AS
    ON UPDATE TO zq_settings
    WHERE new.name = old.name DO
    SELECT set_config(old.name, new.setting, 'f');

CREATE RULE zq_settings_n AS
    ON UPDATE TO zq_settings
    DO INSTEAD NOTHING;

GRANT SELECT, UPDATE ON zq_settings TO PUBLIC;

-- The comment of an object, looked up by its oid and the name of its
-- catalog.
CREATE FUNCTION obj_description(oid, name) RETURNS text
    AS $$select description from zq_catalog.zq_description
          where objoid = $1 and classoid =
            (select oid from zq_catalog.zq_class where relname = $2
             and relnamespace = 11) and objsubid = 0$$
    LANGUAGE SQL STRICT;

-- The comment of a table column, looked up by the table's oid and the
-- column number.
CREATE FUNCTION col_description(oid, int) RETURNS text
    AS $$select description from zq_catalog.zq_description
          where objoid = $1 and classoid = 'zq_catalog.zq_class'::regclass
          and objsubid = $2$$
    LANGUAGE SQL STRICT;
