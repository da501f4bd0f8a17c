-- The deparser: view, index, constraint and default texts.  Round trips:
-- each view text, executed again in a second schema, gives the same text.
CREATE SCHEMA ru;
CREATE SCHEMA ru2;
SET search_path = ru, public;
-- Identifier quoting: plain lower-case names stay bare; upper case, a
-- leading digit, punctuation, keywords and the empty name are quoted.
SELECT quote_ident('my_table2') AS a, quote_ident('_x') AS b, quote_ident('My_table') AS c,
       quote_ident('2abc') AS d, quote_ident('a-b') AS e, quote_ident('select') AS f,
       quote_ident('user') AS g, quote_ident('') AS h, quote_ident('a"b') AS i;
CREATE TABLE base (id int4 PRIMARY KEY, "Name" text NOT NULL, "select" int4, val numeric,
                   big int8, CHECK (val > 0::numeric), UNIQUE ("Name", "select"));
CREATE TABLE other (id int4, note text DEFAULT 'it''s', tabbed text DEFAULT E'a\tb',
                    n int4 DEFAULT 2 + 3 * 4);
-- Views: joins, sub-selects, CASE, casts, quoted names, precedence,
-- constants, grouping, ordering and limits.
CREATE VIEW v_join AS SELECT b.id, b."Name", o.note FROM base b JOIN other o ON b.id = o.id WHERE b."select" > 1;
CREATE VIEW v_left AS SELECT * FROM base b LEFT JOIN other o USING (id);
CREATE VIEW v_cross AS SELECT b.id, o.n FROM base b CROSS JOIN other o;
CREATE VIEW v_sub AS SELECT id FROM base WHERE id IN (SELECT id FROM other) AND EXISTS (SELECT 1 FROM other o WHERE o.id = base.id)
   AND id < ANY (SELECT n FROM other) AND "select" = (SELECT max(n) FROM other);
CREATE VIEW v_case AS SELECT CASE WHEN id > 10 THEN 'big' WHEN id > 5 THEN 'mid' ELSE 'small' END AS size,
       CASE id WHEN 1 THEN 'one' ELSE 'other' END AS name1, id::text AS idtext, "Name"::varchar(10) AS short FROM base;
CREATE VIEW v_ops AS SELECT id + "select" * 2 AS a, (id + "select") * 2 AS b, id - ("select" - 1) AS c,
       (id - "select") - 1 AS d, big + 42 AS e, val * 2 AS f, val + 1.5 AS g, 'it''s'::text AS h, E'x\ty'::text AS i,
       val IS NULL AND NOT (id = 1) AND (id = 2 OR id = 3) AS j, 42::int8 AS k, 2::numeric AS l, 'NaN'::float8 AS m FROM base;
CREATE VIEW "Mixed View" AS SELECT "Name" AS "Col", count(*) AS n FROM base GROUP BY "Name" HAVING count(*) > 1 ORDER BY "Name" DESC LIMIT ALL OFFSET 1;
CREATE VIEW v_distinct AS SELECT DISTINCT ON (id) id, "Name" FROM base ORDER BY id, "Name" LIMIT 5;
SELECT c.relname, zq_get_viewdef(c.oid) FROM zq_class c JOIN zq_namespace n ON n.oid = c.relnamespace
 WHERE n.nspname = 'ru' AND c.relkind = 'v' ORDER BY c.relname;
-- Pretty forms: the paren flag drops redundant parentheses, the indent
-- flag puts clauses on their own lines.
SELECT zq_get_viewdef('v_ops', true);
SELECT zq_get_viewdef('ru."Mixed View"'::text, true);
SELECT zq_get_viewdef('v_join'::regclass, true);
-- The name forms and what is not a view.
SELECT zq_get_viewdef('ru.v_sub') = zq_get_viewdef('v_sub'::regclass) AS same;
SELECT zq_get_viewdef('base') AS tbl, zq_get_viewdef(0::oid) AS nothing;
SELECT zq_get_viewdef('no_such_view');
-- Round trips of the texts above, executed in the second schema.
CREATE VIEW ru2.v_join AS SELECT b.id, b."Name", o.note FROM (ru.base b JOIN ru.other o ON ((b.id = o.id))) WHERE (b."select" > 1);
CREATE VIEW ru2.v_left AS SELECT b.id, b."Name", b."select", b.val, b.big, o.note, o.tabbed, o.n FROM (ru.base b LEFT JOIN ru.other o USING (id));
CREATE VIEW ru2.v_sub AS SELECT base.id FROM ru.base WHERE ((((base.id IN (SELECT other.id FROM ru.other)) AND (EXISTS (SELECT 1 FROM ru.other o WHERE (o.id = base.id)))) AND (base.id < ANY (SELECT other.n FROM ru.other))) AND (base."select" = (SELECT max(other.n) AS max FROM ru.other)));
CREATE VIEW ru2.v_case AS SELECT CASE WHEN (base.id > 10) THEN 'big'::text WHEN (base.id > 5) THEN 'mid'::text ELSE 'small'::text END AS size, CASE base.id WHEN 1 THEN 'one'::text ELSE 'other'::text END AS name1, (base.id)::text AS idtext, (base."Name")::character varying(10) AS short FROM ru.base;
CREATE VIEW ru2.v_ops AS SELECT (base.id + (base."select" * 2)) AS a, ((base.id + base."select") * 2) AS b, (base.id - (base."select" - 1)) AS c, ((base.id - base."select") - 1) AS d, (base.big + 42) AS e, (base.val * (2)::numeric) AS f, (base.val + 1.5) AS g, 'it''s'::text AS h, E'x\011y'::text AS i, (((base.val IS NULL) AND (NOT (base.id = 1))) AND ((base.id = 2) OR (base.id = 3))) AS j, 42::bigint AS k, 2::numeric AS l, 'NaN'::double precision AS m FROM ru.base;
CREATE VIEW ru2."Mixed View" AS SELECT base."Name" AS "Col", count(*) AS n FROM ru.base GROUP BY base."Name" HAVING (count(*) > 1) ORDER BY base."Name" DESC OFFSET 1 LIMIT ALL;
SET search_path = ru2, ru, public;
SELECT a.relname, replace(zq_get_viewdef(a.oid), 'ru.', '') = replace(zq_get_viewdef(b.oid), 'ru.', '') AS same
  FROM zq_class a JOIN zq_namespace an ON an.oid = a.relnamespace,
       zq_class b JOIN zq_namespace bn ON bn.oid = b.relnamespace
 WHERE a.relname = b.relname AND an.nspname = 'ru' AND bn.nspname = 'ru2'
 ORDER BY 1;
-- A relation outside the search path is written qualified.
SET search_path = public;
SELECT zq_get_viewdef('ru.v_cross'::regclass);
SET search_path = ru, public;
-- A function returning records, its columns typed where it is used (by a
-- built-in name, with a modifier, a type of this schema): the types are
-- written resolved, with or without a user alias, and make the view again.
CREATE TYPE pair AS (x int4, y int4);
CREATE FUNCTION recs() RETURNS SETOF record AS 'SELECT 1, ''ab''::varchar, (2, 3)::ru.pair' LANGUAGE sql;
CREATE VIEW v_recs AS SELECT * FROM recs() AS t(a int, "B" varchar(5), p pair);
CREATE VIEW v_recs_bare AS SELECT "B" FROM recs() AS ("a" int4, "B" text, p ru.pair);
SELECT zq_get_viewdef('v_recs') AS recs, zq_get_viewdef('v_recs_bare') AS bare;
SELECT * FROM v_recs;
CREATE VIEW ru2.v_recs AS SELECT t.a, t."B", t.p FROM recs() t(a integer, "B" character varying(5), p pair);
CREATE VIEW ru2.v_recs_bare AS SELECT recs."B" FROM recs() recs(a integer, "B" text, p pair);
SELECT zq_get_viewdef('ru2.v_recs') = zq_get_viewdef('v_recs') AS same,
       zq_get_viewdef('ru2.v_recs_bare') = zq_get_viewdef('v_recs_bare') AS same_bare;
-- Those types are the ones the path found when the view was made: under
-- another path the view reads the same rows, its text names the type
-- qualified where that path would not find it, and the type cannot be
-- dropped from under a view that uses it (even without selecting it).
CREATE SCHEMA typs2;
CREATE TYPE typs2.pair AS (x int, y text);
CREATE FUNCTION typs2.g() RETURNS SETOF record AS 'SELECT ROW(1, ''p'')::typs2.pair, 7' LANGUAGE sql;
SET search_path = typs2, public;
CREATE VIEW public.vp AS SELECT * FROM g() AS t(q pair, n int);
SELECT zq_get_viewdef('public.vp') AS under_its_path;
RESET search_path;
SELECT * FROM public.vp;
SELECT zq_get_viewdef('public.vp') AS elsewhere;
SELECT definition FROM zq_views WHERE viewname = 'vp';
CREATE TYPE public.pair AS (a text);
SELECT (q).y, n FROM public.vp;
CREATE VIEW public.vn AS SELECT n FROM typs2.g() AS t(q typs2.pair, n int);
DROP TYPE typs2.pair;
DROP VIEW public.vp;
DROP TYPE typs2.pair;
-- A domain named text ahead of the system schema changes neither the
-- rows of a system view typed by a column definition list nor what its
-- text means.
CREATE DOMAIN typs2.text AS int4;
SET search_path = typs2, zq_catalog, public;
SELECT count(*) > 0 AS has_locks FROM zq_locks WHERE locktype IS NOT NULL;
SELECT position('l(locktype zq_catalog.text, ' IN zq_get_viewdef('zq_catalog.zq_locks')) > 0 AS qualified;
SET search_path = ru, public;
-- Indexes: whole definitions and single key columns.
CREATE UNIQUE INDEX "Base Three" ON base (id, "select", big);
CREATE INDEX base_lower ON base (lower("Name"));
CREATE INDEX base_concat ON base (("Name" || 'x'));
CREATE INDEX base_partial ON base (id) WHERE val > 10::numeric AND "select" IS NOT NULL;
SELECT c.relname, zq_get_indexdef(c.oid) FROM zq_class c JOIN zq_index i ON i.indexrelid = c.oid
 WHERE i.indrelid = 'base'::regclass ORDER BY c.relname;
SELECT k, zq_get_indexdef('"Base Three"'::regclass, k, true) FROM generate_series(0, 4) k;
-- Constraints and column defaults.
SELECT conname, contype, zq_get_constraintdef(oid), zq_get_constraintdef(oid, true) AS pretty FROM zq_constraint
 WHERE conrelid = 'base'::regclass ORDER BY conname;
SELECT a.attname, zq_get_expr(d.adbin, d.adrelid), zq_get_expr(d.adbin, d.adrelid, true) AS pretty
  FROM zq_attrdef d JOIN zq_attribute a ON a.attrelid = d.adrelid AND a.attnum = d.adnum
 WHERE d.adrelid = 'other'::regclass ORDER BY a.attnum;
SELECT zq_get_expr(adbin, 0::oid) IS NULL AS no_relation FROM zq_attrdef WHERE adrelid = 'other'::regclass LIMIT 1;
-- The stored source of defaults and CHECK constraints is the deparsed
-- expression, as zq_get_expr and zq_get_constraintdef give it, also for a
-- default set and a constraint added later.
ALTER TABLE other ALTER COLUMN id SET DEFAULT 40 + 2;
ALTER TABLE other ADD CONSTRAINT other_ck CHECK (id <> 13 OR id IS NULL);
SELECT a.attname, d.adsrc, d.adsrc = zq_get_expr(d.adbin, d.adrelid) AS same
  FROM zq_attrdef d JOIN zq_attribute a ON a.attrelid = d.adrelid AND a.attnum = d.adnum
 WHERE d.adrelid IN ('other'::regclass, 'base'::regclass) ORDER BY d.adrelid, a.attnum;
SELECT conname, consrc, zq_get_constraintdef(oid) FROM zq_constraint
 WHERE conrelid IN ('other'::regclass, 'base'::regclass) AND contype = 'c' ORDER BY conname;
-- Role names, serial sequences and missing rules.
SELECT zq_get_userbyid(oid) = rolname AS superuser_name, zq_get_userbyid(9999) AS unknown
  FROM zq_authid WHERE oid = 10;
SELECT zq_get_serial_sequence('ru.base', 'id') IS NULL AS no_sequence;
SELECT zq_get_serial_sequence('ru.base', 'nosuch');
SELECT zq_get_serial_sequence('ru.base', 'name');
SELECT zq_get_ruledef(0::oid), zq_get_ruledef(0::oid, true);
