"""blobsweep against a real server on a cluster made by setupbase, run as
the unprivileged account: objects referenced from oid columns survive
(also through names holding a double quote, domains and arrays), orphans
go, a dry run
removes nothing, databases are swept in order whatever fails in between,
and an unlink that fails leaves the database as it was."""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.environ.get("ZQ_SUPPORT_DIR",
                                  os.path.join(os.path.dirname(__file__), "..", "support")))

import zqserver  # noqa: E402
import zqwire  # noqa: E402

BIN = os.path.join(zqserver.INSTALL_DIR, "bin")
USER = zqserver.SUPERUSER
# The server log, kept when the cluster is removed, for a failed run.
server_log = ""


class BlobSweep(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        global server_log
        cls.srv = zqserver.TestServer(set_up=True)
        try:
            cls.srv.write_file("zq_hba.conf", "local all all trust\n")
            cls.srv.start("-c", "fsync=off")
        except BaseException:
            # tearDownClass does not run after a failed set-up.
            server_log = cls.srv.log()[-8000:]
            cls.srv.cleanup()
            raise
        cls.databases = 0
        cls.admin = cls.srv.unix().login(USER, "zequanto")

    @classmethod
    def tearDownClass(cls):
        global server_log
        status = cls.srv.stop("fast")
        server_log = cls.srv.log()[-8000:]
        leftovers = cls.srv.cleanup()
        assert status == 0, "server stopped with status %d" % status
        assert leftovers == [], "System V objects left behind: %r" % leftovers

    def session(self, database):
        return self.srv.unix().login(USER, database)

    def new_database(self):
        """A new database of the test's own, with two tables that refer
        to large objects (one table and column named with a double quote)
        and a function to make objects with known ids."""
        BlobSweep.databases += 1
        name = "sweep_%d" % BlobSweep.databases
        self.admin.query("CREATE DATABASE %s" % name)
        s = self.session(name)
        s.query('CREATE TABLE plain (id int, ref oid, other oid)')
        s.query('CREATE TABLE "odd""table" ("col""q" oid)')
        return name, s

    def objects(self, session):
        return sorted(int(r[0]) for r in
                      session.query("SELECT DISTINCT loid FROM zq_largeobject")[1])

    def make_objects(self, session, oids):
        for oid in oids:
            session.query("SELECT lo_create(%d)" % oid)

    def sweep(self, *args, wait=True):
        """Runs blobsweep on the server; its status and output (carriage
        returns kept).  Without wait, the running process."""
        argv = [zqserver.RUN_AS_USER, os.path.join(BIN, "blobsweep"),
                "-h", self.srv.datadir, "-p", str(self.srv.port), "-U", USER] + list(args)
        if not wait:
            return subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        res = subprocess.run(argv, capture_output=True, timeout=zqserver.WAIT_SECONDS)
        return res.returncode, res.stdout.decode(), res.stderr.decode()

    def test_referenced_objects_survive(self):
        db, s = self.new_database()
        self.make_objects(s, [7001, 7002, 7003, 7004, 7005])
        s.query("INSERT INTO plain VALUES (1, 7001, NULL)")
        s.query("INSERT INTO plain VALUES (2, NULL, 7002)")
        s.query('INSERT INTO "odd""table" VALUES (7003)')
        status, out, err = self.sweep("-v", db)
        self.assertEqual((status, err), (0, ""), out)
        self.assertEqual(self.objects(s), [7001, 7002, 7003])
        self.assertTrue(out.startswith("Connected to %s\n" % db), out)
        for line in ("Checking ref in public.plain", "Checking other in public.plain",
                     'Checking col"q in public.odd"table'):
            self.assertIn(line + "\n", out)
        self.assertIn("\rRemoving lo   7004   ", out)
        self.assertTrue(out.endswith("\rRemoved 2 large objects from %s.\n" % db), out)

        # Without -v nothing is printed; nothing is left to remove.
        self.assertEqual(self.sweep(db), (0, "", ""))
        self.assertEqual(self.objects(s), [7001, 7002, 7003])

    def test_references_through_domains_and_arrays(self):
        """A column refers to objects when its type is a domain over oid,
        a domain over such a domain (the server makes none, but a catalog
        may hold one: the sweep follows typbasetype down), a domain named
        lo, an oid[] (of any dimensions), a domain over oid[], or oid: none
        of their objects goes, neither in a dry run nor in a real one, and
        only the orphans do.  A column of the row type of a table named lo
        is no reference."""
        db, s = self.new_database()
        s.query("CREATE DOMAIN oid_d AS oid")
        s.query("CREATE DOMAIN oid_dd AS oid")
        s.query("UPDATE zq_type SET typbasetype = 'oid_d'::regtype WHERE typname = 'oid_dd'")
        s.query("CREATE DOMAIN lo AS oid")
        s.query("CREATE DOMAIN oid_array_d AS oid[]")
        # A table named lo: a column of its row type refers to nothing.
        s.query("CREATE SCHEMA other")
        s.query("CREATE TABLE other.lo (n int)")
        s.query("CREATE TABLE other.holder (r other.lo)")
        columns = [  # (type, value, the objects it refers to)
            ("oid_d", "7401", [7401]),
            ("oid_dd", "7402", [7402]),
            ("lo", "7403", [7403]),
            ("oid[]", "'{7404,7405}'", [7404, 7405]),
            ("oid[]", "'{{7406},{7407}}'", [7406, 7407]),
            ("oid_array_d", "'{7408}'", [7408]),
            ("oid", "7409", [7409]),
        ]
        s.query("CREATE TABLE refs (%s)" % ", ".join(
            "c%d %s" % (i, type_) for i, (type_, _, _) in enumerate(columns)))
        s.query("INSERT INTO refs VALUES (%s)" % ", ".join(v for _, v, _ in columns))
        referenced = sorted(o for _, _, objs in columns for o in objs)
        self.make_objects(s, referenced + [7410, 7411])

        status, out, err = self.sweep("-n", db)
        self.assertEqual((status, err), (0, ""), out)
        for i in range(len(columns)):
            self.assertIn("Checking c%d in public.refs\n" % i, out)
        self.assertNotIn("other.holder", out)
        self.assertTrue(out.endswith("\rWould remove 2 large objects from %s.\n" % db), out)
        self.assertEqual(self.objects(s), referenced + [7410, 7411])

        status, out, err = self.sweep("-v", db)
        self.assertEqual((status, err), (0, ""), out)
        self.assertTrue(out.endswith("\rRemoved 2 large objects from %s.\n" % db), out)
        self.assertEqual(self.objects(s), referenced)

    def test_dry_run_removes_nothing(self):
        db, s = self.new_database()
        self.make_objects(s, [7101, 7102, 7103])
        s.query("INSERT INTO plain VALUES (1, 7101, NULL)")
        status, out, err = self.sweep("-n", db)
        self.assertEqual((status, err), (0, ""), out)
        self.assertIn("Test run: no large objects will be removed!\n", out)
        self.assertTrue(out.endswith("\rWould remove 2 large objects from %s.\n" % db), out)
        self.assertEqual(self.objects(s), [7101, 7102, 7103])

    def test_unreachable_database_between_two(self):
        first, s1 = self.new_database()
        third, s3 = self.new_database()
        self.make_objects(s1, [7201])
        self.make_objects(s3, [7202])
        status, out, err = self.sweep(first, "no_such_database", third)
        self.assertEqual(status, 1, out + err)
        self.assertEqual(out, "")
        self.assertTrue(err.startswith("Connection to database 'no_such_database' failed:\n"),
                        err)
        self.assertIn('database "no_such_database" does not exist', err)
        self.assertEqual(self.objects(s1), [])
        self.assertEqual(self.objects(s3), [])

    def test_failed_unlink_removes_nothing(self):
        """Another session unlinks one orphan and commits while the sweep
        waits on it: the sweep's unlink fails, its transaction rolls back,
        and the other orphans stay."""
        db, s = self.new_database()
        orphans = [7301, 7302, 7303, 7304]
        self.make_objects(s, orphans)
        s.query("BEGIN")
        s.query("SELECT lo_unlink(7302)")
        sweep = self.sweep("-v", db, wait=False)
        try:
            watcher = self.session(db)
            deadline = time.monotonic() + zqserver.WAIT_SECONDS
            while not watcher.query("SELECT count(*) FROM zq_locks WHERE NOT granted")[1][0][0] \
                    != "0":
                self.assertIsNone(sweep.poll(), "the sweep ended without waiting")
                self.assertLess(time.monotonic(), deadline, "the sweep never waited")
                time.sleep(0.02)
            s.query("COMMIT")
            out, err = (t.decode() for t in sweep.communicate(timeout=zqserver.WAIT_SECONDS))
        finally:
            if sweep.poll() is None:
                sweep.kill()
                sweep.communicate()
        self.assertEqual(sweep.returncode, 1, out + err)
        self.assertIn("\nFailed to remove lo 7302: ", err)
        self.assertNotIn("Removed", out)
        self.assertEqual(self.objects(s), [7301, 7303, 7304])

    def test_command_line(self):
        cases = [
            ((), 1, "", "blobsweep: missing required argument: database name\n"
                        "Try 'blobsweep -?' for help.\n"),
            (("-p", "0", "db"), 1, "", "[%s]: invalid port number '0'\n"
                                       % os.path.join(BIN, "blobsweep")),
            (("-p", "70000", "db"), 1, "", "[%s]: invalid port number '70000'\n"
                                           % os.path.join(BIN, "blobsweep")),
        ]
        for args, want_status, want_out, want_err in cases:
            with self.subTest(args=args):
                argv = [zqserver.RUN_AS_USER, os.path.join(BIN, "blobsweep")] + list(args)
                res = subprocess.run(argv, capture_output=True, text=True,
                                     timeout=zqserver.WAIT_SECONDS)
                self.assertEqual((res.returncode, res.stdout, res.stderr),
                                 (want_status, want_out, want_err))
        res = subprocess.run([zqserver.RUN_AS_USER, os.path.join(BIN, "blobsweep"), "-?"],
                             capture_output=True, text=True, timeout=zqserver.WAIT_SECONDS)
        self.assertEqual(res.returncode, 0)
        self.assertTrue(res.stdout.startswith(
            "blobsweep removes unreferenced large objects from databases\n\n"
            "Usage:\n  blobsweep [options] dbname [dbname ...]\n\n"), res.stdout)
        res = subprocess.run([zqserver.RUN_AS_USER, os.path.join(BIN, "blobsweep"), "-x", "db"],
                             capture_output=True, text=True, timeout=zqserver.WAIT_SECONDS)
        self.assertEqual((res.returncode, res.stdout), (1, ""))
        self.assertIn("invalid option -- 'x'", res.stderr)


if __name__ == "__main__":
    program = unittest.main(verbosity=2, exit=False)
    if not program.result.wasSuccessful():
        print("---- server log (tail)\n" + server_log)
        sys.exit(1)
