-- User-defined types: a base type from C I/O functions used in a table,
-- shells, the options of CREATE TYPE, I/O functions declared with opaque
-- and who may repair them, composite types as function results, DROP TYPE
-- with dependants, ALTER TYPE OWNER TO and SET SCHEMA.
\set super :USER
\set VERBOSITY verbose

-- A base type over C functions: the input function's result makes a shell,
-- CREATE TYPE completes it and adds its array type.
CREATE FUNCTION complex_in(cstring) RETURNS complex AS :types_test_module LANGUAGE c IMMUTABLE STRICT;
CREATE FUNCTION complex_out(complex) RETURNS cstring AS :types_test_module LANGUAGE c IMMUTABLE STRICT;
SELECT typname, typisdefined FROM zq_type WHERE typname = 'complex';
CREATE TYPE complex (internallength = 16, input = complex_in, output = complex_out,
                     alignment = double);
SELECT t.typname, t.typlen, t.typbyval, t.typalign, t.typstorage, t.typtype, t.typdelim,
       t.typelem::regtype, t.typinput, t.typoutput
  FROM zq_type t WHERE t.typname IN ('complex', '_complex') ORDER BY t.typname;
CREATE TABLE cnums (id int, c complex, tag text);
INSERT INTO cnums VALUES (1, '(1.5,-2)', 'a');
INSERT INTO cnums VALUES (2, NULL, 'b');
INSERT INTO cnums VALUES (3, ' ( 0 , 1e10 ) ', 'c');
INSERT INTO cnums VALUES (4, '(1,2', 'd');
SELECT id, c, tag FROM cnums ORDER BY id;
SELECT c FROM cnums WHERE id = 1 UNION ALL SELECT '(7,8)'::complex;
SELECT '{"(1,2)","(3,4)"}'::complex[] AS arr, ('{"(1,2)","(3,4)"}'::complex[])[2] AS second;
CREATE TYPE complex (input = complex_in, output = complex_out);

-- Options: later ones override earlier ones, unknown ones only warn,
-- defaults, char alignment gives the array int alignment.
CREATE FUNCTION vtext_in(cstring) RETURNS vtext AS 'textin' LANGUAGE internal STRICT;
CREATE FUNCTION vtext_out(vtext) RETURNS cstring AS 'textout' LANGUAGE internal STRICT;
CREATE TYPE vtext (input = vtext_in, output = vtext_out, storage = main, storage = extended,
                   alignment = char, delimiter = ';', default = 'none', flavour = 'mild',
                   externallength = 10);
SELECT t.typname, t.typlen, t.typalign, t.typstorage, t.typdelim, t.typdefault
  FROM zq_type t WHERE t.typname IN ('vtext', '_vtext') ORDER BY t.typname;
CREATE TABLE vt (v vtext);
INSERT INTO vt VALUES ('hello');
SELECT v, '{x;y}'::vtext[] FROM vt;

-- Faulty definitions, one fault each, against the shell that b_in made;
-- none leaves anything behind but that shell.
CREATE FUNCTION b_in(cstring) RETURNS btype AS 'textin' LANGUAGE internal STRICT;
CREATE FUNCTION b_out(btype) RETURNS cstring AS 'textout' LANGUAGE internal STRICT;
CREATE FUNCTION b_text(btype) RETURNS text AS 'textout' LANGUAGE internal STRICT;
CREATE TYPE btype (output = b_out);
CREATE TYPE btype (input = b_in);
CREATE TYPE btype (input = b_in, output = b_out, alignment = quad);
CREATE TYPE btype (input = b_in, output = b_out, storage = compressed);
CREATE TYPE btype (input = b_in, output = b_out, element = anyelement);
CREATE TYPE btype (input = nosuch_in, output = b_out);
CREATE TYPE btype (input = b_in, output = int4out);
CREATE TYPE btype (input = int4in, output = b_out);
CREATE TYPE btype (input = b_in, output = b_text);
CREATE TYPE btype (input = b_in, output = b_out, receive = int4recv);
CREATE TYPE btype (input = b_in, output = b_out, send = b_out);
CREATE TYPE btype (input = b_in, output = b_out, analyze = int4in);
CREATE TYPE btype (input = b_in, output = b_out, internallength = 4, storage = extended);
CREATE TYPE btype (input = b_in, output = b_out, internallength = 16, passedbyvalue);
CREATE TYPE btype (input = b_in, output = b_out, passedbyvalue = 1);
SELECT typname, typisdefined FROM zq_type WHERE typname LIKE '%btype';

-- Name length: 62 bytes are accepted and the array type takes 63; 63 are not.
CREATE FUNCTION n62_in(cstring) RETURNS opaque AS 'textin' LANGUAGE internal STRICT;
CREATE FUNCTION n62_out(opaque) RETURNS cstring AS 'textout' LANGUAGE internal STRICT;
CREATE TYPE t2345678901234567890123456789012345678901234567890123456789012
    (input = n62_in, output = n62_out);
SELECT length(typname) AS len, typname LIKE '\\_%' AS is_array FROM zq_type
 WHERE typname LIKE '%t23456789012345678901234567890123456789012345678901234567890%'
 ORDER BY len;
CREATE TYPE t23456789012345678901234567890123456789012345678901234567890123
    (input = n62_in, output = n62_out);

-- Opaque I/O functions: repaired with a warning each, here by a superuser.
CREATE FUNCTION op_in(cstring) RETURNS opaque AS 'textin' LANGUAGE internal STRICT;
CREATE FUNCTION op_out(opaque) RETURNS cstring AS 'textout' LANGUAGE internal STRICT;
CREATE TYPE optype (input = op_in, output = op_out);
SELECT p.proname, p.prorettype::regtype, p.proargtypes::regtype[]
  FROM zq_proc p WHERE p.proname IN ('op_in', 'op_out') ORDER BY p.proname;
SELECT 'works'::optype;

-- Another role's opaque functions: a non-superuser who does not own them
-- gets the errors of functions that do not fit, and they stay unchanged;
-- their owner may repair them.
CREATE ROLE ct_alice LOGIN;
CREATE ROLE ct_bob LOGIN;
CREATE FUNCTION al_in(cstring) RETURNS opaque AS 'textin' LANGUAGE internal STRICT;
CREATE FUNCTION al_out(opaque) RETURNS cstring AS 'textout' LANGUAGE internal STRICT;
CREATE FUNCTION al_in2(opaque) RETURNS opaque AS 'textin' LANGUAGE internal STRICT;
CREATE FUNCTION bob_in(cstring) RETURNS opaque AS 'textin' LANGUAGE internal STRICT;
CREATE FUNCTION bob_out(opaque) RETURNS cstring AS 'textout' LANGUAGE internal STRICT;
ALTER FUNCTION al_in(cstring) OWNER TO ct_alice;
ALTER FUNCTION al_out(opaque) OWNER TO ct_alice;
ALTER FUNCTION al_in2(opaque) OWNER TO ct_alice;
ALTER FUNCTION bob_in(cstring) OWNER TO ct_bob;
ALTER FUNCTION bob_out(opaque) OWNER TO ct_bob;
\c - ct_bob
CREATE TYPE bobtype (input = al_in, output = bob_out);
CREATE TYPE bobtype (input = al_in2, output = bob_out);
CREATE TYPE bobtype (input = bob_in, output = al_out);
\c - :super
SELECT p.proname, p.prorettype::regtype, p.proargtypes::regtype[]
  FROM zq_proc p WHERE p.proname IN ('al_in', 'al_out', 'al_in2', 'bob_in', 'bob_out')
 ORDER BY p.proname;
SELECT count(*) AS bobtypes FROM zq_type WHERE typname LIKE '%bobtype';
\c - ct_alice
CREATE TYPE alicetype (input = al_in, output = al_out);
\c - :super
SELECT p.proname, p.prorettype::regtype, p.proargtypes::regtype[]
  FROM zq_proc p WHERE p.proname IN ('al_in', 'al_out') ORDER BY p.proname;

-- Composite types as function results.
CREATE TYPE pair AS (a int, b text);
SELECT c.relkind, t.typtype, t.typrelid = c.oid AS linked
  FROM zq_class c JOIN zq_type t ON t.typname = c.relname WHERE c.relname = 'pair';
CREATE FUNCTION make_pair(int) RETURNS pair AS 'select $1, ''n'' || $1' LANGUAGE sql;
CREATE FUNCTION pairs() RETURNS SETOF pair
    AS 'select 1, ''x''::text union all select 2, ''y''::text' LANGUAGE sql;
SELECT (make_pair(3)).b, (make_pair(4)).a;
SELECT * FROM make_pair(5);
SELECT * FROM pairs() WHERE a > 1;
SELECT p.b FROM pairs() p ORDER BY p.a DESC;
INSERT INTO pair VALUES (1, 'x');
CREATE TYPE pair AS (a int);

-- ALTER TYPE: a table's row type is refused; ALTER TABLE moves it.
ALTER TYPE cnums OWNER TO ct_alice;
CREATE SCHEMA ct_other;
ALTER TYPE cnums SET SCHEMA ct_other;
ALTER TABLE cnums SET SCHEMA ct_other;
SELECT n.nspname FROM zq_type t JOIN zq_namespace n ON n.oid = t.typnamespace
 WHERE t.typname = 'cnums';
ALTER TYPE nosuch OWNER TO ct_alice;
ALTER TYPE nosuch SET SCHEMA ct_other;

-- Owner and schema changes carry the array type and a composite type's
-- relation along; a non-owner may do neither.
ALTER TYPE complex OWNER TO ct_alice;
ALTER TYPE pair OWNER TO ct_alice;
SELECT t.typname, r.rolname FROM zq_type t JOIN zq_authid r ON r.oid = t.typowner
 WHERE t.typname IN ('complex', '_complex', 'pair') ORDER BY t.typname;
SELECT c.relname, r.rolname FROM zq_class c JOIN zq_authid r ON r.oid = c.relowner
 WHERE c.relname = 'pair';
\c - ct_bob
ALTER TYPE complex OWNER TO ct_bob;
ALTER TYPE complex SET SCHEMA ct_other;
DROP TYPE complex;
\c - :super
ALTER TYPE complex SET SCHEMA ct_other;
ALTER TYPE pair SET SCHEMA ct_other;
SELECT t.typname, n.nspname FROM zq_type t JOIN zq_namespace n ON n.oid = t.typnamespace
 WHERE t.typname IN ('complex', '_complex', 'pair') ORDER BY t.typname;
SELECT c.relname, n.nspname FROM zq_class c JOIN zq_namespace n ON n.oid = c.relnamespace
 WHERE c.relname = 'pair';
ALTER TYPE ct_other.complex SET SCHEMA ct_other;
ALTER TYPE ct_other.complex SET SCHEMA zq_toast;
CREATE TYPE public.pair AS (z int);
ALTER TYPE ct_other.pair SET SCHEMA public;
SELECT c FROM ct_other.cnums WHERE id = 1;
SELECT (make_pair(6)).b, make_pair(7);

-- DROP TYPE: dependants refuse it, CASCADE takes them along; a table's row
-- type goes only with its table.
DROP TYPE nosuch;
DROP TYPE ct_other.cnums;
DROP TYPE ct_other.pair;
DROP TYPE ct_other.pair CASCADE;
SELECT count(*) AS left_behind FROM zq_proc WHERE proname IN ('make_pair', 'pairs');
DROP TYPE ct_other.complex;
DROP TYPE ct_other.complex CASCADE;
SELECT attname FROM zq_attribute
 WHERE attrelid = 'ct_other.cnums'::regclass AND attnum > 0 AND NOT attisdropped ORDER BY attnum;
SELECT count(*) AS left_behind FROM zq_type WHERE typname IN ('complex', '_complex')
    OR typname LIKE 'complex\\_%';
SELECT count(*) AS left_behind FROM zq_proc WHERE proname IN ('complex_in', 'complex_out');
DROP TABLE vt;
DROP TYPE vtext, public.pair CASCADE;
DROP TYPE alicetype CASCADE;
DROP ROLE ct_alice;
DROP FUNCTION al_in2(opaque);
DROP ROLE ct_alice;
DROP FUNCTION bob_in(cstring);
DROP FUNCTION bob_out(opaque);
DROP ROLE ct_bob;
