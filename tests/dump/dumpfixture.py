"""A server for the dump tests and the database they copy.

    cluster = DumpCluster()              # a server on a cluster made by setupbase
    cluster.create_database("a")
    cluster.load_fixture("a")            # tests/dump/fixture.sql: every object kind
    status, out, err = cluster.run("zq_export", "-Fc", "-f", path, "a")
    cluster.create_database("b", template="template0")
    ...
    assert cluster.table_digests("a") == cluster.table_digests("b")
    cluster.close()

The server, the programs run as the unprivileged account and the work
directory are those of the shared program cluster
(tests/support/programcluster.py); the cluster's superuser is "u".  The
roles dump_alice and dump_bob and the tablespace dump_space (a directory of
the cluster's own) exist before the fixture is loaded, unless the cluster
is made bare (DumpCluster(bare=True)).

Environment (set by CTest): ZQ_INSTALL_DIR, ZQ_SUPPORT_DIR, ZQ_TEST_USER,
ZQ_SQL_MODULE_DIR (the test modules of tests/sql/modules).
"""
import hashlib
import os
import resource
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.environ.get("ZQ_SUPPORT_DIR", os.path.join(HERE, "..", "support")))

import zqserver  # noqa: E402,F401
from programcluster import (BIN, PROGRAM_SECONDS, SUPERUSER, ProgramCluster,  # noqa: E402,F401
                            ProgramError)

MODULE_DIR = os.environ.get("ZQ_SQL_MODULE_DIR", "")
FIXTURE = os.path.join(HERE, "fixture.sql")
ROLES = ("dump_alice", "dump_bob")
TABLESPACE = "dump_space"


def module_variables():
    """zqsh -v options naming each test module by its file name."""
    args = []
    for name in ("types_test_module", "trigger_test_module", "defrem_test_module"):
        args += ["-v", "%s='%s'" % (name, os.path.join(MODULE_DIR, name + ".so"))]
    return args


def file_size_limit(limit):
    """A preexec_fn that limits the size of the files a program writes
    (RLIMIT_FSIZE, in bytes); None without a limit."""
    if limit is None:
        return None

    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


def without_database_name(dump, database):
    """The dump with the database's name in its comment entry replaced."""
    dump = dump.replace("Name: DATABASE %s; Type: COMMENT" % database,
                        "Name: DATABASE <db>; Type: COMMENT")
    return dump.replace("COMMENT ON DATABASE %s IS" % database, "COMMENT ON DATABASE <db> IS")


# The large objects that the fixture's documents table refers to: each
# one's size and the MD5 of its bytes (a hole reads as zeros).
DOCUMENTS = ("SELECT id, doc, octet_length(b), md5(b) "
             "FROM (SELECT id, doc, loread(lo_open(doc, 262144), 100000) AS b FROM documents) s "
             "ORDER BY 1")


def assert_same_database(test, cluster, original, copy, *export_args):
    """Fails the test unless the copy of the fixture database dumps like
    the original (apart from its name; both dumped with export_args) and
    has its rows, sequence states and large objects."""
    # The archive's COMMENT ON DATABASE names the original: give the copy
    # the same.
    cluster.sql(copy, "COMMENT ON DATABASE \"%s\" IS 'the dump fixture'" % copy)
    first = without_database_name(cluster.check("zq_export", *export_args, original), original)
    second = without_database_name(cluster.check("zq_export", *export_args, copy), copy)
    if first != second:
        import difflib
        diff = "".join(list(difflib.unified_diff(first.splitlines(True),
                                                 second.splitlines(True)))[:80])
        test.fail("the dumps of %s and %s differ:\n%s" % (original, copy, diff))
    test.assertEqual(cluster.table_digests(original), cluster.table_digests(copy))
    test.assertEqual(cluster.sequences(original), cluster.sequences(copy))
    # The large objects an oid column refers to came along unchanged.
    documents = cluster.sql(original, DOCUMENTS)
    test.assertEqual([line.split("|")[:3] for line in documents.splitlines()],
                     [["1", "70001", "3072"], ["2", "70003", "5012"]])
    test.assertEqual(cluster.sql(copy, DOCUMENTS), documents)


class DumpCluster(ProgramCluster):
    def __init__(self, bare=False, encoding=None, settings=(), hostile=False):
        """bare: the cluster as setupbase makes it, without the roles and
        the tablespace of the dump fixture; encoding: that of its
        databases (None: setupbase's choice for the C locale); settings:
        the server's -c settings; hostile: the roles of the tests of
        hostile values, the ordinary "mallory" who writes them and
        "canary", whom a statement that slipped into a restore would make
        a superuser."""
        super().__init__(encoding=encoding, settings=settings)
        try:
            if hostile:
                self.sql("template1", "CREATE ROLE canary NOLOGIN")
                self.sql("template1", "CREATE ROLE mallory LOGIN")
            if bare:
                return
            spacedir = os.path.join(self.srv.topdir, "space")
            os.mkdir(spacedir, 0o700)
            os.chown(spacedir, self.srv.uid, self.srv.gid)
            for role in ROLES:
                self.sql("template1", "CREATE ROLE %s LOGIN" % role)
            self.sql("template1", "CREATE TABLESPACE %s LOCATION '%s'" % (TABLESPACE, spacedir))
        except BaseException:
            self.close()
            raise

    # ---- Scripts ----

    def run_script(self, database, path, *extra):
        """Runs a script through zqsh with ON_ERROR_STOP; returns the output."""
        return self.check("zqsh", "-X", "-q", "-v", "ON_ERROR_STOP=1", *extra, "-f", path,
                          database)

    def run_cluster_script(self, script):
        """Runs a zq_fullexport script (text or bytes) through zqsh; the
        CREATE ROLE of the superuser, who is here already, is the one
        statement that may fail."""
        status, out, err = self.run("zqsh", "-X", "-q", "-f", self.write("all.sql", script),
                                    "template1")
        errors = [line for line in err.splitlines() if "ERROR" in line]
        if status != 0 or len(errors) != 1 or \
                not errors[0].endswith('ERROR:  role "%s" already exists' % SUPERUSER):
            raise ProgramError("the cluster script: status %d\n%s" % (status, err))

    # ---- Databases ----

    def create_database(self, name, template="template1"):
        self.sql("template1", 'CREATE DATABASE "%s" TEMPLATE %s' % (name, template))

    def drop_database(self, name):
        self.sql("template1", 'DROP DATABASE "%s"' % name)

    def load_fixture(self, database):
        """Fills the database with tests/dump/fixture.sql and gives it a
        comment of its own."""
        self.run_script(database, FIXTURE, *module_variables())
        self.sql(database, "COMMENT ON DATABASE \"%s\" IS 'the dump fixture'" % database)

    def user_tables(self, database):
        """Schema-qualified names of the plain tables outside the system
        schemas, sorted."""
        out = self.sql(database,
                       "SELECT quote_ident(n.nspname) || '.' || quote_ident(c.relname) "
                       "FROM zq_class c JOIN zq_namespace n ON n.oid = c.relnamespace "
                       "WHERE c.relkind = 'r' AND n.nspname NOT LIKE 'zq\\\\_%' "
                       "AND n.nspname <> 'information_schema' ORDER BY 1")
        return out.split()

    def table_digests(self, database):
        """Per table, the MD5 of its COPY text with the lines sorted (one
        session for all tables)."""
        tables = self.user_tables(database)
        script = "".join("\\echo '==== %s'\nCOPY %s TO STDOUT;\n" % (t.replace("'", "\\'"), t)
                         for t in tables)
        out = self.check("zqsh", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-f",
                         self.write("digests.sql", script), database)
        digests = {}
        for part in out.split("==== ")[1:]:
            table, _, rows = part.partition("\n")
            digests[table] = hashlib.md5("\n".join(sorted(rows.split("\n"))).encode()).hexdigest()
        if sorted(digests) != tables:
            raise AssertionError("COPY of %s gave %s" % (tables, sorted(digests)))
        return digests

    def sequences(self, database):
        """Per sequence, its last value and whether it was called."""
        names = self.sql(database,
                         "SELECT quote_ident(n.nspname) || '.' || quote_ident(c.relname) "
                         "FROM zq_class c JOIN zq_namespace n ON n.oid = c.relnamespace "
                         "WHERE c.relkind = 'S' ORDER BY 1").split()
        if not names:
            return {}
        query = " UNION ALL ".join("SELECT '%s', last_value, is_called FROM %s" % (n, n)
                                   for n in names)
        rows = self.sql(database, query).splitlines()
        return dict(row.split("|", 1) for row in rows)
