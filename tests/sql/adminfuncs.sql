-- Administration functions: human-readable sizes, relation and database
-- sizes, file access inside the data directory only, signals, the lock
-- status snapshot and the statistics accessors (no collector runs, so they
-- answer 0 and null).
SELECT zq_size_pretty(10239) AS a, zq_size_pretty(10240) AS b, zq_size_pretty(10485759) AS c,
       zq_size_pretty(10485760) AS d, zq_size_pretty(16642998272) AS e, zq_size_pretty(10995116277760) AS f,
       zq_size_pretty(-5) AS g, zq_size_pretty(9223372036854775807) AS h;
-- Relation sizes count every segment; the total adds indexes.
CREATE TABLE af_t (id int4 PRIMARY KEY, note text);
SELECT zq_relation_size('af_t') AS empty_table;
INSERT INTO af_t VALUES (1, 'one');
CHECKPOINT;
SELECT zq_relation_size('af_t') AS one_page, zq_relation_size('af_t'::regclass) AS by_oid,
       zq_total_relation_size('af_t') > zq_relation_size('af_t') AS with_index;
SELECT zq_relation_size('no_such_table');
SELECT zq_database_size(current_database()) > 0 AS db_size,
       zq_database_size(d.oid) = zq_database_size(current_database()) AS same
  FROM zq_database d WHERE d.datname = current_database();
SELECT zq_database_size('no_such_db');
-- Other scripts write into the default tablespace meanwhile: its two forms
-- are checked apart, not compared.
SELECT zq_tablespace_size('zq_global') > 0 AS global, zq_tablespace_size(1663) > 0 AS by_oid,
       zq_tablespace_size('zq_default') > 0 AS by_name;
SELECT zq_tablespace_size('no_such_spc');
SELECT count(*) AS current FROM zq_database WHERE datname = current_database();
SELECT nullvalue(NULL::int4) AS a, nullvalue(1) AS b, nonnullvalue(NULL::text) AS c, nonnullvalue('x'::text) AS d;
-- Files: relative paths below the data directory, absolute ones only
-- inside it (by whole components), ".." never.
SELECT length(zq_read_file('ZQ_VERSION', 0, 100)) > 0 AS relative,
       zq_read_file(current_setting('data_directory') || '/ZQ_VERSION', 0, 100) = zq_read_file('ZQ_VERSION', 0, 100) AS absolute_inside,
       length(zq_read_file('zequantodb.conf', -100, 1000)) AS last_100,
       length(zq_read_file('ZQ_VERSION', 100000, 10)) AS past_end;
SELECT zq_read_file('../x', 0, 10);
SELECT zq_read_file('global/../ZQ_VERSION', 0, 10);
SELECT zq_read_file('base/..', 0, 10);
SELECT zq_read_file('/etc/passwd', 0, 10);
SELECT zq_read_file(current_setting('data_directory') || '2/x', 0, 10);
SELECT zq_read_file(current_setting('data_directory') || '/../x', 0, 10);
SELECT zq_read_file('ZQ_VERSION', 0, -1);
SELECT zq_read_file('ZQ_VERSION', 0, 1073741820);
SELECT size > 0 AS sized, isdir, creation IS NULL AS no_creation
  FROM zq_stat_file('base') AS f(size int8, access timestamptz, modification timestamptz,
                                 change timestamptz, creation timestamptz, isdir bool);
SELECT d FROM zq_ls_dir('.') AS d WHERE d IN ('base', 'global', 'ZQ_VERSION') ORDER BY d;
SELECT count(*) > 0 AS has_databases FROM zq_tablespace_databases(1663) AS t;
SELECT count(*) AS none FROM zq_tablespace_databases(1664) AS t;
-- Signals go only to server processes.
SELECT zq_cancel_backend(1);
SELECT zq_rotate_logfile();
-- Lock status: each held mode is one row.
BEGIN;
SELECT count(*) FROM af_t;
LOCK TABLE af_t IN ROW EXCLUSIVE MODE;
SELECT l.mode, l.granted, l.pid = zq_backend_pid() AS mine
  FROM zq_lock_status() AS l(locktype text, database oid, relation oid, page int4, tuple int2,
       transactionid xid, classid oid, objid oid, objsubid int2, transaction xid, pid int4,
       mode text, granted bool)
 WHERE l.locktype = 'relation' AND l.relation = 'af_t'::regclass ORDER BY l.mode;
COMMIT;
-- Statistics accessors on what the collector does not know (row counters are off).
SELECT zq_stat_get_numscans('af_t'::regclass) AS scans, zq_stat_get_tuples_inserted('af_t'::regclass) AS ins,
       zq_stat_get_db_numbackends(12345) AS backends, zq_stat_get_db_xact_commit(1) AS commits;
SELECT zq_stat_get_backend_pid(99) AS pid, zq_stat_get_backend_userid(99) AS userid,
       zq_stat_get_backend_activity(99) AS activity, zq_stat_get_backend_client_port(99) AS port,
       zq_stat_get_backend_client_addr(99) AS addr, zq_stat_get_backend_start(99) AS start;
SELECT count(*) = coalesce(max(b), 0) AS numbered FROM zq_stat_get_backend_idset() AS b;
SELECT zq_stat_reset();
-- An ordinary role may read none of it.
CREATE ROLE af_plain LOGIN;
\c - af_plain
SELECT zq_read_file('ZQ_VERSION', 0, 10);
SELECT zq_ls_dir('.');
SELECT * FROM zq_stat_file('base') AS f(size int8, access timestamptz, modification timestamptz,
                                        change timestamptz, creation timestamptz, isdir bool);
SELECT zq_cancel_backend(1);
SELECT zq_reload_conf();
SELECT zq_rotate_logfile();
SELECT zq_stat_reset();
-- A value absent from a column; the name must name relation and column.
CREATE TABLE ni (k int4, o oid);
INSERT INTO ni VALUES (1, 10);
INSERT INTO ni VALUES (NULL, NULL);
SELECT int4notin(1, 'ni.k'), int4notin(2, 'ni.k'), int4notin(1, 'public.ni.k');
SELECT oidnotin(10, 'ni.o'), oidnotin(11, 'ni.o'), oidnotin(0, 'ni.o');
SELECT int4notin(1, 'k');
SELECT int4notin(1, 'ni.nosuch');
DROP TABLE ni;
