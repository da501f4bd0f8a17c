-- The database the dump tests copy: one or more objects of every kind the
-- server has, with comments, several owners and grants, and large objects.  Run by zqsh with
-- ON_ERROR_STOP, the module paths in :types_test_module,
-- :trigger_test_module and :defrem_test_module, in a cluster where the
-- roles dump_alice and dump_bob and the tablespace dump_space exist
-- (tests/dump/dumpfixture.py makes them).

-- Schemas, one of them owned by another role.
CREATE SCHEMA other;
CREATE SCHEMA "Mixed Case";
CREATE SCHEMA alices AUTHORIZATION dump_alice;
COMMENT ON SCHEMA other IS 'a schema';
GRANT USAGE ON SCHEMA other TO dump_bob;

-- Functions: SQL, C, OUT/INOUT arguments, quotes and backslashes in
-- bodies, set-returning, strict, security definer.
CREATE FUNCTION add_one(int) RETURNS int AS 'SELECT $1 + 1' LANGUAGE sql IMMUTABLE STRICT;
CREATE FUNCTION quoted(text) RETURNS text AS $$SELECT 'it''s ' || $1 || E'\\'$$
    LANGUAGE sql STABLE;
CREATE FUNCTION in_out(IN a int, INOUT b int, OUT c text)
    AS 'SELECT $1 + $2, ''x''::text' LANGUAGE sql;
CREATE FUNCTION evens(int) RETURNS SETOF int
    AS 'SELECT 2 * $1 UNION ALL SELECT 4 * $1' LANGUAGE sql SECURITY DEFINER;
CREATE FUNCTION times_ten(int) RETURNS int AS :defrem_test_module, 'defrem_times_ten'
    LANGUAGE c IMMUTABLE STRICT;
CREATE FUNCTION other.twice(int) RETURNS int AS 'SELECT 2 * $1' LANGUAGE sql;
COMMENT ON FUNCTION add_one(int) IS 'adds one';
REVOKE ALL ON FUNCTION add_one(int) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION add_one(int) TO dump_bob;

-- A base type with its C functions, an array of it, a domain, a
-- composite type.
CREATE FUNCTION complex_in(cstring) RETURNS complex AS :types_test_module
    LANGUAGE c IMMUTABLE STRICT;
CREATE FUNCTION complex_out(complex) RETURNS cstring AS :types_test_module
    LANGUAGE c IMMUTABLE STRICT;
CREATE TYPE complex (internallength = 16, input = complex_in, output = complex_out,
                     alignment = double, default = '(0,0)');
COMMENT ON TYPE complex IS 'two doubles';
CREATE DOMAIN positive AS int DEFAULT 1 NOT NULL
    CONSTRAINT is_positive CHECK (VALUE > 0) CONSTRAINT below_million CHECK (VALUE < 1000000);
COMMENT ON DOMAIN positive IS 'above zero';
CREATE TYPE pair AS (left_part int, right_part text);
COMMENT ON TYPE pair IS 'a pair';

-- Operators (one in another schema, a prefix one), an operator class,
-- casts, a conversion, aggregates.
CREATE FUNCTION int_distance(int, int) RETURNS int AS 'SELECT CASE WHEN $1 > $2 THEN $1 - $2 ELSE $2 - $1 END'
    LANGUAGE sql IMMUTABLE STRICT;
CREATE OPERATOR <-> (PROCEDURE = int_distance, LEFTARG = int, RIGHTARG = int,
                     COMMUTATOR = <->);
CREATE FUNCTION other.int_plus(int, int) RETURNS int AS 'SELECT $1 + $2'
    LANGUAGE sql IMMUTABLE STRICT;
CREATE OPERATOR other.+ (PROCEDURE = other.int_plus, LEFTARG = int, RIGHTARG = int);
CREATE FUNCTION negate(int) RETURNS int AS 'SELECT -$1' LANGUAGE sql IMMUTABLE STRICT;
CREATE OPERATOR ~~~ (PROCEDURE = negate, RIGHTARG = int);
COMMENT ON OPERATOR <-> (int, int) IS 'distance';
CREATE FUNCTION down_cmp(int, int) RETURNS int AS 'SELECT CASE WHEN $1 < $2 THEN 1 WHEN $1 > $2 THEN -1 ELSE 0 END'
    LANGUAGE sql IMMUTABLE STRICT;
CREATE OPERATOR <<< (PROCEDURE = int4gt, LEFTARG = int, RIGHTARG = int);
CREATE OPERATOR <<= (PROCEDURE = int4ge, LEFTARG = int, RIGHTARG = int);
CREATE OPERATOR >>= (PROCEDURE = int4le, LEFTARG = int, RIGHTARG = int);
CREATE OPERATOR >>> (PROCEDURE = int4lt, LEFTARG = int, RIGHTARG = int);
CREATE OPERATOR CLASS down_ops FOR TYPE int USING btree AS
    OPERATOR 1 <<<, OPERATOR 2 <<=, OPERATOR 3 =, OPERATOR 4 >>=, OPERATOR 5 >>>,
    FUNCTION 1 down_cmp(int, int);
COMMENT ON OPERATOR CLASS down_ops USING btree IS 'descending';
CREATE FUNCTION pair_text(pair) RETURNS text AS 'SELECT $1.right_part' LANGUAGE sql;
CREATE CAST (pair AS text) WITH FUNCTION pair_text(pair);
CREATE FUNCTION money_to_int(money) RETURNS int AS 'SELECT 1' LANGUAGE sql IMMUTABLE;
CREATE CAST (money AS int) WITH FUNCTION money_to_int(money) AS ASSIGNMENT;
CREATE CAST (complex AS point) WITHOUT FUNCTION AS IMPLICIT;
COMMENT ON CAST (pair AS text) IS 'the right part';
CREATE FUNCTION my_ascii_to_mic(int, int, cstring, internal, int) RETURNS void
    AS '$libdir/ascii_and_mic', 'ascii_to_mic' LANGUAGE c STRICT;
CREATE CONVERSION my_conv FOR 'SQL_ASCII' TO 'MULE_INTERNAL' FROM my_ascii_to_mic;
COMMENT ON CONVERSION my_conv IS 'ascii to mule';
CREATE FUNCTION sq_acc(int, int) RETURNS int AS 'SELECT $1 + $2 * $2' LANGUAGE sql STRICT;
CREATE FUNCTION halve(int) RETURNS int AS 'SELECT $1 / 2' LANGUAGE sql STRICT;
CREATE AGGREGATE sumsq (basetype = int, sfunc = sq_acc, stype = int, initcond = '100',
                        finalfunc = halve);
CREATE FUNCTION bump(int) RETURNS int AS 'SELECT $1 + 1' LANGUAGE sql;
CREATE AGGREGATE rows_seen (basetype = 'ANY', sfunc = bump, stype = int, initcond = '0');
COMMENT ON AGGREGATE sumsq (int) IS 'sum of squares';

-- A procedural language with a named handler and validator.
CREATE FUNCTION defrem_handler() RETURNS language_handler AS :defrem_test_module,
    'defrem_plhandler' LANGUAGE c;
CREATE FUNCTION defrem_validator(oid) RETURNS void AS :defrem_test_module,
    'defrem_plvalidator' LANGUAGE c;
CREATE TRUSTED LANGUAGE pldefrem HANDLER defrem_handler VALIDATOR defrem_validator;
COMMENT ON LANGUAGE pldefrem IS 'sums its arguments';
CREATE FUNCTION seven(int, int) RETURNS int AS '7' LANGUAGE pldefrem;

-- Tables of every column type family, with defaults and constraints.
CREATE TABLE kinds (
    id serial PRIMARY KEY,
    b boolean DEFAULT true,
    i2 smallint, i4 int NOT NULL DEFAULT 7, i8 bigint,
    n numeric(10,2) CHECK (n >= 0), r real, d double precision,
    m money,
    c char(3), vc varchar(20) UNIQUE, t text DEFAULT 'it''s',
    by bytea,
    da date, ti time, tt timetz, ts timestamp DEFAULT '2001-02-03 04:05:06',
    tz timestamptz, iv interval, ab abstime, rt reltime,
    bi bit(4), vb bit varying(8),
    ip inet, ci cidr, mac macaddr,
    pt point, ls lseg, bx box, pa path, pg polygon, ci2 circle,
    ar int[], tar text[][],
    o oid, cx complex, pos positive, pr pair,
    nm name, ch "char"
);
COMMENT ON TABLE kinds IS 'one column per type family';
COMMENT ON COLUMN kinds.t IS 'text, with a default';
COMMENT ON CONSTRAINT kinds_n_check ON kinds IS 'no negative amounts';
ALTER TABLE kinds ALTER COLUMN t SET STATISTICS 50;
ALTER TABLE kinds ALTER COLUMN t SET STORAGE MAIN;

CREATE TABLE parent (pid int PRIMARY KEY, label text NOT NULL DEFAULT 'none');
CREATE TABLE child (cid serial, pid int REFERENCES parent ON DELETE CASCADE,
                    amount int CHECK (amount BETWEEN 0 AND 100),
                    UNIQUE (cid, pid)) WITH OIDS;
CREATE TABLE pk21 (a int, b int, c text, PRIMARY KEY (b, a));
CLUSTER pk21_pkey ON pk21;
CREATE TABLE other.spaced (x int, y text) TABLESPACE dump_space;
CREATE INDEX spaced_y ON other.spaced (y) TABLESPACE dump_space;

-- An inherited table: one default the same, one different, one own column.
CREATE TABLE base_rows (id int, note text DEFAULT 'base', flag boolean DEFAULT false);
CREATE TABLE derived_rows (extra int, note text DEFAULT 'derived') INHERITS (base_rows);

-- Expression and partial indexes.
CREATE INDEX kinds_lower_t ON kinds (lower(t));
CREATE INDEX kinds_big_i4 ON kinds (i4) WHERE i4 > 100;
CREATE UNIQUE INDEX parent_label ON parent (label);
COMMENT ON INDEX kinds_lower_t IS 'by lower text';

-- Sequences: used, never called, descending.
CREATE SEQUENCE used_seq INCREMENT BY 5 START WITH 10 CACHE 3;
SELECT nextval('used_seq');
SELECT nextval('used_seq');
CREATE SEQUENCE fresh_seq MINVALUE 3 MAXVALUE 99 CYCLE;
CREATE SEQUENCE down_seq INCREMENT BY -1;
SELECT nextval('down_seq');
COMMENT ON SEQUENCE used_seq IS 'used twice';

-- Views and rules.
CREATE VIEW big_kinds AS SELECT id, i4, t FROM kinds WHERE i4 > 10;
COMMENT ON VIEW big_kinds IS 'kinds above ten';
COMMENT ON COLUMN big_kinds.t IS 'the text';
-- A view over a function returning records, typed by a column definition list.
CREATE FUNCTION kind_rows() RETURNS SETOF record AS 'SELECT id, vc FROM kinds' LANGUAGE sql;
CREATE VIEW kind_rows_view AS SELECT * FROM kind_rows() AS k(id int, vc varchar(20));
-- The same through a type and a function of another schema, found by the
-- path of the session that made the view, not by the dump's.
CREATE TYPE other.duo AS (x int, y text);
CREATE FUNCTION other.duos() RETURNS SETOF record AS 'SELECT ROW(1, ''p'')::other.duo, 7' LANGUAGE sql;
SET search_path = other, public;
CREATE VIEW public.duo_view AS SELECT * FROM duos() AS d(q duo, n int);
RESET search_path;
CREATE TABLE rule_log (what text, at_id int);
CREATE RULE log_parent AS ON INSERT TO parent DO ALSO
    INSERT INTO rule_log VALUES ('parent', new.pid);
CREATE RULE no_delete AS ON DELETE TO rule_log DO INSTEAD NOTHING;
COMMENT ON RULE log_parent ON parent IS 'logs inserts';

-- Triggers with C functions, arguments with quotes and backslashes, a
-- disabled one.
CREATE FUNCTION trig_log() RETURNS trigger AS :trigger_test_module, 'trig_log' LANGUAGE c;
CREATE TRIGGER parent_log BEFORE INSERT OR UPDATE ON parent
    FOR EACH ROW EXECUTE PROCEDURE trig_log('it''s', 'back\\slash', 'plain');
CREATE TRIGGER child_log AFTER DELETE ON child FOR EACH STATEMENT EXECUTE PROCEDURE trig_log();
ALTER TABLE child DISABLE TRIGGER child_log;
COMMENT ON TRIGGER parent_log ON parent IS 'logs rows';

-- Objects of other owners, with grants.
CREATE TABLE alices.notes (id int, body text);
ALTER TABLE alices.notes OWNER TO dump_alice;
CREATE FUNCTION alices.shout(text) RETURNS text AS 'SELECT upper($1)' LANGUAGE sql;
ALTER FUNCTION alices.shout(text) OWNER TO dump_alice;
GRANT SELECT, INSERT ON kinds TO dump_alice;
GRANT SELECT ON kinds TO dump_bob WITH GRANT OPTION;
GRANT ALL ON parent TO PUBLIC;
ALTER TABLE child OWNER TO dump_bob;
ALTER TABLE used_seq OWNER TO dump_bob;
ALTER TABLE big_kinds OWNER TO dump_alice;

-- Roles owning objects in each other's schemas: dump_bob's table in
-- alice's schema with a key that alice's table in bob's schema refers to,
-- a table of alice's inheriting from it, alice's view and sequence in
-- bob's schema, and objects only a superuser makes (a C function, an
-- operator class) owned by alice.
CREATE SCHEMA bobs AUTHORIZATION dump_bob;
GRANT USAGE, CREATE ON SCHEMA alices TO dump_bob;
GRANT USAGE, CREATE ON SCHEMA bobs TO dump_alice;
CREATE TABLE alices.bob_keys (id int PRIMARY KEY, label text);
ALTER TABLE alices.bob_keys OWNER TO dump_bob;
GRANT SELECT, REFERENCES ON alices.bob_keys TO dump_alice;
CREATE SEQUENCE bobs.alice_seq;
ALTER TABLE bobs.alice_seq OWNER TO dump_alice;
CREATE TABLE bobs.alice_refs (n int DEFAULT nextval('bobs.alice_seq'),
                              key int REFERENCES alices.bob_keys);
ALTER TABLE bobs.alice_refs OWNER TO dump_alice;
CREATE TABLE alices.more_keys (note text) INHERITS (alices.bob_keys);
ALTER TABLE alices.more_keys OWNER TO dump_alice;
CREATE VIEW bobs.alice_view AS SELECT r.n, k.label FROM bobs.alice_refs r JOIN alices.bob_keys k ON k.id = r.key;
ALTER TABLE bobs.alice_view OWNER TO dump_alice;
CREATE FUNCTION alices.times_ten(int) RETURNS int AS :defrem_test_module, 'defrem_times_ten'
    LANGUAGE c IMMUTABLE STRICT;
ALTER FUNCTION alices.times_ten(int) OWNER TO dump_alice;
CREATE OPERATOR CLASS alices.plain_ops FOR TYPE int USING btree AS
    OPERATOR 1 <, OPERATOR 2 <=, OPERATOR 3 =, OPERATOR 4 >=, OPERATOR 5 >,
    FUNCTION 1 btint4cmp(int, int);
ALTER OPERATOR CLASS alices.plain_ops USING btree OWNER TO dump_alice;

-- Objects whose owner may not make them in their schema (a superuser made
-- them and gave them away): in schema locked, where dump_bob has no right,
-- his table with a trigger, and his base type with the table, function and
-- view that use it; in schema closed, whose owner dump_alice revoked her own
-- CREATE, her table.
CREATE SCHEMA locked;
CREATE FUNCTION locked.cell_in(cstring) RETURNS locked.cell AS :types_test_module, 'complex_in'
    LANGUAGE c IMMUTABLE STRICT;
CREATE FUNCTION locked.cell_out(locked.cell) RETURNS cstring AS :types_test_module, 'complex_out'
    LANGUAGE c IMMUTABLE STRICT;
CREATE TYPE locked.cell (internallength = 16, input = locked.cell_in, output = locked.cell_out,
                         alignment = double);
ALTER TYPE locked.cell OWNER TO dump_bob;
CREATE TABLE locked.cells (id int, c locked.cell);
ALTER TABLE locked.cells OWNER TO dump_bob;
CREATE FUNCTION locked.first_cell() RETURNS locked.cell
    AS 'SELECT c FROM locked.cells ORDER BY id LIMIT 1' LANGUAGE sql;
ALTER FUNCTION locked.first_cell() OWNER TO dump_bob;
CREATE VIEW locked.cell_view AS SELECT id, c FROM locked.cells;
ALTER TABLE locked.cell_view OWNER TO dump_bob;
CREATE TABLE locked.bob_rows (id int, note text);
ALTER TABLE locked.bob_rows OWNER TO dump_bob;
CREATE TRIGGER bob_rows_log AFTER INSERT ON locked.bob_rows
    FOR EACH ROW EXECUTE PROCEDURE trig_log();
CREATE SCHEMA closed AUTHORIZATION dump_alice;
CREATE TABLE closed.kept (x int);
ALTER TABLE closed.kept OWNER TO dump_alice;
REVOKE CREATE ON SCHEMA closed FROM dump_alice;

-- Foreign-key triggers turned off with DISABLE TRIGGER ALL: on fk_loose,
-- whose user trigger was turned on again, on fk_quiet, whose user trigger
-- stays off, and on the table they refer to (its triggers are those of
-- both keys).
CREATE TABLE fk_target (id int PRIMARY KEY);
CREATE TABLE fk_loose (id int REFERENCES fk_target);
CREATE TRIGGER fk_loose_log AFTER INSERT ON fk_loose FOR EACH ROW EXECUTE PROCEDURE trig_log();
ALTER TABLE fk_loose DISABLE TRIGGER ALL;
ALTER TABLE fk_loose ENABLE TRIGGER fk_loose_log;
CREATE TABLE fk_quiet (id int REFERENCES fk_target ON DELETE CASCADE);
CREATE TRIGGER fk_quiet_log AFTER INSERT ON fk_quiet FOR EACH ROW EXECUTE PROCEDURE trig_log();
ALTER TABLE fk_quiet DISABLE TRIGGER ALL;
ALTER TABLE fk_target DISABLE TRIGGER ALL;

-- Rows.
INSERT INTO kinds (b, i2, i8, n, r, d, m, c, vc, by, da, ti, tt, tz, iv, ab, rt, bi, vb,
                   ip, ci, mac, pt, ls, bx, pa, pg, ci2, ar, tar, o, cx, pos, pr, nm, ch)
    VALUES (false, -3, 9223372036854775807, 12.5, 1.5, 'NaN', '$1.25', 'ab', 'v1',
            E'\\000\\001\\377', '2004-02-29', '23:59:59', '12:00+02',
            '2001-02-03 04:05:06+01', '1 day 02:03:04', 'epoch', '3 hours', B'1010', B'101',
            '192.168.1.1/24', '10.0.0.0/8', '08:00:2b:01:02:03', '(1,2)', '[(0,0),(1,1)]',
            '(2,2),(0,0)', '[(0,0),(1,1),(2,0)]', '((0,0),(1,1),(1,0))', '<(0,0),2>',
            '{1,2,3}', '{{a,b},{c,"d e"}}', 42, '(1.5,-2)', 5, ROW(1, 'one'), 'aname', 'q');
INSERT INTO kinds (t, vc, d, tar) VALUES (E'tab\there\nnewline \\ backslash', 'v2', 'Infinity',
                                          '{}');
INSERT INTO kinds (t, vc, d) VALUES (NULL, NULL, 1e300);
INSERT INTO parent VALUES (1, 'one');
INSERT INTO parent VALUES (2, 'two');
INSERT INTO child (pid, amount) VALUES (1, 10);
INSERT INTO child (pid, amount) VALUES (2, 20);
INSERT INTO child (pid, amount) VALUES (NULL, 30);
INSERT INTO pk21 VALUES (1, 2, 'x');
INSERT INTO other.spaced VALUES (1, 'in a tablespace');
INSERT INTO base_rows VALUES (1, DEFAULT, DEFAULT);
INSERT INTO derived_rows (id, extra) VALUES (2, 3);
INSERT INTO alices.notes VALUES (1, 'alice''s');
INSERT INTO alices.bob_keys VALUES (1, 'bob''s');
INSERT INTO alices.more_keys VALUES (2, 'alice''s', 'inherited');
INSERT INTO bobs.alice_refs (key) VALUES (1);
INSERT INTO locked.cells VALUES (1, '(1,2)');
INSERT INTO locked.bob_rows VALUES (1, 'bob''s');
INSERT INTO closed.kept VALUES (1);
INSERT INTO fk_target VALUES (1);
INSERT INTO fk_loose VALUES (1);
INSERT INTO fk_quiet VALUES (1);
-- A COPY line of 8193 bytes, longer than one read of COPY data (8191),
-- whose last three bytes are an escaped backslash and a period: the
-- second piece looks like the end marker.
CREATE TABLE long_lines (id int, body text);
INSERT INTO long_lines VALUES (1, repeat('x', 8188) || E'\\.');
INSERT INTO long_lines VALUES (2, 'after');

-- Large objects: one of 3072 bytes, every byte value, across a page
-- boundary, with a comment holding a quote and a backslash; an empty one;
-- one whose bytes begin after a hole.
BEGIN;
SELECT lo_create(70001), lo_create(70002), lo_create(70003);
SELECT lowrite(lo_open(70001, 131072),
               decode(repeat('000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedfe0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff', 12), 'hex'));
SELECT lo_open(70003, 131072);
SELECT lo_lseek(1, 5000, 0), lowrite(1, 'after a hole');
COMMIT;
COMMENT ON LARGE OBJECT 70001 IS E'it''s a \\ comment';
-- A table whose oid column refers to two of them.
CREATE TABLE documents (id int, doc oid);
INSERT INTO documents VALUES (1, 70001);
INSERT INTO documents VALUES (2, 70003);
