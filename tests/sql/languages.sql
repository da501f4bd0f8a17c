-- Procedural languages (from a template, from a named handler, the
-- "opaque" repair), and encoding conversions.
\set super :USER

-- Without a template a handler must be named.
CREATE LANGUAGE pldefrem;
CREATE FUNCTION nolang() RETURNS int AS '1' LANGUAGE pldefrem;

-- A template names the handler, validator and library: CREATE LANGUAGE
-- makes the missing functions in zq_catalog.
INSERT INTO zq_pltemplate VALUES ('pldefrem', true, 'defrem_plhandler', 'defrem_plvalidator',
                                  :defrem_test_module, NULL);
CREATE FUNCTION nolang() RETURNS int AS '1' LANGUAGE pldefrem;
CREATE LANGUAGE pldefrem;
SELECT l.lanname, l.lanispl, l.lanpltrusted, h.proname AS handler,
       h.prorettype::regtype AS returns, hn.nspname AS schema, v.proname AS validator
  FROM zq_language l JOIN zq_proc h ON h.oid = l.lanplcallfoid
  JOIN zq_namespace hn ON hn.oid = h.pronamespace JOIN zq_proc v ON v.oid = l.lanvalidator
 WHERE l.lanname = 'pldefrem';
CREATE LANGUAGE PLDefrem;
CREATE FUNCTION seven(int, int) RETURNS int AS '7' LANGUAGE pldefrem;
SELECT seven(1, 2);
CREATE FUNCTION not_a_number() RETURNS int AS 'seven' LANGUAGE pldefrem;

-- A trusted language needs USAGE; others may use it once granted.
CREATE ROLE lang_alice LOGIN;
\c - lang_alice
CREATE FUNCTION alice_seven() RETURNS int AS '7' LANGUAGE pldefrem;
CREATE LANGUAGE plother HANDLER defrem_plhandler;
DROP LANGUAGE pldefrem;
ALTER LANGUAGE pldefrem RENAME TO plx;
\c - :super
REVOKE USAGE ON LANGUAGE pldefrem FROM PUBLIC;
\c - lang_alice
CREATE FUNCTION alice_eight() RETURNS int AS '8' LANGUAGE pldefrem;
\c - :super
DROP FUNCTION alice_seven();
DROP ROLE lang_alice;

-- Functions of the language hold it; the template's handler is reused.
DROP LANGUAGE pldefrem;
DROP LANGUAGE pldefrem CASCADE;
CREATE LANGUAGE pldefrem HANDLER some_handler;
DROP LANGUAGE pldefrem;
DELETE FROM zq_pltemplate WHERE tmplname = 'pldefrem';

-- A named handler; an old "opaque" one is repaired with a warning.
CREATE FUNCTION old_handler() RETURNS opaque AS :defrem_test_module, 'defrem_plhandler' LANGUAGE c;
CREATE FUNCTION int_handler() RETURNS int AS :defrem_test_module, 'defrem_plhandler' LANGUAGE c;
CREATE LANGUAGE plnamed HANDLER int_handler;
CREATE LANGUAGE plnamed HANDLER nosuch_handler;
CREATE LANGUAGE plnamed HANDLER old_handler VALIDATOR nosuch_validator;
CREATE LANGUAGE plnamed HANDLER old_handler;
SELECT prorettype::regtype FROM zq_proc WHERE proname = 'old_handler';
SELECT lanname, lanpltrusted, lanvalidator FROM zq_language WHERE lanname = 'plnamed';
CREATE LANGUAGE plnamed HANDLER old_handler;
CREATE FUNCTION forty() RETURNS int AS '40' LANGUAGE plnamed;
SELECT forty();
ALTER LANGUAGE plnamed RENAME TO plrenamed;
ALTER LANGUAGE plnamed RENAME TO plx;
ALTER LANGUAGE plrenamed RENAME TO sql;
SELECT forty();
DROP FUNCTION old_handler();
DROP LANGUAGE plrenamed CASCADE;
DROP LANGUAGE plrenamed;
DROP LANGUAGE sql;

-- Conversions.
CREATE FUNCTION my_ascii_to_mic(int, int, cstring, internal, int) RETURNS void
    AS '$libdir/ascii_and_mic', 'ascii_to_mic' LANGUAGE c STRICT;
CREATE FUNCTION four_args(int, int, cstring, internal) RETURNS void
    AS '$libdir/ascii_and_mic', 'ascii_to_mic' LANGUAGE c STRICT;
CREATE CONVERSION my_conv FOR 'SQL_ASCII' TO 'MULE_INTERNAL' FROM my_ascii_to_mic;
SELECT c.conname, c.conforencoding, c.contoencoding, c.condefault, p.proname
  FROM zq_conversion c JOIN zq_proc p ON p.oid = c.conproc WHERE c.conname = 'my_conv';
SELECT convert('abc' USING my_conv);
CREATE CONVERSION my_conv FOR 'SQL_ASCII' TO 'MULE_INTERNAL' FROM my_ascii_to_mic;
CREATE CONVERSION bad_conv FOR 'NOPE' TO 'MULE_INTERNAL' FROM my_ascii_to_mic;
CREATE CONVERSION bad_conv FOR 'SQL_ASCII' TO 'NOPE' FROM my_ascii_to_mic;
CREATE CONVERSION bad_conv FOR 'SQL_ASCII' TO 'MULE_INTERNAL' FROM four_args;
CREATE DEFAULT CONVERSION my_default FOR 'SQL_ASCII' TO 'MULE_INTERNAL' FROM my_ascii_to_mic;
CREATE DEFAULT CONVERSION my_default2 FOR 'SQL_ASCII' TO 'MULE_INTERNAL' FROM my_ascii_to_mic;
ALTER CONVERSION my_conv RENAME TO my_default;
ALTER CONVERSION my_conv RENAME TO my_conv2;
ALTER CONVERSION nosuch_conv RENAME TO x;
CREATE ROLE conv_bob LOGIN;
CREATE ROLE conv_carol LOGIN;
ALTER CONVERSION my_conv2 OWNER TO conv_bob;
ALTER CONVERSION my_conv2 OWNER TO nosuch_role;
GRANT EXECUTE ON FUNCTION my_ascii_to_mic(int, int, cstring, internal, int) TO conv_carol;
\c - conv_carol
DROP CONVERSION my_conv2;
ALTER CONVERSION my_conv2 RENAME TO mine;
ALTER CONVERSION my_conv2 OWNER TO conv_carol;
CREATE CONVERSION carol_conv FOR 'SQL_ASCII' TO 'MULE_INTERNAL' FROM my_ascii_to_mic;
CREATE CONVERSION carol_conv2 FOR 'SQL_ASCII' TO 'MULE_INTERNAL' FROM four_args;
DROP CONVERSION carol_conv;
\c - :super
DROP ROLE conv_bob;
DROP CONVERSION my_conv2;
DROP CONVERSION my_conv2;
DROP CONVERSION my_default;
DROP ROLE conv_bob;
REVOKE EXECUTE ON FUNCTION my_ascii_to_mic(int, int, cstring, internal, int) FROM conv_carol;
DROP ROLE conv_carol;
