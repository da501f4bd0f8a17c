-- User-defined operators and operator classes: use in WHERE with
-- commutator and negator links, merge defaults, an operator class used by
-- CREATE INDEX, drops, renames and owners.
\set super :USER

CREATE FUNCTION near(int, int) RETURNS bool AS 'select abs($1 - $2) <= 1' LANGUAGE sql IMMUTABLE;
CREATE FUNCTION far(int, int) RETURNS bool AS 'select abs($1 - $2) > 1' LANGUAGE sql IMMUTABLE;
CREATE OPERATOR ~= (leftarg = int, rightarg = int, procedure = near,
                    commutator = ~=, negator = !~=, colour = 'blue');
CREATE OPERATOR !~= (leftarg = int, rightarg = int, procedure = far);
SELECT o.oprname, o.oprcom = o.oid AS own_commutator, n.oprname AS negator
  FROM zq_operator o LEFT JOIN zq_operator n ON n.oid = o.oprnegate
 WHERE o.oprname IN ('~=', '!~=') AND o.oprleft = 'int4'::regtype ORDER BY 1;

CREATE TABLE readings (v int);
INSERT INTO readings VALUES (1);
INSERT INTO readings VALUES (5);
INSERT INTO readings VALUES (6);
INSERT INTO readings VALUES (10);
SELECT v FROM readings WHERE v ~= 4 ORDER BY v;
SELECT v FROM readings WHERE 7 ~= v ORDER BY v;
SELECT v FROM readings WHERE NOT (v ~= 4) ORDER BY v;
SELECT v FROM readings WHERE v !~= 5 ORDER BY v;
SELECT a.v, b.v FROM readings a JOIN readings b ON a.v ~= b.v AND a.v < b.v ORDER BY 1;

-- Dropping one side clears the other's link; the survivor still works.
DROP OPERATOR !~= (int, int);
SELECT oprnegate FROM zq_operator WHERE oprname = '~=' AND oprleft = 'int4'::regtype;
SELECT v FROM readings WHERE NOT (v ~= 4) ORDER BY v;

-- MERGES gets the default sort and comparison operators; SORT1 implies it.
CREATE OPERATOR === (leftarg = int, rightarg = int, procedure = int4eq, merges);
CREATE OPERATOR ==== (leftarg = int, rightarg = int, procedure = int4eq, sort1 = <);
SELECT oprname, oprlsortop::regoperator, oprrsortop::regoperator,
       oprltcmpop::regoperator, oprgtcmpop::regoperator
  FROM zq_operator WHERE oprname IN ('===', '====') ORDER BY 1;

-- Faulty definitions and drops.
CREATE OPERATOR @@@ (leftarg = int, rightarg = int);
CREATE OPERATOR @@@ (leftarg = setof int, rightarg = int, procedure = int4eq);
CREATE OPERATOR @@@ (leftarg = int, rightarg = nosuchtype, procedure = int4eq);
DROP OPERATOR @@@ (int, int);
DROP OPERATOR ~= (int, text);

-- A prefix operator.
CREATE FUNCTION negate(int) RETURNS int AS 'select - $1' LANGUAGE sql;
CREATE OPERATOR ~~~ (rightarg = int, procedure = negate);
SELECT ~~~ 5 AS negated;

-- An operator class: a B-tree order that sorts integers downwards.
CREATE FUNCTION down_cmp(int, int) RETURNS int AS 'select btint4cmp($2, $1)' LANGUAGE sql IMMUTABLE;
CREATE FUNCTION down_lt(int, int) RETURNS bool AS 'select $1 > $2' LANGUAGE sql IMMUTABLE;
CREATE FUNCTION down_le(int, int) RETURNS bool AS 'select $1 >= $2' LANGUAGE sql IMMUTABLE;
CREATE FUNCTION down_ge(int, int) RETURNS bool AS 'select $1 <= $2' LANGUAGE sql IMMUTABLE;
CREATE FUNCTION down_gt(int, int) RETURNS bool AS 'select $1 < $2' LANGUAGE sql IMMUTABLE;
CREATE OPERATOR <<< (leftarg = int, rightarg = int, procedure = down_lt);
CREATE OPERATOR <<= (leftarg = int, rightarg = int, procedure = down_le);
CREATE OPERATOR >>= (leftarg = int, rightarg = int, procedure = down_ge);
CREATE OPERATOR >>> (leftarg = int, rightarg = int, procedure = down_gt);
CREATE OPERATOR CLASS down_ops FOR TYPE int USING btree AS
    OPERATOR 1 <<<, OPERATOR 2 <<=, OPERATOR 3 =, OPERATOR 4 >>=, OPERATOR 5 >>>,
    FUNCTION 1 down_cmp(int, int);
SELECT c.opcname, c.opcdefault, c.opckeytype, a.amopstrategy, a.amopopr::regoperator
  FROM zq_opclass c JOIN zq_amop a ON a.amopclaid = c.oid
 WHERE c.opcname = 'down_ops' ORDER BY a.amopstrategy;
CREATE INDEX readings_down ON readings (v down_ops);
SET enable_seqscan = off;
SELECT v FROM readings WHERE v <<< 6 ORDER BY v;
SELECT v FROM readings WHERE v = 5;
RESET enable_seqscan;

-- Operator class checks.
CREATE OPERATOR CLASS bad_ops FOR TYPE int USING nosuch AS OPERATOR 1 <<<;
CREATE OPERATOR CLASS bad_ops FOR TYPE int USING btree AS OPERATOR 6 <<<;
CREATE OPERATOR CLASS bad_ops FOR TYPE int USING btree AS OPERATOR 1 <<<, FUNCTION 2 down_cmp(int, int);
CREATE OPERATOR CLASS bad_ops FOR TYPE int USING btree AS OPERATOR 1 <<<, OPERATOR 1 <<<;
CREATE OPERATOR CLASS bad_ops FOR TYPE int USING btree AS FUNCTION 1 int4eq(int, int);
CREATE OPERATOR CLASS bad_ops FOR TYPE int USING btree AS FUNCTION 1 negate(int);
CREATE OPERATOR CLASS bad_ops FOR TYPE int USING btree AS FUNCTION 1 btint8cmp(int8, int8);
CREATE OPERATOR CLASS bad_ops FOR TYPE int USING btree AS OPERATOR 1 ~~~ (none, int);
CREATE OPERATOR CLASS bad_ops FOR TYPE int USING btree AS OPERATOR 1 + (int, int);
CREATE OPERATOR CLASS bad_ops FOR TYPE int USING btree AS OPERATOR 1 < (int8, int8);
CREATE OPERATOR CLASS bad_ops FOR TYPE int USING btree AS OPERATOR 1 <<<, STORAGE int, STORAGE int;
CREATE OPERATOR CLASS bad_ops FOR TYPE int USING btree AS OPERATOR 1 <<<, STORAGE text;
CREATE OPERATOR CLASS bad_ops DEFAULT FOR TYPE int USING btree AS OPERATOR 1 <<<;
CREATE SCHEMA op_other;
CREATE OPERATOR CLASS op_other.bad_ops DEFAULT FOR TYPE int USING btree AS OPERATOR 1 <<<;
CREATE OPERATOR CLASS down_ops FOR TYPE int USING btree AS OPERATOR 1 <<<;
DROP OPERATOR ~~~ (none, int);

-- A schema-qualified operator class is looked up in that schema only.
CREATE INDEX readings_down_q ON readings (v public.down_ops);
SELECT c.opcname FROM zq_index i JOIN zq_class r ON r.oid = i.indexrelid
  JOIN zq_opclass c ON c.oid = i.indclass[0] WHERE r.relname = 'readings_down_q';
CREATE INDEX readings_down_x ON readings (v op_other.down_ops);
CREATE INDEX readings_down_x ON readings (v nosuch_schema.down_ops);
DROP INDEX readings_down_q;

-- The same strategy once per right-hand type; STORAGE equal to the type.
CREATE OPERATOR CLASS cross_ops FOR TYPE int USING btree AS
    OPERATOR 1 <, OPERATOR 1 < (int, int8), STORAGE int;
SELECT c.opckeytype, a.amopstrategy, a.amopargtype::regtype
  FROM zq_opclass c JOIN zq_amop a ON a.amopclaid = c.oid
 WHERE c.opcname = 'cross_ops' ORDER BY a.amopargtype;

-- Comments, rename, owner, drop.
COMMENT ON OPERATOR CLASS cross_ops USING btree IS 'two right-hand types';
COMMENT ON OPERATOR CLASS nosuch_ops USING btree IS 'x';
COMMENT ON OPERATOR CLASS cross_ops USING nosuch IS 'x';
ALTER OPERATOR CLASS cross_ops USING btree RENAME TO cross2_ops;
SELECT c.opcname, d.description FROM zq_description d JOIN zq_opclass c ON c.oid = d.objoid
 WHERE c.opcname = 'cross2_ops';
ALTER OPERATOR CLASS cross2_ops USING btree RENAME TO down_ops;
ALTER OPERATOR CLASS nosuch_ops USING btree RENAME TO x_ops;
ALTER OPERATOR CLASS cross2_ops USING nosuch RENAME TO x_ops;
DROP OPERATOR CLASS cross2_ops USING btree;
SELECT count(*) FROM zq_amop a LEFT JOIN zq_opclass c ON c.oid = a.amopclaid WHERE c.oid IS NULL;
SELECT count(*) FROM zq_description d LEFT JOIN zq_opclass c ON c.oid = d.objoid
 WHERE d.classoid = 'zq_opclass'::regclass AND c.oid IS NULL;
DROP OPERATOR CLASS down_ops USING btree;
DROP OPERATOR CLASS down_ops USING btree CASCADE;
DROP OPERATOR CLASS nosuch_ops USING btree;
DROP OPERATOR CLASS public.nosuch_ops USING btree;
DROP OPERATOR <<< (int, int);
ALTER OPERATOR === (int, int) OWNER TO nosuch_role;

-- Other roles.
CREATE ROLE op_alice LOGIN;
CREATE ROLE op_bob LOGIN;
\c - op_alice
CREATE OPERATOR CLASS alice_ops FOR TYPE int USING btree AS OPERATOR 1 <;
COMMENT ON OPERATOR CLASS int4_ops USING btree IS 'mine';
DROP OPERATOR === (int, int);
ALTER OPERATOR === (int, int) OWNER TO op_alice;
CREATE OPERATOR &&& (leftarg = int, rightarg = int, procedure = int4pl);
ALTER OPERATOR &&& (int, int) OWNER TO op_bob;
ALTER OPERATOR &&& (int, int) OWNER TO op_alice;
SELECT 2 &&& 3 AS sum;
\c - :super
ALTER OPERATOR &&& (int, int) OWNER TO op_bob;
SELECT o.oprname, r.rolname FROM zq_operator o JOIN zq_authid r ON r.oid = o.oprowner
 WHERE o.oprname = '&&&';
DROP ROLE op_bob;
DROP OPERATOR &&& (int, int);
DROP ROLE op_bob;
DROP ROLE op_alice;
