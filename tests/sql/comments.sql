-- COMMENT ON RULE, TRIGGER and CONSTRAINT: finding the object, the right
-- needed, replacing and removing the comment, and the comment going with
-- the object when it is dropped.
\set VERBOSITY verbose
CREATE FUNCTION trig_log() RETURNS trigger AS :trigger_test_module LANGUAGE c;
CREATE TABLE cm_t (id int CONSTRAINT cm_pos CHECK (id > 0), CONSTRAINT cm_key PRIMARY KEY (id));
CREATE TABLE cm_u (id int CONSTRAINT cm_pos CHECK (id > 0));
CREATE RULE cm_r AS ON DELETE TO cm_t DO INSTEAD NOTHING;
CREATE RULE cm_r AS ON DELETE TO cm_u DO INSTEAD NOTHING;
CREATE RULE cm_only AS ON UPDATE TO cm_t DO INSTEAD NOTHING;
CREATE TRIGGER cm_tg AFTER INSERT ON cm_t EXECUTE PROCEDURE trig_log();
CREATE VIEW cm_v AS SELECT * FROM cm_t;

-- A rule by relation and name, or by its name alone when it is unique.
COMMENT ON RULE cm_r ON cm_t IS 'rule on cm_t';
COMMENT ON RULE cm_only IS 'the only one';
COMMENT ON RULE "_RETURN" ON cm_v IS 'view rule';
COMMENT ON TRIGGER cm_tg ON cm_t IS 'trigger';
COMMENT ON CONSTRAINT cm_pos ON cm_t IS 'positive';
COMMENT ON CONSTRAINT cm_key ON public.cm_t IS 'key';
SELECT c.relname AS catalog, d.objsubid, d.description
  FROM zq_description d JOIN zq_class c ON c.oid = d.classoid
  WHERE d.objoid IN (SELECT oid FROM zq_rewrite WHERE ev_class IN ('cm_t'::regclass, 'cm_v'::regclass)
                     UNION SELECT oid FROM zq_trigger WHERE tgrelid = 'cm_t'::regclass
                     UNION SELECT oid FROM zq_constraint WHERE conrelid = 'cm_t'::regclass)
  ORDER BY 1, 3;
SELECT c.relname, obj_description(r.oid, 'zq_rewrite')
  FROM zq_rewrite r JOIN zq_class c ON c.oid = r.ev_class WHERE r.rulename = 'cm_r' ORDER BY 1;
SELECT c.relname, obj_description(k.oid, 'zq_constraint')
  FROM zq_constraint k JOIN zq_class c ON c.oid = k.conrelid WHERE k.conname = 'cm_pos' ORDER BY 1;

-- A new text replaces the comment; '' and NULL remove it.
COMMENT ON TRIGGER cm_tg ON cm_t IS 'trigger, again';
SELECT obj_description(oid, 'zq_trigger') FROM zq_trigger WHERE tgname = 'cm_tg';
COMMENT ON TRIGGER cm_tg ON cm_t IS '';
COMMENT ON RULE cm_only IS NULL;
SELECT count(*) FROM zq_description
  WHERE objoid IN (SELECT oid FROM zq_trigger WHERE tgname = 'cm_tg'
                   UNION SELECT oid FROM zq_rewrite WHERE rulename = 'cm_only');

-- Errors.
COMMENT ON RULE cm_r IS 'ambiguous';
COMMENT ON RULE nosuch IS 'x';
COMMENT ON RULE nosuch ON cm_t IS 'x';
COMMENT ON RULE cm_r ON nosuch IS 'x';
COMMENT ON TRIGGER nosuch ON cm_t IS 'x';
COMMENT ON CONSTRAINT nosuch ON cm_t IS 'x';
COMMENT ON CONSTRAINT cm_pos ON nosuch IS 'x';

-- A rule needs the RULE right on its relation, a trigger or a constraint
-- ownership of it.
CREATE ROLE cm_user;
GRANT SELECT ON cm_t TO cm_user;
SET SESSION AUTHORIZATION cm_user;
COMMENT ON RULE cm_only ON cm_t IS 'x';
COMMENT ON TRIGGER cm_tg ON cm_t IS 'x';
COMMENT ON CONSTRAINT cm_pos ON cm_t IS 'x';
RESET SESSION AUTHORIZATION;
GRANT RULE ON cm_t TO cm_user;
SET SESSION AUTHORIZATION cm_user;
COMMENT ON RULE cm_only ON cm_t IS 'by cm_user';
RESET SESSION AUTHORIZATION;
SELECT obj_description(oid, 'zq_rewrite') FROM zq_rewrite WHERE rulename = 'cm_only';

-- Dropping the object takes its comment.
DROP RULE cm_r ON cm_t;
DROP VIEW cm_v;
ALTER TABLE cm_t DROP CONSTRAINT cm_pos;
COMMENT ON TRIGGER cm_tg ON cm_t IS 'trigger';
DROP TRIGGER cm_tg ON cm_t;
SELECT c.relname AS catalog, d.description
  FROM zq_description d JOIN zq_class c ON c.oid = d.classoid
  WHERE c.relname IN ('zq_rewrite', 'zq_trigger', 'zq_constraint') ORDER BY 1, 2;
DROP TABLE cm_t, cm_u;
SELECT count(*) FROM zq_description d JOIN zq_class c ON c.oid = d.classoid
  WHERE c.relname IN ('zq_rewrite', 'zq_trigger', 'zq_constraint');
DROP ROLE cm_user;
