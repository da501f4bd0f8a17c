-- User-defined functions: creation, use in queries, overloading,
-- replacement, attributes, renames, schema moves, drops; casts; the rights
-- of other roles.
\set super :USER

-- SQL functions in queries; an overload on text; a strict function skips nulls.
CREATE FUNCTION add_one(int) RETURNS int AS 'select $1 + 1' LANGUAGE sql IMMUTABLE STRICT;
CREATE FUNCTION add_one(text) RETURNS text AS 'select $1 || ''+1''' LANGUAGE sql;
CREATE TABLE nums (n int);
INSERT INTO nums VALUES (1);
INSERT INTO nums VALUES (2);
INSERT INTO nums VALUES (NULL);
SELECT n, add_one(n) FROM nums WHERE add_one(n) > 2 OR n IS NULL ORDER BY n;
SELECT add_one('x'), add_one(41);
SELECT p.proname, t.typname AS returns, p.provolatile, p.proisstrict, p.prosecdef
  FROM zq_proc p JOIN zq_type t ON t.oid = p.prorettype
 WHERE p.proname = 'add_one' ORDER BY t.typname;
CREATE OR REPLACE FUNCTION add_one(int) RETURNS int AS 'select $1 + 100' LANGUAGE sql;
SELECT add_one(1);
CREATE FUNCTION add_one(int) RETURNS int AS 'select 0' LANGUAGE sql;
CREATE OR REPLACE FUNCTION add_one(int) RETURNS text AS 'select ''a''' LANGUAGE sql;

-- Ambiguous calls.
CREATE FUNCTION pick(int8, int4) RETURNS text AS 'select ''first''::text' LANGUAGE sql;
CREATE FUNCTION pick(int4, int8) RETURNS text AS 'select ''second''::text' LANGUAGE sql;
SELECT pick(1::int8, 1), pick(1, 1::int8);
SELECT pick(1, 1);

-- OUT parameters decide the result type.
CREATE FUNCTION two_out(OUT a int, OUT b text) AS 'select 1, ''x''::text' LANGUAGE sql;
SELECT p.prorettype::regtype, p.proallargtypes, p.proargmodes, p.proargnames, p.pronargs
  FROM zq_proc p WHERE p.proname = 'two_out';
CREATE FUNCTION one_out(IN x int, OUT y int) AS 'select $1 * 2' LANGUAGE sql;
SELECT one_out(21);
SELECT p.prorettype::regtype, p.proargmodes, p.proargnames FROM zq_proc p WHERE p.proname = 'one_out';
CREATE FUNCTION bad_out(OUT a int, OUT b int) RETURNS integer AS 'select 1, 2' LANGUAGE sql;
CREATE FUNCTION no_result(int) AS 'select 1' LANGUAGE sql;

-- Faulty definitions, one fault each.
CREATE FUNCTION e_body() RETURNS int LANGUAGE sql;
CREATE FUNCTION e_lang() RETURNS int AS 'select 1';
CREATE FUNCTION e_twice() RETURNS int AS 'select 1' LANGUAGE sql LANGUAGE sql;
CREATE FUNCTION e_strict() RETURNS int AS 'select 1' LANGUAGE sql STRICT CALLED ON NULL INPUT;
CREATE FUNCTION e_as() RETURNS int AS 'select 1', 'x' LANGUAGE sql;
CREATE FUNCTION e_nolang() RETURNS int AS 'x' LANGUAGE nosuchlang;
CREATE FUNCTION e_argtype(nosuchtype) RETURNS int AS 'select 1' LANGUAGE sql;
CREATE FUNCTION e_setof(setof int) RETURNS int AS 'select 1' LANGUAGE sql;
CREATE FUNCTION e_rettype() RETURNS nosuchtype AS 'select 1' LANGUAGE sql;

-- C and internal functions may name a type not defined yet: a shell.
CREATE FUNCTION shelltype_in(cstring) RETURNS shelltype AS 'int4in' LANGUAGE internal STRICT;
SELECT typname, typisdefined FROM zq_type WHERE typname = 'shelltype';
CREATE FUNCTION shelltype_out(shelltype) RETURNS cstring AS 'int4out' LANGUAGE internal STRICT;
CREATE FUNCTION shell_arg_sql(shelltype) RETURNS int AS 'select 1' LANGUAGE sql;
CREATE FUNCTION shell_ret_sql() RETURNS shelltype AS 'select 1' LANGUAGE sql;

-- An internal function's empty body and a C function's missing link
-- symbol stand for the function's own name.
CREATE FUNCTION int4pl(int, int) RETURNS int AS '' LANGUAGE internal STRICT;
CREATE FUNCTION times_ten(int) RETURNS int AS :defrem_test_module, 'defrem_times_ten' LANGUAGE c STRICT;
CREATE FUNCTION defrem_times_ten(int) RETURNS int AS :defrem_test_module LANGUAGE c STRICT;
SELECT public.int4pl(2, 3), times_ten(4), defrem_times_ten(5);
SELECT p.proname, p.prosrc FROM zq_proc p JOIN zq_namespace n ON n.oid = p.pronamespace
 WHERE n.nspname = 'public' AND p.proname IN ('int4pl', 'times_ten', 'defrem_times_ten')
 ORDER BY 1;

-- Old-style WITH items.
CREATE FUNCTION w1(int) RETURNS int AS 'select $1' LANGUAGE sql WITH (isStrict, isCachable, foo);
SELECT provolatile, proisstrict FROM zq_proc WHERE proname = 'w1';

-- ALTER FUNCTION.
ALTER FUNCTION w1(int) STABLE CALLED ON NULL INPUT SECURITY DEFINER;
SELECT provolatile, proisstrict, prosecdef FROM zq_proc WHERE proname = 'w1';
ALTER FUNCTION w1(int) STABLE VOLATILE;
ALTER FUNCTION count("any") STRICT;
ALTER FUNCTION nosuch(int) STRICT;

-- Renames and schema moves.
ALTER FUNCTION w1(int) RENAME TO w2;
SELECT w2(5);
CREATE FUNCTION w3(int) RETURNS int AS 'select $1 * 3' LANGUAGE sql;
ALTER FUNCTION w3(int) RENAME TO w2;
ALTER FUNCTION count("any") RENAME TO cnt;
CREATE SCHEMA fn_other;
ALTER FUNCTION w2(int) SET SCHEMA fn_other;
SELECT fn_other.w2(7);
SELECT w2(7);
ALTER FUNCTION fn_other.w2(int) SET SCHEMA fn_other;
ALTER FUNCTION w3(int) SET SCHEMA zq_toast;
ALTER FUNCTION w3(int) RENAME TO w2;
ALTER FUNCTION w2(int) SET SCHEMA fn_other;
ALTER FUNCTION w2(int) SET SCHEMA nosuchschema;

-- DROP FUNCTION.
DROP FUNCTION count("any");
DROP FUNCTION public.int4pl(int, int);
DROP FUNCTION nosuch(int);
DROP FUNCTION add_one(int);
SELECT add_one(1);

-- Casts: explicit only, then implicit; a function in use by a cast.
CREATE FUNCTION yes_no(bool) RETURNS text AS 'select case when $1 then ''yes'' else ''no'' end' LANGUAGE sql IMMUTABLE;
CREATE FUNCTION shout(text) RETURNS text AS 'select upper($1)' LANGUAGE sql;
CREATE CAST (bool AS text) WITH FUNCTION yes_no(bool);
SELECT CAST(true AS text), false::text;
SELECT shout(true);
DROP CAST (bool AS text);
CREATE CAST (bool AS text) WITH FUNCTION yes_no(bool) AS IMPLICIT;
SELECT shout(true);
SELECT castcontext FROM zq_cast WHERE castsource = 'bool'::regtype AND casttarget = 'text'::regtype;
CREATE CAST (bool AS text) WITH FUNCTION yes_no(bool) AS ASSIGNMENT;
DROP FUNCTION yes_no(bool);
DROP FUNCTION yes_no(bool) CASCADE;
SELECT count(*) FROM zq_cast WHERE castsource = 'bool'::regtype AND casttarget = 'text'::regtype;
DROP CAST (bool AS text);

-- Cast checks: the types, then the function, then the pair.
CREATE FUNCTION int4_self(int4, int4) RETURNS int4 AS 'select $1' LANGUAGE sql;
CREATE FUNCTION int4_self3(int4, int4, bool) RETURNS int4 AS 'select $1' LANGUAGE sql;
CREATE FUNCTION int4_one(int4) RETURNS int4 AS 'select $1' LANGUAGE sql;
CREATE FUNCTION int4_text2(int4, text) RETURNS int4 AS 'select $1' LANGUAGE sql;
CREATE FUNCTION int4_int3(int4, int4, int4) RETURNS int4 AS 'select $1' LANGUAGE sql;
CREATE FUNCTION int4_four(int4, int4, bool, int4) RETURNS int4 AS 'select $1' LANGUAGE sql;
CREATE FUNCTION int4_set(int4) RETURNS SETOF date AS 'select null::date' LANGUAGE sql;
CREATE CAST (nosuch AS int4) WITHOUT FUNCTION;
CREATE CAST (int4 AS nosuch) WITHOUT FUNCTION;
CREATE CAST (shelltype AS int4) WITHOUT FUNCTION;
CREATE CAST (int4 AS record) WITHOUT FUNCTION;
CREATE CAST (int4 AS int4) WITH FUNCTION int4_one(int4);
CREATE CAST (int4 AS int4) WITH FUNCTION int4_text2(int4, text);
CREATE CAST (int4 AS int4) WITH FUNCTION int4_int3(int4, int4, int4);
CREATE CAST (int4 AS int4) WITH FUNCTION int4_four(int4, int4, bool, int4);
CREATE CAST (int8 AS int4) WITH FUNCTION int4_one(int4);
CREATE CAST (int4 AS date) WITH FUNCTION int4_one(int4);
CREATE CAST (int4 AS date) WITH FUNCTION int4_set(int4);
CREATE CAST (int4 AS int8) WITHOUT FUNCTION;
CREATE CAST (int4 AS int4) WITHOUT FUNCTION;
CREATE CAST (int4 AS int4) WITH FUNCTION int4_self(int4, int4);
DROP CAST (int4 AS int4);
CREATE CAST (int4 AS int4) WITH FUNCTION int4_self3(int4, int4, bool);
DROP CAST (int4 AS int4);
CREATE CAST (int4 AS date) WITHOUT FUNCTION;
SELECT castfunc, castcontext FROM zq_cast WHERE castsource = 'int4'::regtype AND casttarget = 'date'::regtype;
DROP CAST (int4 AS date);
DROP CAST (int4 AS date);
DROP CAST (nosuch AS date);

-- Other roles: ownership and language rights.
CREATE ROLE fn_alice LOGIN;
CREATE ROLE fn_bob LOGIN;
\c - fn_alice
CREATE FUNCTION alice_f(int) RETURNS int AS 'select $1' LANGUAGE sql;
REVOKE EXECUTE ON FUNCTION alice_f(int) FROM PUBLIC;
CREATE OR REPLACE FUNCTION add_one(text) RETURNS text AS 'select $1' LANGUAGE sql;
DROP FUNCTION add_one(text);
ALTER FUNCTION add_one(text) IMMUTABLE;
ALTER FUNCTION add_one(text) RENAME TO mine;
ALTER FUNCTION add_one(text) OWNER TO fn_alice;
ALTER FUNCTION add_one(text) SET SCHEMA fn_other;
CREATE FUNCTION c_fun() RETURNS int AS :defrem_test_module, 'defrem_times_ten' LANGUAGE c;
CREATE FUNCTION internal_fun(cstring) RETURNS int AS 'int4in' LANGUAGE internal;
CREATE CAST (int4 AS date) WITHOUT FUNCTION;
CREATE FUNCTION fn_other.sneaky() RETURNS int AS 'select 1' LANGUAGE sql;
ALTER FUNCTION alice_f(int) OWNER TO fn_alice;
ALTER FUNCTION alice_f(int) OWNER TO fn_bob;
\c - :super
GRANT fn_bob TO fn_alice;
\c - fn_alice
ALTER FUNCTION alice_f(int) OWNER TO fn_bob;
\c - :super
SELECT r.rolname, p.proacl FROM zq_proc p JOIN zq_authid r ON r.oid = p.proowner
 WHERE p.proname = 'alice_f';
DROP ROLE fn_bob;
DROP FUNCTION alice_f(int);
DROP ROLE fn_bob;
DROP ROLE fn_alice;

-- A polymorphic SQL function whose body is one expression is inlined with
-- the actual argument types; a body that does not give the call's actual
-- result type is refused when the call is planned.
CREATE TABLE poly_t (a int, b text);
INSERT INTO poly_t VALUES (1, 'one');
INSERT INTO poly_t VALUES (2, 'two');
CREATE FUNCTION poly_first(anyarray) RETURNS anyelement AS 'select $1[1]' LANGUAGE sql IMMUTABLE;
CREATE FUNCTION poly_same(anyelement) RETURNS anyelement AS 'select $1' LANGUAGE sql IMMUTABLE;
CREATE FUNCTION poly_bad(anyelement) RETURNS anyelement AS 'select 1' LANGUAGE sql IMMUTABLE;
EXPLAIN SELECT a FROM poly_t WHERE a = poly_first(ARRAY[a, 2]) AND b = poly_same(b);
SELECT a FROM poly_t WHERE a = poly_first(ARRAY[a, 2]) AND b = poly_same(b) ORDER BY a;
SELECT poly_first(ARRAY['x', 'y']), poly_same(2.5);
SELECT poly_bad(a) FROM poly_t;
SELECT poly_bad(b) FROM poly_t;
DROP TABLE poly_t;
