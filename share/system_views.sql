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

-- Statistics views over the statistics accessors.  The system variants
-- show the catalog and TOAST schemas, the user variants the rest.
CREATE VIEW zq_stat_all_tables AS
    SELECT
            C.oid AS relid,
            N.nspname AS schemaname,
            C.relname AS relname,
            zq_stat_get_numscans(C.oid) AS seq_scan,
            zq_stat_get_tuples_returned(C.oid) AS seq_tup_read,
            sum(zq_stat_get_numscans(I.indexrelid)) AS idx_scan,
            sum(zq_stat_get_tuples_fetched(I.indexrelid)) AS idx_tup_fetch,
            zq_stat_get_tuples_inserted(C.oid) AS n_tup_ins,
            zq_stat_get_tuples_updated(C.oid) AS n_tup_upd,
            zq_stat_get_tuples_deleted(C.oid) AS n_tup_del
    FROM zq_class C LEFT JOIN
         zq_index I ON C.oid = I.indrelid
         LEFT JOIN zq_namespace N ON (N.oid = C.relnamespace)
    WHERE C.relkind IN ('r', 't')
    GROUP BY C.oid, N.nspname, C.relname;

CREATE VIEW zq_stat_sys_tables AS
    SELECT * FROM zq_stat_all_tables
    WHERE schemaname IN ('zq_catalog', 'zq_toast');

CREATE VIEW zq_stat_user_tables AS
    SELECT * FROM zq_stat_all_tables
    WHERE schemaname NOT IN ('zq_catalog', 'zq_toast');

CREATE VIEW zq_statio_all_tables AS
    SELECT
            C.oid AS relid,
            N.nspname AS schemaname,
            C.relname AS relname,
            zq_stat_get_blocks_fetched(C.oid) -
                    zq_stat_get_blocks_hit(C.oid) AS heap_blks_read,
            zq_stat_get_blocks_hit(C.oid) AS heap_blks_hit,
            sum(zq_stat_get_blocks_fetched(I.indexrelid) -
                    zq_stat_get_blocks_hit(I.indexrelid)) AS idx_blks_read,
            sum(zq_stat_get_blocks_hit(I.indexrelid)) AS idx_blks_hit,
            zq_stat_get_blocks_fetched(T.oid) -
                    zq_stat_get_blocks_hit(T.oid) AS toast_blks_read,
            zq_stat_get_blocks_hit(T.oid) AS toast_blks_hit,
            zq_stat_get_blocks_fetched(X.oid) -
                    zq_stat_get_blocks_hit(X.oid) AS tidx_blks_read,
            zq_stat_get_blocks_hit(X.oid) AS tidx_blks_hit
    FROM zq_class C LEFT JOIN
            zq_index I ON C.oid = I.indrelid LEFT JOIN
            zq_class T ON C.reltoastrelid = T.oid LEFT JOIN
            zq_class X ON T.reltoastidxid = X.oid
            LEFT JOIN zq_namespace N ON (N.oid = C.relnamespace)
    WHERE C.relkind IN ('r', 't')
    GROUP BY C.oid, N.nspname, C.relname, T.oid, X.oid;

CREATE VIEW zq_statio_sys_tables AS
    SELECT * FROM zq_statio_all_tables
    WHERE schemaname IN ('zq_catalog', 'zq_toast');

CREATE VIEW zq_statio_user_tables AS
    SELECT * FROM zq_statio_all_tables
    WHERE schemaname NOT IN ('zq_catalog', 'zq_toast');

CREATE VIEW zq_stat_all_indexes AS
    SELECT
            C.oid AS relid,
            I.oid AS indexrelid,
            N.nspname AS schemaname,
            C.relname AS relname,
            I.relname AS indexrelname,
            zq_stat_get_numscans(I.oid) AS idx_scan,
            zq_stat_get_tuples_returned(I.oid) AS idx_tup_read,
            zq_stat_get_tuples_fetched(I.oid) AS idx_tup_fetch
    FROM zq_class C JOIN
            zq_index X ON C.oid = X.indrelid JOIN
            zq_class I ON I.oid = X.indexrelid
            LEFT JOIN zq_namespace N ON (N.oid = C.relnamespace)
    WHERE C.relkind IN ('r', 't');

CREATE VIEW zq_stat_sys_indexes AS
    SELECT * FROM zq_stat_all_indexes
    WHERE schemaname IN ('zq_catalog', 'zq_toast');

CREATE VIEW zq_stat_user_indexes AS
    SELECT * FROM zq_stat_all_indexes
    WHERE schemaname NOT IN ('zq_catalog', 'zq_toast');

CREATE VIEW zq_statio_all_indexes AS
    SELECT
            C.oid AS relid,
            I.oid AS indexrelid,
            N.nspname AS schemaname,
            C.relname AS relname,
            I.relname AS indexrelname,
            zq_stat_get_blocks_fetched(I.oid) -
                    zq_stat_get_blocks_hit(I.oid) AS idx_blks_read,
            zq_stat_get_blocks_hit(I.oid) AS idx_blks_hit
    FROM zq_class C JOIN
            zq_index X ON C.oid = X.indrelid JOIN
            zq_class I ON I.oid = X.indexrelid
            LEFT JOIN zq_namespace N ON (N.oid = C.relnamespace)
    WHERE C.relkind IN ('r', 't');

CREATE VIEW zq_statio_sys_indexes AS
    SELECT * FROM zq_statio_all_indexes
    WHERE schemaname IN ('zq_catalog', 'zq_toast');

CREATE VIEW zq_statio_user_indexes AS
    SELECT * FROM zq_statio_all_indexes
    WHERE schemaname NOT IN ('zq_catalog', 'zq_toast');

CREATE VIEW zq_statio_all_sequences AS
    SELECT
            C.oid AS relid,
            N.nspname AS schemaname,
            C.relname AS relname,
            zq_stat_get_blocks_fetched(C.oid) -
                    zq_stat_get_blocks_hit(C.oid) AS blks_read,
            zq_stat_get_blocks_hit(C.oid) AS blks_hit
    FROM zq_class C
            LEFT JOIN zq_namespace N ON (N.oid = C.relnamespace)
    WHERE C.relkind = 'S';

CREATE VIEW zq_statio_sys_sequences AS
    SELECT * FROM zq_statio_all_sequences
    WHERE schemaname IN ('zq_catalog', 'zq_toast');

CREATE VIEW zq_statio_user_sequences AS
    SELECT * FROM zq_statio_all_sequences
    WHERE schemaname NOT IN ('zq_catalog', 'zq_toast');

CREATE VIEW zq_stat_activity AS
    SELECT
            D.oid AS datid,
            D.datname AS datname,
            zq_stat_get_backend_pid(S.backendid) AS procpid,
            zq_stat_get_backend_userid(S.backendid) AS usesysid,
            U.rolname AS usename,
            zq_stat_get_backend_activity(S.backendid) AS current_query,
            zq_stat_get_backend_activity_start(S.backendid) AS query_start,
            zq_stat_get_backend_start(S.backendid) AS backend_start,
            zq_stat_get_backend_client_addr(S.backendid) AS client_addr,
            zq_stat_get_backend_client_port(S.backendid) AS client_port
    FROM zq_database D,
            (SELECT zq_stat_get_backend_idset() AS backendid) AS S,
            zq_authid U
    WHERE zq_stat_get_backend_dbid(S.backendid) = D.oid AND
            zq_stat_get_backend_userid(S.backendid) = U.oid;

CREATE VIEW zq_stat_database AS
    SELECT
            D.oid AS datid,
            D.datname AS datname,
            zq_stat_get_db_numbackends(D.oid) AS numbackends,
            zq_stat_get_db_xact_commit(D.oid) AS xact_commit,
            zq_stat_get_db_xact_rollback(D.oid) AS xact_rollback,
            zq_stat_get_db_blocks_fetched(D.oid) -
                    zq_stat_get_db_blocks_hit(D.oid) AS blks_read,
            zq_stat_get_db_blocks_hit(D.oid) AS blks_hit
    FROM zq_database D;

-- One row per held lock mode and per awaited lock.
CREATE VIEW zq_locks AS
    SELECT *
    FROM zq_lock_status() AS L
    (locktype text, database oid, relation oid, page int4, tuple int2,
     transactionid xid, classid oid, objid oid, objsubid int2,
     transaction xid, pid int4, mode text, granted boolean);

-- One row per prepared transaction, with the names of its owner and
-- database.
CREATE VIEW zq_prepared_xacts AS
    SELECT P.transaction, P.gid, P.prepared,
           U.rolname AS owner, D.datname AS database
    FROM zq_prepared_xact() AS P
    (transaction xid, gid text, prepared timestamptz, ownerid oid, dbid oid)
         LEFT JOIN zq_authid U ON P.ownerid = U.oid
         LEFT JOIN zq_database D ON P.dbid = D.oid;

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
