"""Whole-program tests of the database commands: databases made, renamed
and dropped are seen by new connections (through the flat database file
rewritten at commit), their directories are copied and removed, and a
crash after CREATE or DROP DATABASE replays to the same state."""
import os
import shutil
import signal
import tempfile

from commandtest import CommandTest
from hubtest import error_of, main
import zqwire


class DatabaseTest(CommandTest):
    def connect(self, database, user="u"):
        return self.srv.unix().login(user, database)

    def refused(self, database):
        with self.assertRaises(zqwire.WireError) as caught:
            self.connect(database)
        return caught.exception.args[0]

    def close(self, session):
        """Ends the session and waits until its backend is gone."""
        session.conn.send(zqwire.terminate_message())
        session.conn.expect_eof()
        self.srv.wait_children(lambda pids: session.pid not in pids)

    def base_dirs(self):
        return set(os.listdir(self.srv.path("base")))

    def files_of(self, oid):
        return sorted(os.listdir(os.path.join(self.srv.path("base"), oid)))


class CreateAndDrop(DatabaseTest):
    def test_create_connect_drop(self):
        before = self.base_dirs()
        self.ok("CREATE DATABASE d2")
        made = self.base_dirs() - before
        self.assertEqual(len(made), 1)
        oid = made.pop()
        self.assertEqual(self.files_of(oid), self.files_of("1"))
        d2 = self.connect("d2")
        self.assertEqual(d2.query("SHOW work_mem")[1], [["1024"]])
        # A session that stays is still there after DROP has waited.
        self.fails("DROP DATABASE d2", "55006", 'database "d2" is being accessed by other users')
        self.fails("DROP DATABASE d2", "55006", "cannot drop the currently open database",
                   session=d2)
        self.fails("DROP DATABASE template1", "42809", "cannot drop a template database",
                   session=d2)
        self.close(d2)
        self.ok("DROP DATABASE d2")
        self.assertNotIn(oid, self.base_dirs())
        self.assertEqual(self.refused("d2").get("C"), "3D000")

    def test_create_errors(self):
        self.ok("CREATE DATABASE dup")
        location = ("WARNING", "0A000", "LOCATION is not supported anymore",
                    "Consider using tablespaces instead.")
        self.assertEqual(self.ok("CREATE DATABASE withloc LOCATION = '/tmp'"), [location])
        cases = [
            ("CREATE DATABASE dup", "42P04", 'database "dup" already exists'),
            ("CREATE DATABASE x ENCODING 999", "42704", "999 is not a valid encoding code"),
            ("CREATE DATABASE x ENCODING 'nosuch'", "42704",
             "nosuch is not a valid encoding name"),
            ("CREATE DATABASE x TEMPLATE nosuch", "3D000",
             'template database "nosuch" does not exist'),
            ("CREATE DATABASE x OWNER nosuch", "42704", 'role "nosuch" does not exist'),
            ("CREATE DATABASE x TABLESPACE nosuch", "42704",
             'tablespace "nosuch" does not exist'),
            ("CREATE DATABASE x OWNER u OWNER u", "42601", "conflicting or redundant options"),
            ("DROP DATABASE nosuch", "3D000", 'database "nosuch" does not exist'),
        ]
        # Encodings only clients may use, named or by their code, are
        # refused saying so.
        for name, code in (("SJIS", 30), ("BIG5", 31), ("GBK", 32), ("UHC", 33),
                           ("GB18030", 34), ("JOHAB", 5)):
            for option in ("'%s'" % name.lower(), str(code)):
                cases.append(("CREATE DATABASE x ENCODING %s" % option,
                              "0A000", 'encoding "%s" cannot be the encoding of a database' % name))
        for sql, sqlstate, message in cases:
            with self.subTest(sql):
                self.fails(sql, sqlstate, message)
        for sql, tag in [("CREATE DATABASE x", "CREATE DATABASE"),
                         ("DROP DATABASE dup", "DROP DATABASE")]:
            with self.subTest(sql):
                self.ok("BEGIN")
                self.fails(sql, "25001", "%s cannot run inside a transaction block" % tag)
                self.ok("ROLLBACK")
        # None of the failures left a directory behind.
        self.assertEqual(len(self.base_dirs()), 3)

    def test_template_in_use_and_private_template(self):
        self.ok("CREATE DATABASE src")
        other = self.connect("src")
        # A session that stays is still there after CREATE has waited.
        self.fails("CREATE DATABASE copy TEMPLATE src", "55006",
                   'source database "src" is being accessed by other users')
        self.close(other)
        self.ok("CREATE DATABASE copy TEMPLATE src ENCODING 'LATIN1'")
        self.close(self.connect("copy"))
        # A database that is not a template may be copied by its owner only.
        self.ok("CREATE USER maker NEWBASE")
        self.ok("CREATE DATABASE makers OWNER maker")
        maker = self.connect("makers", user="maker")
        self.fails("CREATE DATABASE mine TEMPLATE src", "42501",
                   'permission denied to copy database "src"', session=maker)
        self.ok("CREATE DATABASE mine TEMPLATE copy OWNER maker")
        # Its owner may copy it.
        self.ok("CREATE DATABASE mine2 TEMPLATE mine", session=maker)
        self.ok("CREATE USER nobody")
        self.fails("CREATE DATABASE x", "42501", "permission denied to create database",
                   session=self.connect("template1", user="nobody"))


    def test_sessions_on_their_way_out(self):
        """The client has left, but its backend (held stopped here) has not
        ended yet when the statement starts: the statement waits for it."""
        cases = [("CREATE DATABASE copy TEMPLATE src", "copy"),
                 ("ALTER DATABASE src RENAME TO renamed", "renamed"),
                 ("DROP DATABASE src", None)]
        for sql, then in cases:
            with self.subTest(sql):
                if self.su.query("SELECT 1 FROM zq_database WHERE datname = 'src'")[1] == []:
                    self.ok("CREATE DATABASE src")
                other = self.connect("src")
                os.kill(other.pid, signal.SIGSTOP)
                try:
                    other.conn.send(zqwire.terminate_message())
                    self.su.send_query(sql)
                    self.assertFalse(self.su.conn.has_data(0.5), "%s did not wait" % sql)
                finally:
                    os.kill(other.pid, signal.SIGCONT)
                self.assertIsNone(error_of(self.su))
                if then is not None:
                    self.close(self.connect(then))
                if then == "renamed":
                    self.ok("ALTER DATABASE renamed RENAME TO src")
        self.assertEqual(self.refused("src").get("C"), "3D000")

    def test_drop_and_rename_right_after_the_session(self):
        """A script's own rhythm: connect, quit, and at once rename or drop
        the database, without waiting for the backend to end."""
        for round in range(40):
            name = "r%d" % round
            if round % 4 == 0:
                self.ok("CREATE DATABASE %s" % name)
            else:
                self.ok("ALTER DATABASE r%d RENAME TO %s" % (round - 1, name))
            session = self.connect(name)
            session.conn.send(zqwire.terminate_message())
            session.conn.close()
            if round % 4 == 3:
                self.ok("DROP DATABASE %s" % name)
        self.assertEqual(self.su.query("SELECT datname FROM zq_database "
                                       "WHERE datname LIKE 'r%'")[1], [])


class Alter(DatabaseTest):
    def test_rename(self):
        self.ok("CREATE DATABASE before")
        self.fails("ALTER DATABASE template1 RENAME TO t", "0A000",
                   "current database may not be renamed")
        self.fails("ALTER DATABASE before RENAME TO template1", "42P04",
                   'database "template1" already exists')
        self.fails("ALTER DATABASE nosuch RENAME TO x", "3D000", 'database "nosuch" does not exist')
        self.ok("ALTER DATABASE before RENAME TO after")
        user = self.connect("after")
        self.assertEqual(self.refused("before").get("C"), "3D000")
        # A session that stays is still there after RENAME has waited.
        self.fails("ALTER DATABASE after RENAME TO again", "55006",
                   'database "after" is being accessed by other users')
        self.close(user)
        self.ok("ALTER DATABASE after RENAME TO again")

    def test_settings_and_connection_limit(self):
        self.ok("CREATE DATABASE conf")
        self.ok("ALTER DATABASE conf SET work_mem = 2000")
        self.ok("ALTER DATABASE conf SET maintenance_work_mem = 3000")
        self.assertEqual(self.connect("conf").query("SHOW work_mem")[1], [["2000"]])
        self.ok("ALTER DATABASE conf RESET work_mem")
        session = self.connect("conf")
        self.assertEqual(session.query("SHOW work_mem")[1], [["1024"]])
        self.assertEqual(session.query("SHOW maintenance_work_mem")[1], [["3000"]])
        self.ok("ALTER DATABASE conf RESET ALL")
        self.assertEqual(self.connect("conf").query("SHOW maintenance_work_mem")[1],
                         [["16384"]])
        self.ok("ALTER DATABASE conf CONNECTION LIMIT 1")
        self.fails("ALTER DATABASE nosuch SET work_mem = 1", "3D000",
                   'database "nosuch" does not exist')

    def test_owner(self):
        self.ok("CREATE DATABASE owned")
        self.ok("CREATE USER newowner")
        self.ok("CREATE USER stranger")
        self.fails("ALTER DATABASE owned OWNER TO nosuch", "42704", 'role "nosuch" does not exist')
        stranger = self.connect("template1", "stranger")
        # Giving a database to its owner is allowed to anybody.
        self.ok("ALTER DATABASE owned OWNER TO u", session=stranger)
        self.fails("ALTER DATABASE owned OWNER TO stranger", "42501",
                   "must be owner of database owned", session=stranger)
        self.ok("ALTER DATABASE owned OWNER TO newowner")
        owner = self.connect("template1", "newowner")
        self.fails("ALTER DATABASE owned OWNER TO stranger", "42501",
                   'must be member of role "stranger"', session=owner)
        self.ok("GRANT stranger TO newowner")
        # The owner lacks NEWBASE, so may not hand it on...
        self.fails("ALTER DATABASE owned OWNER TO stranger", "42501",
                   "permission denied to change owner of database", session=owner)
        # ...but may drop it; the old owner's membership does not matter.
        self.fails("DROP DATABASE owned", "42501", "must be owner of database owned",
                   session=stranger)
        self.ok("DROP DATABASE owned", session=owner)


class DirectoryMissing(DatabaseTest):
    """The files of a database are gone when DROP DATABASE runs: its
    tablespace's location was moved away (a disk not mounted), or only its
    directory (removed by hand), while its dirty buffers fill the pool (or,
    in the small case, a part of it).  A backend of another database still
    gets buffers; the drop succeeds, and after it a checkpoint, a fast stop
    and a restart, or a crash and its replay.  The other database, with a
    session on it throughout (in the same tablespace when only a directory
    moved), loses nothing, nothing of the dropped database comes back, and
    what was moved away is left alone.  The background writer is off, so
    that the buffers are still dirty at the drop."""

    POOL = 1000  # the default shared_buffers

    def setUp(self):
        # A server of its own for each case (see drop_with_files_gone).
        self.top = tempfile.mkdtemp(prefix="zqts")
        self.addCleanup(shutil.rmtree, self.top, True)
        os.chmod(self.top, 0o777)

    def start(self):
        self.srv.start("-c", "bgwriter_lru_maxpages=0", "-c", "bgwriter_all_maxpages=0")
        self.su = self.connect("template1")

    def pages_of(self, path):
        return sum(os.path.getsize(os.path.join(path, f)) for f in os.listdir(path)) // 8192

    def test_drop_with_its_files_gone(self):
        cases = [("directory", 1000, "checkpoint"),
                 ("directory", 20000, "checkpoint"),
                 ("location", 20000, "checkpoint"),
                 ("directory", 20000, "crash"),
                 ("location", 20000, "crash")]
        for n, (moved, rows, then) in enumerate(cases):
            with self.subTest(moved=moved, rows=rows, then=then):
                self.drop_with_files_gone("case%d" % n, moved, rows, then)

    def drop_with_files_gone(self, name, moved, rows, then):
        self.srv = self.new_server(hba=self.HBA)
        self.start()
        loc = os.path.join(self.top, name)
        self.srv.run_as_user(["mkdir", loc])
        self.ok("CREATE TABLESPACE %s LOCATION '%s'" % (name, loc))
        self.ok("CREATE DATABASE stay" + (" TABLESPACE %s" % name if moved != "location" else ""))
        self.ok("CREATE DATABASE away TABLESPACE %s" % name)
        [[oid]] = self.su.query("SELECT oid FROM zq_database WHERE datname = 'away'")[1]
        stay = self.connect("stay")
        stay.query("CREATE TABLE kept (x int)")
        stay.query("INSERT INTO kept SELECT generate_series(1, 5000)")
        stay.query("CREATE TABLE big AS SELECT i, repeat('b', 192) AS pad "
                   "FROM generate_series(1, 40000) i")
        # Last, so that its dirty pages are what the pool holds.
        away = self.connect("away")
        away.query("CREATE TABLE t (x int, pad text)")
        away.query("CREATE INDEX t_x ON t (x)")
        away.query("INSERT INTO t SELECT i, repeat('p', 192) FROM generate_series(1, %d) i"
                   % rows)
        away.query("UPDATE t SET x = x + 1")
        self.close(away)
        directory = os.path.join(loc, oid)
        if rows > self.POOL:
            self.assertGreater(self.pages_of(directory), self.POOL)

        moved_to = loc + ".moved"
        self.srv.run_as_user(["mv", loc if moved == "location" else directory, moved_to])
        mark = len(self.srv.log())
        # A scan of more than the pool passes over the pages it cannot write.
        self.assertEqual(stay.query("SELECT count(*) FROM big")[1], [["40000"]])
        self.ok("DROP DATABASE away")
        if then == "crash":
            self.assertEqual(self.srv.stop("immediate"), 0)
            self.start()
            stay = self.connect("stay")
        self.ok("CHECKPOINT")
        stay.query("INSERT INTO kept SELECT generate_series(5001, 10000)")
        stay.query("UPDATE big SET pad = repeat('c', 192)")
        self.ok("CHECKPOINT")
        self.close(stay)
        self.assertEqual(self.srv.stop("fast"), 0)
        log = self.srv.log()[mark:]
        self.assertNotIn("could not", log)
        self.assertNotIn("PANIC", log)
        self.assertNotEqual(os.listdir(moved_to), [])
        if moved == "directory":
            self.assertNotIn(oid, os.listdir(loc))

        self.start()
        self.assertEqual(self.refused("away").get("C"), "3D000")
        stay = self.connect("stay")
        self.assertEqual(stay.query("SELECT count(*), sum(x) FROM kept")[1],
                         [["10000", "50005000"]])
        self.assertEqual(stay.query("SELECT count(*) FROM big WHERE pad = repeat('c', 192)")[1],
                         [["40000"]])
        self.close(stay)


class Crash(DatabaseTest):
    def crash_and_recover(self):
        """Kills the session's backend: the supervisor ends every process
        and restarts, replaying the log since the last checkpoint."""
        mark = len(self.srv.log())
        os.kill(self.su.pid, signal.SIGKILL)
        self.srv.wait_log(r"LOG:  all server processes terminated; reinitializing", mark)
        self.srv.wait_ready()
        self.srv.wait_log(r"LOG:  database system is ready", mark)

    def test_create_then_crash(self):
        before = self.base_dirs()
        self.ok("CREATE DATABASE survivor")
        oid = (self.base_dirs() - before).pop()
        self.crash_and_recover()
        self.assertEqual(self.files_of(oid), self.files_of("1"))
        self.connect("survivor")

    def test_drop_then_crash(self):
        self.ok("CREATE DATABASE gone")
        self.ok("CHECKPOINT")
        before = self.base_dirs()
        self.ok("DROP DATABASE gone")
        removed = before - self.base_dirs()
        self.assertEqual(len(removed), 1)
        self.crash_and_recover()
        self.assertTrue(removed.isdisjoint(self.base_dirs()))
        self.assertEqual(self.refused("gone").get("C"), "3D000")


if __name__ == "__main__":
    main()
