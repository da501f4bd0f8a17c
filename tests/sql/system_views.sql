-- The system views set-up creates: roles, tables, views, indexes, rules and
-- settings (read through show_all_settings, changed through its rule).
CREATE TABLE sv_t (a int PRIMARY KEY, b text);
CREATE VIEW sv_v AS SELECT a FROM sv_t WHERE a > 0;
SELECT rolname = current_user AS me, rolsuper FROM zq_roles WHERE rolname = current_user;
SELECT schemaname, tablename, hasindexes FROM zq_tables WHERE tablename = 'sv_t';
SELECT viewname, definition FROM zq_views WHERE viewname = 'sv_v';
SELECT indexname, indexdef FROM zq_indexes WHERE tablename = 'sv_t';
SELECT name, setting, vartype FROM zq_settings WHERE name = 'work_mem';
UPDATE zq_settings SET setting = '2048' WHERE name = 'work_mem';
SHOW work_mem;
SELECT count(*) > 50 AS many FROM zq_settings;
DROP VIEW sv_v;
DROP TABLE sv_t;
