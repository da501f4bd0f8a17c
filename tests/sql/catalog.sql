-- Catalog reads: conditions, joins, ordering, grouping and aggregates.
SELECT relname, relkind FROM zq_class WHERE relname IN ('zq_class', 'zq_type', 'zq_proc') ORDER BY relname;
SELECT typname, typlen, typbyval FROM zq_type WHERE typname IN ('int2', 'int4', 'int8', 'text', 'bool') ORDER BY typlen, typname;
SELECT c.relname, a.attname, a.attnum
  FROM zq_class c JOIN zq_attribute a ON a.attrelid = c.oid
 WHERE c.relname = 'zq_am' AND a.attnum BETWEEN 1 AND 3
 ORDER BY a.attnum;
SELECT count(*) > 50 AS many_types FROM zq_type;
SELECT relkind, count(*) > 0 AS some FROM zq_class WHERE relkind IN ('r', 'i') GROUP BY relkind ORDER BY relkind;
SELECT amname FROM zq_am WHERE amname = 'btree';
SELECT datname FROM zq_database WHERE datname = 'template1';
SELECT 1 + 2 AS three, 'a' || 'b' AS ab, 7 / 2 AS half, NULL IS NULL AS isnull;
SELECT g, g * g AS square FROM generate_series(1, 5) g WHERE g % 2 = 1 ORDER BY g DESC;
SELECT nosuchcolumn FROM zq_class;
SELECT * FROM no_such_table;
-- Catalogs made in bootstrap mode: only the leading run of fixed-width
-- columns is NOT NULL, so a column behind a variable-width one may hold a
-- null and a superuser can update such rows.
SELECT a.attname, a.attnotnull FROM zq_attribute a
 WHERE a.attrelid = 'zq_authid'::regclass AND a.attname IN ('rolconnlimit', 'rolpassword', 'rolvaliduntil')
 ORDER BY a.attnum;
SELECT c.relname, a.attname FROM zq_class c JOIN zq_attribute a ON a.attrelid = c.oid
 WHERE c.relnamespace = 11 AND c.relkind = 'r' AND a.attnum > 1 AND a.attnotnull
   AND EXISTS (SELECT 1 FROM zq_attribute b WHERE b.attrelid = a.attrelid
               AND b.attnum BETWEEN 1 AND a.attnum - 1 AND NOT b.attnotnull);
UPDATE zq_authid SET rolcatupdate = rolcatupdate WHERE rolname = current_user AND rolpassword IS NULL;
