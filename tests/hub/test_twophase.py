"""Prepared transactions on a real server (clusters made by setupbase):
PREPARE TRANSACTION and the ways to finish it from other sessions, the
errors with their SQLSTATEs, and what survives kill -9 and a restart (rows,
files, locks, NOTIFY, share locks of multixacts, the state file written
again by replay), with the start-up checks of the state files."""
import os
import struct

from hubtest import HubTest, crash_backend, error_of, main
import zqwire


class TwoPhaseTest(HubTest):
    def start(self, *args):
        srv = self.new_server(set_up=True)
        srv.start(*args)
        return srv

    def login(self, srv, user="u", database="template1"):
        return srv.unix().login(user, database)

    def value(self, session, sql):
        return session.query(sql)[1]

    def assertWaits(self, session, sql):
        """sql is sent and gets no answer for a second."""
        session.send_query(sql)
        self.assertFalse(session.conn.has_data(1.0), "%s did not wait" % sql)

    def assertFinishes(self, session):
        """The statement the session waited in ends without an error."""
        self.assertIsNone(error_of(session))

    def waiting_pids(self, session):
        return self.value(session, "SELECT pid FROM zq_locks WHERE NOT granted")

    def crash(self, srv, session):
        """kill -9 of the session's backend; returns when the server has
        recovered, with the log offset from before the crash."""
        mark = len(srv.log())
        crash_backend(srv, session.pid)
        return mark

    def prepared(self, session):
        return self.value(session, "SELECT gid, owner, database FROM zq_prepared_xacts "
                                   "ORDER BY gid")

    def relation_file(self, srv, session, relname):
        node = self.value(session, "SELECT relfilenode FROM zq_class WHERE relname = '%s'"
                          % relname)[0][0]
        return srv.path("base/1/%s" % node)


class Statements(TwoPhaseTest):
    def test_prepare_and_finish_in_other_sessions(self):
        srv = self.start()
        a, b = self.login(srv), self.login(srv)
        a.query("CREATE TABLE t (x int)")
        self.assertEqual(a.query("BEGIN; INSERT INTO t VALUES (1); PREPARE TRANSACTION 'g1'")[0],
                         ["BEGIN", "INSERT 0 1", "PREPARE TRANSACTION"])
        self.assertEqual(self.value(b, "SELECT x FROM t"), [])
        self.assertEqual(self.value(a, "SELECT x FROM t"), [])
        self.assertEqual(self.prepared(b), [["g1", "u", "template1"]])
        self.assertEqual(b.query("COMMIT PREPARED 'g1'")[0], ["COMMIT PREPARED"])
        self.assertEqual(self.value(a, "SELECT x FROM t"), [["1"]])
        self.assertEqual(self.prepared(b), [])
        # The gid is free again; ROLLBACK PREPARED discards.
        a.query("BEGIN; DELETE FROM t; PREPARE TRANSACTION 'g1'")
        self.assertEqual(b.query("ROLLBACK PREPARED 'g1'")[0], ["ROLLBACK PREPARED"])
        self.assertEqual(self.value(b, "SELECT x FROM t"), [["1"]])
        # Nothing is prepared outside a block or from a failed block.
        self.assertEqual(a.query("PREPARE TRANSACTION 'g2'")[0], ["ROLLBACK"])
        a.send_query("BEGIN; SELECT 1/0")
        self.assertEqual((error_of(a) or {}).get("C"), "22012")
        self.assertEqual(a.query("PREPARE TRANSACTION 'g2'")[0], ["ROLLBACK"])
        self.assertEqual(self.prepared(b), [])

    def test_errors(self):
        srv = self.start()
        su = self.login(srv)
        su.query("CREATE TABLE t (x int)")
        su.query("CREATE ROLE r LOGIN")
        su.query("CREATE DATABASE other")
        su.query("BEGIN; INSERT INTO t VALUES (1); PREPARE TRANSACTION 'g1'")
        r = self.login(srv, user="r")
        elsewhere = self.login(srv, database="other")
        cases = [
            (su, "BEGIN; PREPARE TRANSACTION '%s'" % ("x" * 200), "22023",
             'transaction identifier "%s" is too long' % ("x" * 200), None),
            (su, "BEGIN; PREPARE TRANSACTION 'g1'", "42710",
             'transaction identifier "g1" is already in use', None),
            (su, "COMMIT PREPARED 'x'", "42704",
             'prepared transaction with identifier "x" does not exist', None),
            (su, "ROLLBACK PREPARED 'x'", "42704",
             'prepared transaction with identifier "x" does not exist', None),
            (su, "BEGIN; COMMIT PREPARED 'g1'", "25001",
             "COMMIT PREPARED cannot run inside a transaction block", None),
            (su, "BEGIN; ROLLBACK PREPARED 'g1'", "25001",
             "ROLLBACK PREPARED cannot run inside a transaction block", None),
            (r, "COMMIT PREPARED 'g1'", "42501", "permission denied to finish prepared transaction",
             "Must be superuser or the user that prepared the transaction."),
            (elsewhere, "ROLLBACK PREPARED 'g1'", "0A000",
             "prepared transaction belongs to another database",
             "Connect to the database where the transaction was prepared to finish it."),
            (su, "CREATE TEMP TABLE tmp (a int); BEGIN; INSERT INTO tmp VALUES (1); "
                 "PREPARE TRANSACTION 'g2'", "0A000",
             "cannot PREPARE a transaction that has operated on temporary tables", None),
            (su, "BEGIN; DECLARE c CURSOR WITH HOLD FOR SELECT 1; PREPARE TRANSACTION 'g2'",
             "0A000", "cannot PREPARE a transaction that has created a cursor WITH HOLD", None),
        ]
        for session, sql, sqlstate, message, hint in cases:
            with self.subTest(sql=sql):
                error = error_of(session, sql) or {}
                self.assertError(error, sqlstate, message, "ERROR")
                self.assertEqual(error.get("H"), hint)
                session.query("ROLLBACK")
        self.assertEqual(self.prepared(su), [["g1", "u", "template1"]])
        self.assertEqual(self.value(su, "SELECT x FROM t"), [])
        su.query("COMMIT PREPARED 'g1'")
        self.assertEqual(self.value(su, "SELECT x FROM t"), [["1"]])

    def test_no_room_for_prepared_transactions(self):
        srv = self.new_server()
        srv.start("-c", "max_prepared_transactions=0")
        su = self.login(srv)
        error = error_of(su, "BEGIN; PREPARE TRANSACTION 'g'") or {}
        self.assertError(error, "53200", "maximum number of prepared transactions reached")
        self.assertEqual(error.get("H"), "Increase max_prepared_transactions (currently 0).")

    def test_roles_databases_and_vacuum(self):
        """A role made in a prepared transaction logs in only after COMMIT
        PREPARED; VACUUM keeps the rows a prepared transaction deleted;
        DROP DATABASE is refused while a transaction is prepared in it."""
        srv = self.start()
        su = self.login(srv)
        su.query("CREATE DATABASE other")
        su.query("CREATE TABLE v (x int)")
        su.query("INSERT INTO v VALUES (1); INSERT INTO v VALUES (2)")
        su.query("BEGIN; CREATE ROLE newbie LOGIN; DELETE FROM v; PREPARE TRANSACTION 'g'")
        with self.assertRaises(zqwire.WireError) as refused:
            self.login(srv, user="newbie")
        self.assertError(refused.exception.args[0], "28000", 'role "newbie" does not exist',
                         "FATAL")
        su.query("VACUUM v")
        su.query("ROLLBACK PREPARED 'g'")
        self.assertEqual(self.value(su, "SELECT x FROM v ORDER BY x"), [["1"], ["2"]])
        su.query("BEGIN; CREATE ROLE newbie LOGIN; PREPARE TRANSACTION 'g'")
        su.query("COMMIT PREPARED 'g'")
        self.login(srv, user="newbie")

        other = self.login(srv, database="other")
        other.query("CREATE TABLE o (x int); BEGIN; INSERT INTO o VALUES (1); "
                    "PREPARE TRANSACTION 'in_other'")
        other.conn.close()
        srv.wait_children(lambda kids: other.pid not in kids)
        self.assertError(error_of(su, "DROP DATABASE other") or {}, "55006",
                         'database "other" is being accessed by other users')
        finisher = self.login(srv, database="other")
        finisher.query("ROLLBACK PREPARED 'in_other'")
        finisher.conn.close()
        srv.wait_children(lambda kids: finisher.pid not in kids)
        su.query("DROP DATABASE other")


class Crashes(TwoPhaseTest):
    def test_prepared_work_survives_kill_9(self):
        """Rows inserted and updated, a table created and one dropped, an
        exclusive table lock and a NOTIFY, prepared before kill -9: after
        the restart COMMIT PREPARED or ROLLBACK PREPARED does what it would
        have done before."""
        for outcome in ("COMMIT", "ROLLBACK"):
            with self.subTest(outcome):
                srv = self.start()
                a = self.login(srv)
                a.query("CREATE TABLE k (x int PRIMARY KEY, v text)")
                for x in (1, 2, 3):
                    a.query("INSERT INTO k VALUES (%d, 'v%d')" % (x, x))
                a.query("CREATE TABLE dropped (a int)")
                dropped = self.relation_file(srv, a, "dropped")
                a.query("BEGIN; INSERT INTO k VALUES (10, 'new'); UPDATE k SET v = 'upd' "
                        "WHERE x = 1; CREATE TABLE created (a int); DROP TABLE dropped")
                created = self.relation_file(srv, a, "created")
                a.query("LOCK TABLE k IN ACCESS EXCLUSIVE MODE; NOTIFY n")
                a.query("PREPARE TRANSACTION 'p'")
                xid = self.value(a, "SELECT transaction FROM zq_prepared_xacts")[0][0]

                mark = self.crash(srv, a)
                srv.wait_log(r"LOG:  recovering prepared transaction %s$" % xid, mark)
                b = self.login(srv)
                self.assertEqual(self.prepared(b), [["p", "u", "template1"]])
                listener = self.login(srv)
                listener.query("LISTEN n")
                reader = self.login(srv)
                self.assertWaits(reader, "SELECT count(*) FROM k")
                self.assertEqual(self.waiting_pids(b), [[str(reader.pid)]])

                self.assertEqual(b.query("%s PREPARED 'p'" % outcome)[0],
                                 ["%s PREPARED" % outcome])
                self.assertFinishes(reader)
                expected = ([["1", "upd"], ["2", "v2"], ["3", "v3"], ["10", "new"]]
                            if outcome == "COMMIT" else
                            [["1", "v1"], ["2", "v2"], ["3", "v3"]])
                self.assertEqual(self.value(b, "SELECT x, v FROM k ORDER BY x"), expected)
                # The index finds the same rows.
                b.query("SET enable_seqscan = off; SET enable_bitmapscan = off")
                for x, v in expected:
                    self.assertEqual(self.value(b, "SELECT v FROM k WHERE x = %s" % x), [[v]])
                self.assertEqual(os.path.exists(dropped), outcome == "ROLLBACK")
                self.assertEqual(os.path.exists(created), outcome == "COMMIT")
                notified = listener.conn.has_data(1.0 if outcome == "ROLLBACK" else 5.0)
                self.assertEqual(notified, outcome == "COMMIT")
                if notified:
                    self.assertEqual(listener.conn.read_message().type, "A")
                self.assertEqual(self.prepared(b), [])
                self.assertEqual(os.listdir(srv.path("zq_twophase")), [])

    def test_state_file_written_again_by_replay(self):
        """A crash after the PREPARE record but before the state file got
        its real CRC (the CRC left complemented): replay writes the file
        again and the transaction can be committed."""
        srv = self.start()
        a = self.login(srv)
        a.query("CREATE TABLE t (x int)")
        a.query("CHECKPOINT")
        a.query("BEGIN; INSERT INTO t VALUES (1); PREPARE TRANSACTION 'w'")
        xid = int(self.value(a, "SELECT transaction FROM zq_prepared_xacts")[0][0])
        self.assertEqual(srv.stop("immediate"), 0)
        path = srv.path("zq_twophase/%08X" % xid)
        with open(path, "r+b") as f:
            data = f.read()
            damaged = bytes(b ^ 0xFF for b in data[-4:])
            f.seek(len(data) - 4)
            f.write(damaged)
        mark = len(srv.log())
        srv.start()
        srv.wait_log(r"LOG:  recovering prepared transaction %d$" % xid, mark)
        self.assertNotIn("corrupt", srv.log()[mark:])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)
        b = self.login(srv)
        b.query("COMMIT PREPARED 'w'")
        self.assertEqual(self.value(b, "SELECT x FROM t"), [["1"]])

    def test_damaged_state_files_of_prepares_cut_short(self):
        """A crash during PREPARE TRANSACTION before its WAL record leaves a
        damaged state file (here: cut short after its header).  Of a
        transaction that began after the checkpoint that replay starts
        from, the file is removed: had its PREPARE record been written,
        replay would have written the file again.  Of one that began before
        that checkpoint, it is kept aside, as its PREPARE might have been
        done before the checkpoint."""
        srv = self.start()
        early, late, other = self.login(srv), self.login(srv), self.login(srv)
        early.query("CREATE TABLE t (x int)")
        early.query("BEGIN; INSERT INTO t VALUES (1)")
        began_before = int(self.value(early, "SELECT xmin FROM t")[0][0])
        other.query("CHECKPOINT")
        late.query("BEGIN; INSERT INTO t VALUES (2)")
        began_after = int(self.value(late, "SELECT xmin FROM t")[0][0])
        # A later transaction commits, so neither id lies beyond the WAL.
        other.query("INSERT INTO t VALUES (3)")
        self.assertEqual(srv.stop("immediate"), 0)
        for xid in (began_before, began_after):
            path = srv.path("zq_twophase/%08X" % xid)
            with open(path, "wb") as f:
                f.write(struct.pack("=4I", 0x57F94531, 252, xid, 1).ljust(240, b"\0"))
            os.chown(path, srv.uid, srv.gid)

        mark = len(srv.log())
        srv.start()
        log = srv.log()[mark:]
        self.assertIn('LOG:  removing corrupt twophase state file "zq_twophase/%08X" of '
                      'transaction %d, which was never prepared\n' % (began_after, began_after),
                      log)
        self.assertIn('WARNING:  twophase state file "zq_twophase/%08X" of transaction %d is '
                      'corrupt; renamed to "zq_twophase/%08X.corrupt"\n'
                      % (began_before, began_before, began_before), log)
        self.assertEqual(os.listdir(srv.path("zq_twophase")), ["%08X.corrupt" % began_before])
        b = self.login(srv)
        self.assertEqual(self.prepared(b), [])
        self.assertEqual(self.value(b, "SELECT x FROM t"), [["3"]])

    def test_start_up_checks_the_state_files(self):
        """Names other than 8 upper-case hexadecimal digits are left alone,
        a file of a future xid is removed, a damaged one is kept aside
        under another name with a WARNING; a transaction prepared before a
        clean shutdown is prepared again."""
        srv = self.start()
        a = self.login(srv)
        a.query("CREATE TABLE t (x int)")
        a.query("BEGIN; INSERT INTO t VALUES (1); PREPARE TRANSACTION 'kept'")
        xid = int(self.value(a, "SELECT transaction FROM zq_prepared_xacts")[0][0])
        self.assertGreater(xid, 256)
        kept = "%08X" % xid
        a.conn.close()
        self.assertEqual(srv.stop("fast"), 0)
        files = {"0000ZZZZ": b"x" * 300, "000001ab": b"x" * 300, "123": b"x" * 300,
                 "00FFFFFF": b"x" * 300, "00000100": b"\0" * 300}
        for name, data in files.items():
            with open(srv.path("zq_twophase/" + name), "wb") as f:
                f.write(data)
            os.chown(srv.path("zq_twophase/" + name), srv.uid, srv.gid)
        mark = len(srv.log())
        srv.start()
        log = srv.log()[mark:]
        self.assertIn('WARNING:  removing future twophase state file "00FFFFFF"', log)
        self.assertIn('WARNING:  twophase state file "zq_twophase/00000100" of transaction 256 '
                      'is corrupt; renamed to "zq_twophase/00000100.corrupt"', log)
        self.assertIn("LOG:  recovering prepared transaction %d\n" % xid, log)
        self.assertEqual(sorted(os.listdir(srv.path("zq_twophase"))),
                         sorted(["0000ZZZZ", "00000100.corrupt", "000001ab", "123", kept]))
        with open(srv.path("zq_twophase/00000100.corrupt"), "rb") as f:
            self.assertEqual(f.read(), files["00000100"])
        b = self.login(srv)
        self.assertEqual(self.prepared(b), [["kept", "u", "template1"]])
        b.query("COMMIT PREPARED 'kept'")
        self.assertEqual(self.value(b, "SELECT x FROM t"), [["1"]])

    def test_share_locks_survive_prepare_and_restart(self):
        """Two sessions share-lock a row; one prepares, the other commits:
        a DELETE of the row waits for the prepared transaction, before and
        after kill -9 and a restart, until ROLLBACK PREPARED."""
        srv = self.start()
        a, b = self.login(srv), self.login(srv)
        a.query("CREATE TABLE k (x int PRIMARY KEY)")
        a.query("INSERT INTO k VALUES (1)")
        a.query("BEGIN; SELECT x FROM k WHERE x = 1 FOR SHARE")
        b.query("BEGIN; SELECT x FROM k WHERE x = 1 FOR SHARE")
        a.query("PREPARE TRANSACTION 'm'")
        b.query("COMMIT")
        watcher = self.login(srv)
        c = self.login(srv)
        self.assertWaits(c, "DELETE FROM k WHERE x = 1")
        self.assertEqual(self.waiting_pids(watcher), [[str(c.pid)]])

        self.crash(srv, c)
        c, watcher = self.login(srv), self.login(srv)
        self.assertWaits(c, "DELETE FROM k WHERE x = 1")
        self.assertEqual(self.waiting_pids(watcher), [[str(c.pid)]])
        watcher.query("ROLLBACK PREPARED 'm'")
        self.assertFinishes(c)
        self.assertEqual(self.value(watcher, "SELECT count(*) FROM k"), [["0"]])


if __name__ == "__main__":
    main()
