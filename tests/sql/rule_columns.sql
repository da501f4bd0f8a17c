-- Rules and views over columns whose type is changed or that are dropped: a
-- stored rule action depends on the columns it writes as on those it reads,
-- so ALTER COLUMN TYPE and DROP COLUMN refuse them; what no rule uses may
-- change, and the statements through the rules then store the right values.
CREATE TABLE src (a int4, b text);
CREATE VIEW v AS SELECT a, b FROM src;
CREATE TABLE log_ins (b text, note varchar(8) DEFAULT 'dflt');
CREATE TABLE log_sel (b text);
CREATE TABLE log_upd (n int4, k int4, arr int4[]);
CREATE TABLE log_del (k int4, spare int4);
CREATE TABLE log_def (a int4, d int4 DEFAULT 7);
CREATE TABLE vt (x int4, y text);
CREATE RULE r_ins AS ON INSERT TO src DO ALSO INSERT INTO log_ins (b) VALUES (NEW.b);
CREATE RULE r_sel AS ON INSERT TO src DO ALSO INSERT INTO log_sel SELECT NEW.b;
CREATE RULE r_def AS ON INSERT TO src DO ALSO INSERT INTO log_def VALUES (NEW.a, DEFAULT);
CREATE RULE r_upd AS ON UPDATE TO src DO ALSO
  (UPDATE log_upd SET n = NEW.a WHERE k = OLD.a; UPDATE log_upd SET arr[1] = NEW.a);
CREATE RULE r_del AS ON DELETE TO src DO ALSO DELETE FROM log_del WHERE k = OLD.a;
CREATE RULE v_ins AS ON INSERT TO v DO INSTEAD INSERT INTO vt VALUES (NEW.a, NEW.b);
CREATE RULE v_upd AS ON UPDATE TO v DO INSTEAD UPDATE vt SET y = NEW.b WHERE x = OLD.a;

-- The columns each rule depends on, read or written; a DEFAULT it writes
-- takes the column's default of the day and depends on nothing.
CREATE VIEW rule_columns AS
  SELECT r.rulename, c.relname, a.attname
    FROM zq_depend d
    JOIN zq_rewrite r ON d.classid = 'zq_rewrite'::regclass AND d.objid = r.oid
    JOIN zq_class c ON c.oid = d.refobjid
    JOIN zq_namespace n ON n.oid = c.relnamespace AND n.nspname = 'public'
    JOIN zq_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid
   WHERE d.refclassid = 'zq_class'::regclass AND d.refobjsubid > 0;
SELECT * FROM rule_columns ORDER BY 1, 2, 3;

-- Each column a rule or view reads or writes keeps its type and stays.
ALTER TABLE log_ins ALTER b TYPE int8 USING length(b);
ALTER TABLE log_sel ALTER b TYPE varchar(2);
ALTER TABLE log_upd ALTER n TYPE text;
ALTER TABLE log_upd ALTER k TYPE int8;
ALTER TABLE log_upd ALTER arr TYPE int8[];
ALTER TABLE log_del ALTER k TYPE int8;
ALTER TABLE vt ALTER x TYPE int8;
ALTER TABLE vt ALTER y TYPE varchar(1);
ALTER TABLE src ALTER b TYPE varchar(1);
ALTER TABLE log_ins DROP COLUMN b;
ALTER TABLE log_upd DROP COLUMN n;
ALTER TABLE vt DROP COLUMN y;
ALTER TABLE src DROP COLUMN b;

-- What no rule uses changes, and the rules store the right values: a column
-- an action leaves out gets its default of the new type, a DEFAULT an action
-- writes likewise, and one it writes DEFAULT into may go.
ALTER TABLE log_ins ALTER note TYPE varchar(4);
ALTER TABLE log_def ALTER d TYPE int8;
ALTER TABLE log_def ALTER d SET DEFAULT 5000000000;
ALTER TABLE log_del ALTER spare TYPE text;
INSERT INTO src VALUES (1, 'one');
INSERT INTO v VALUES (1, 'via v');
UPDATE v SET b = 'uno' WHERE a = 1;
INSERT INTO log_upd VALUES (0, 1, '{0}');
INSERT INTO log_del VALUES (3, 0);
UPDATE src SET a = 3 WHERE a = 1;
SELECT * FROM log_ins;
SELECT * FROM log_sel;
SELECT * FROM log_def;
SELECT * FROM log_upd;
SELECT * FROM vt;
DELETE FROM src;
SELECT count(*) AS log_del_rows FROM log_del;
ALTER TABLE log_def DROP COLUMN d;
INSERT INTO src VALUES (4, 'four');
SELECT * FROM log_def ORDER BY a;

-- A rule that no longer writes a column lets it change; CASCADE takes the
-- rule with the column.
CREATE OR REPLACE RULE r_upd AS ON UPDATE TO src DO ALSO
  UPDATE log_upd SET arr[1] = NEW.a;
ALTER TABLE log_upd ALTER n TYPE text;
ALTER TABLE log_upd ALTER k TYPE int8;
DROP RULE r_upd ON src;
ALTER TABLE log_upd ALTER arr TYPE int8[];
ALTER TABLE log_ins DROP COLUMN b CASCADE;
SELECT * FROM rule_columns ORDER BY 1, 2, 3;
INSERT INTO src VALUES (5, 'five');
SELECT * FROM log_ins;

-- A rule stored without the dependencies on what it writes (as from a
-- server that did not record them) still never writes a value of another
-- type: the value is assigned to the column's new type as analysis would,
-- or refused; a value for a column dropped since is refused, not lost.
CREATE TABLE lt (a int4, b text);
CREATE TABLE lw (n int4, s text, v varchar(10));
CREATE TABLE lg (a int4, gone text);
CREATE RULE r_lw AS ON INSERT TO lt DO ALSO INSERT INTO lw VALUES (NEW.a, NEW.b, NEW.b);
CREATE RULE r_lg AS ON UPDATE TO lt DO ALSO INSERT INTO lg VALUES (NEW.a, NEW.b);
DELETE FROM zq_depend
 WHERE classid = 'zq_rewrite'::regclass AND refobjid IN ('lw'::regclass, 'lg'::regclass)
   AND objid IN (SELECT oid FROM zq_rewrite WHERE ev_class = 'lt'::regclass);
ALTER TABLE lw ALTER n TYPE text;
ALTER TABLE lw ALTER v TYPE varchar(2);
INSERT INTO lt VALUES (1, 'x');
INSERT INTO lt VALUES (2, 'qqq');
SELECT n, format_type(zq_attribute.atttypid, -1), s, v FROM lw, zq_attribute
 WHERE attrelid = 'lw'::regclass AND attname = 'n';
ALTER TABLE lw ALTER s TYPE int8 USING length(s);
INSERT INTO lt VALUES (3, 'zz');
ALTER TABLE lg DROP COLUMN gone;
UPDATE lt SET a = 4;
SELECT * FROM lt;
SELECT * FROM lw;
SELECT count(*) AS lg_rows FROM lg;
