"""A server for the dump tests and the database they copy.

    cluster = DumpCluster()              # a server on a cluster made by setupbase
    cluster.create_database("a")
    cluster.load_fixture("a")            # tests/dump/fixture.sql: every object kind
    status, out, err = cluster.run("zq_export", "-Fc", "-f", path, "a")
    cluster.create_database("b", template="template0")
    ...
    assert cluster.table_digests("a") == cluster.table_digests("b")
    cluster.close()

The cluster's superuser is "u"; the roles dump_alice and dump_bob and the
tablespace dump_space (a directory of the cluster's own) exist before the
fixture is loaded.  Every program runs as the unprivileged account with
ZQHOST, ZQPORT and ZQUSER naming the server; files the tests hand to the
programs live in `cluster.workdir`, which that account owns.

Environment (set by CTest): ZQ_INSTALL_DIR, ZQ_SUPPORT_DIR, ZQ_TEST_USER,
ZQ_SQL_MODULE_DIR (the test modules of tests/sql/modules).
"""
import hashlib
import os
import pwd
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.environ.get("ZQ_SUPPORT_DIR", os.path.join(HERE, "..", "support")))

import zqserver  # noqa: E402

BIN = os.path.join(zqserver.INSTALL_DIR, "bin")
MODULE_DIR = os.environ.get("ZQ_SQL_MODULE_DIR", "")
FIXTURE = os.path.join(HERE, "fixture.sql")
ROLES = ("dump_alice", "dump_bob")
TABLESPACE = "dump_space"

# How long one program may take before the test fails.
PROGRAM_SECONDS = 120


def module_variables():
    """zqsh -v options naming each test module by its file name."""
    args = []
    for name in ("types_test_module", "trigger_test_module", "defrem_test_module"):
        args += ["-v", "%s='%s'" % (name, os.path.join(MODULE_DIR, name + ".so"))]
    return args


class ProgramError(AssertionError):
    pass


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


def assert_same_database(test, cluster, original, copy):
    """Fails the test unless the copy of the fixture database dumps like
    the original (apart from its name) and has its rows, sequence states
    and large objects."""
    # The archive's COMMENT ON DATABASE names the original: give the copy
    # the same.
    cluster.sql(copy, "COMMENT ON DATABASE \"%s\" IS 'the dump fixture'" % copy)
    first = without_database_name(cluster.check("zq_export", original), original)
    second = without_database_name(cluster.check("zq_export", copy), copy)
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


def as_user_prefix():
    """What tests/support/run-as-user does, without its shell: as root,
    setpriv to the unprivileged account with a clean environment but for
    the sanitizers' settings (the dump tests start many short programs)."""
    if os.getuid() != 0:
        return ["env"]
    pw = pwd.getpwnam(zqserver.TEST_USER)
    # The sanitizers' settings of the sanitizer run go along.
    keep = ["%s=%s" % (name, os.environ[name]) for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS")
            if name in os.environ]
    return ["setpriv", "--reuid=" + zqserver.TEST_USER, "--regid=" + zqserver.TEST_USER,
            "--init-groups", "--reset-env", "env", "PATH=" + os.environ.get("PATH", ""),
            "HOME=" + pw.pw_dir] + keep


class DumpCluster:
    def __init__(self):
        self.srv = zqserver.TestServer(set_up=True)
        try:
            self.srv.write_file("zq_hba.conf", "local all all trust\n")
            self.srv.start("-c", "fsync=off", "-c", "timezone=UTC")
            self.workdir = os.path.join(self.srv.topdir, "work")
            os.mkdir(self.workdir, 0o700)
            os.chown(self.workdir, self.srv.uid, self.srv.gid)
            spacedir = os.path.join(self.srv.topdir, "space")
            os.mkdir(spacedir, 0o700)
            os.chown(spacedir, self.srv.uid, self.srv.gid)
            for role in ROLES:
                self.sql("template1", "CREATE ROLE %s LOGIN" % role)
            self.sql("template1", "CREATE TABLESPACE %s LOCATION '%s'" % (TABLESPACE, spacedir))
        except BaseException:
            self.close()
            raise

    def close(self):
        """Stops the server; raises when it leaves System V objects behind."""
        if self.srv.running():
            self.srv.stop("fast")
        leftovers = self.srv.cleanup()
        if leftovers:
            raise AssertionError("System V objects left behind: %r" % (leftovers,))

    def log_tail(self, lines=60):
        return "\n".join(self.srv.log().splitlines()[-lines:])

    # ---- Programs ----

    def environment(self, user=zqserver.SUPERUSER):
        return {"ZQHOST": self.srv.datadir, "ZQPORT": str(self.srv.port), "ZQUSER": user,
                "LC_ALL": "C", "TZ": "UTC"}

    def run(self, program, *args, input=None, user=zqserver.SUPERUSER, env=None):
        """Runs an installed program as the unprivileged account; returns
        (status, stdout, stderr) as bytes when input is bytes, else text."""
        full_env = self.environment(user)
        full_env.update(env or {})
        argv = as_user_prefix() + ["%s=%s" % kv for kv in full_env.items()]
        argv += [os.path.join(BIN, program)] + list(args)
        binary = isinstance(input, bytes)
        res = subprocess.run(argv, input=input, capture_output=True, text=not binary,
                             cwd=self.workdir, timeout=PROGRAM_SECONDS)
        return res.returncode, res.stdout, res.stderr

    def check(self, program, *args, **kwargs):
        """run, failing (with the server log's tail) unless the status is 0."""
        status, out, err = self.run(program, *args, **kwargs)
        if status != 0:
            raise ProgramError("%s %s: status %d\n%s%s\n---- server log\n%s" % (
                program, " ".join(args), status, out, err, self.log_tail()))
        return out

    def sql(self, database, sql, user=zqserver.SUPERUSER):
        """Runs SQL through zqsh (unaligned, tuples only); returns its output."""
        return self.check("zqsh", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-c", sql,
                          database, user=user)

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
                not errors[0].endswith('ERROR:  role "%s" already exists' % zqserver.SUPERUSER):
            raise ProgramError("the cluster script: status %d\n%s" % (status, err))

    def path(self, name):
        return os.path.join(self.workdir, name)

    def write(self, name, text):
        """A file of the work directory, readable by the programs (text, or
        bytes written as they are)."""
        path = self.path(name)
        with open(path, "wb" if isinstance(text, bytes) else "w") as f:
            f.write(text)
        os.chown(path, self.srv.uid, self.srv.gid)
        return path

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
