"""The definitions of the system views of a new cluster, as zq_get_viewdef
writes them, are valid SQL that makes the same view again, and zq_views
shows them all (some select from functions returning records, their
columns given by a column definition list)."""
from clustertest import ClusterTest, value
from hubtest import main

VIEWS_OF = """SELECT c.relname, zq_get_viewdef(c.oid) FROM zq_class c
  JOIN zq_namespace n ON n.oid = c.relnamespace
 WHERE n.nspname = '%s' AND c.relkind = 'v' ORDER BY 1"""


class SystemViews(ClusterTest):
    def test_definitions_make_the_same_views_again(self):
        self.start()
        session = self.su
        session.query("CREATE SCHEMA again")
        for schema in ("zq_catalog", "information_schema"):
            # Names are written relative to the schema's own search path;
            # the copies are made outside it, so they refer to the same
            # objects as the originals.
            session.query("SET search_path = " + schema)
            views = session.query(VIEWS_OF % schema)[1]
            self.assertNotEqual(views, [], schema)
            for name, text in views:
                with self.subTest(view=schema + "." + name):
                    session.query('CREATE VIEW again."%s" AS %s' % (name, text))
                    self.assertEqual(
                        value(session, "SELECT zq_get_viewdef('again.\"%s\"'::regclass)" % name),
                        text)

    def test_a_path_that_shadows_builtin_types(self):
        """A session whose path puts types named like built-in ones ahead
        of zq_catalog reads every system view as any other session does,
        and the definitions it is shown make the same views again."""
        self.start()
        session = self.su
        session.query("CREATE SCHEMA shadow")
        session.query("CREATE DOMAIN shadow.text AS zq_catalog.int4")
        session.query("CREATE DOMAIN shadow.int4 AS zq_catalog.text")
        session.query("CREATE SCHEMA again")
        session.query("SET search_path = shadow, zq_catalog")
        for schema in ("zq_catalog", "information_schema"):
            for name, text in session.query(VIEWS_OF % schema)[1]:
                with self.subTest(view=schema + "." + name):
                    session.query('SELECT * FROM %s."%s" LIMIT 1' % (schema, name))
                    session.query('CREATE VIEW again."%s" AS %s' % (name, text))
                    self.assertEqual(
                        value(session, "SELECT zq_get_viewdef('again.\"%s\"'::regclass)" % name),
                        text)
        self.assertIn("l(locktype zq_catalog.text, ",
                      value(session, "SELECT zq_get_viewdef('zq_catalog.zq_locks'::regclass)"))

    def test_zq_views_shows_every_definition(self):
        self.start()
        rows = self.su.query("SELECT * FROM zq_views")[1]
        views = int(value(self.su, "SELECT count(*) FROM zq_class WHERE relkind = 'v'"))
        self.assertEqual(len(rows), views)
        by_name = {(row[0], row[1]): row[3] for row in rows}
        self.assertNotIn(None, by_name.values())
        self.assertIn("FROM zq_lock_status() l(locktype text, ", by_name[("zq_catalog", "zq_locks")])


if __name__ == "__main__":
    main()
