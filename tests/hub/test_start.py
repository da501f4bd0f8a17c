"""Supervisor start-up: switch and settings checks, the data directory's
checks, and the files a running supervisor keeps (lock, socket, options)."""
import os
import signal
import struct
import time

from hubtest import HubTest, main, zqserver
import zqcontrol

# The catalog version of every cluster made before the multicolumn GiST
# change to the shipped access-method rows.
EARLIER_CATALOG_VERSION = 200510211


class StartChecks(HubTest):
    def test_refusals(self):
        """Each case stops the start with its exit status and message."""
        cases = [
            # Fewer than 16 buffers is outside the setting's range.
            (["-B", "15", "-N", "1"], 1,
             'FATAL:  15 is outside the valid range for parameter "shared_buffers" '
             '(16 .. 1073741823)'),
            (["-B", "19", "-N", "10"], 1,
             "zequhub: the number of buffers (-B) must be at least twice the number of allowed "
             "connections (-N) and at least 16"),
            (["-N", "2", "-c", "superuser_reserved_connections=2"], 1,
             "zequhub: superuser_reserved_connections must be less than max_connections"),
            (["-c", "work_mem"], 1, "-c work_mem requires a value"),
            (["--work-mem"], 1, "--work-mem requires a value"),
            (["leftover"], 1, 'zequhub: invalid argument: "leftover"'),
            (["-Z"], 1, 'Try "zequhub --help" for more information.'),
        ]
        srv = self.new_server()
        for args, status, text in cases:
            with self.subTest(args=args):
                rc, out = srv.run_to_exit(*args)
                self.assertEqual(rc, status, out)
                self.assertIn(text, out)
                self.assertFalse(os.path.exists(srv.path("zequhub.pid")), out)

    def test_data_directory_checks(self):
        srv = self.new_server()
        os.chmod(srv.datadir, 0o750)
        rc, out = srv.run_to_exit()
        self.assertEqual(rc, 1, out)
        self.assertIn('FATAL:  data directory "%s" has group or world access' % srv.datadir, out)
        self.assertIn("DETAIL:  Permissions should be u=rwx (0700).", out)

        os.chmod(srv.datadir, 0o700)
        os.rename(srv.path("global/zq_control"), srv.path("global/zq_control.moved"))
        rc, out = srv.run_to_exit()
        self.assertEqual(rc, 2, out)
        self.assertIn('zequhub: could not find the database system\nExpected to find it in the '
                      'directory "%s",\nbut could not open file "%s/global/zq_control": No such '
                      'file or directory' % (srv.datadir, srv.datadir), out)

    def test_cluster_of_an_earlier_catalog_is_refused(self):
        """A cluster whose catalog version is not this build's, such as one
        made before the last change to the shipped catalog rows, is refused
        before its catalogs are read."""
        srv = self.new_server()
        control = zqcontrol.read_control(srv.datadir)
        (own,) = struct.unpack_from("<I", control, zqcontrol.CATALOG_VERSION_OFFSET)
        self.assertGreater(own, EARLIER_CATALOG_VERSION)
        struct.pack_into("<I", control, zqcontrol.CATALOG_VERSION_OFFSET,
                         EARLIER_CATALOG_VERSION)
        zqcontrol.write_control(srv.datadir, control, srv.uid, srv.gid)
        rc, out = srv.run_to_exit()
        self.assertEqual(rc, 1, out)
        self.assertIn("FATAL:  database files are incompatible with server\n"
                      "DETAIL:  The database cluster was initialized with CATALOG_VERSION_NO %d, "
                      "but the server was compiled with CATALOG_VERSION_NO %d.\n"
                      "HINT:  It looks like you need to setupbase." % (EARLIER_CATALOG_VERSION, own),
                      out)
        self.assertFalse(os.path.exists(srv.path("zequhub.pid")), out)


class RunningFiles(HubTest):
    def test_files_of_a_running_supervisor(self):
        srv = self.new_server()
        srv.start("-o", "-S 1024")
        sock = srv.path(".s.ZQSQL.%d" % srv.port)
        for name in (sock, sock + ".lock", srv.path("zequhub.pid")):
            self.assertTrue(os.path.exists(name), name)
        with open(srv.path("zequhub.pid")) as f:
            self.assertEqual(f.readline().strip(), str(srv.proc.pid))

        # Every argument is quoted, so a path with blanks survives a restart.
        with open(srv.path("zequhub.opts")) as f:
            opts = f.read()
        args = srv.command("-o", "-S 1024")[2:]
        self.assertEqual(opts, "%s %s\n" % (os.path.join(zqserver.INSTALL_DIR, "bin", "zequanto"),
                                            " ".join('"%s"' % a for a in args)))

        # A second supervisor on the same data directory is kept out.
        rc, out = srv.run_to_exit()
        self.assertEqual(rc, 1, out)
        self.assertIn('lock file "zequhub.pid" already exists', out)

        self.assertEqual(srv.stop("fast"), 0)
        for name in (sock, sock + ".lock", srv.path("zequhub.pid")):
            self.assertFalse(os.path.exists(name), name)

    def test_reload_keeps_rules_when_access_file_is_gone(self):
        srv = self.new_server()
        srv.start()
        os.unlink(srv.path("zq_hba.conf"))
        mark = len(srv.log())
        srv.signal(signal.SIGHUP)
        srv.wait_log(r'LOG:  could not open configuration file "%s/zq_hba.conf": No such file'
                     % srv.datadir, mark)
        srv.wait_log(r"LOG:  the previous access rules stay in force", mark)
        # The old rule still admits a local connection.
        srv.unix().login("u", "template1")
        self.assertTrue(srv.running())

        # A file with an error is not taken either.
        srv.write_file("zq_hba.conf", "local all all nosuchmethod\n")
        mark = len(srv.log())
        srv.signal(signal.SIGHUP)
        srv.wait_log(r'LOG:  invalid entry in file "%s/zq_hba.conf" at line 1, token '
                     r'"nosuchmethod"' % srv.datadir, mark)
        srv.wait_log(r"LOG:  the previous access rules stay in force", mark)
        srv.unix().login("u", "template1")

        # A good file replaces the rules.
        srv.write_file("zq_hba.conf", "local all all reject\n")
        mark = len(srv.log())
        srv.signal(signal.SIGHUP)
        srv.wait_log(r"LOG:  received SIGHUP, reloading configuration files", mark)
        self.wait_refused(srv)
        self.assertEqual(srv.stop("fast"), 0)

    def wait_refused(self, srv):
        """The reload is asynchronous: wait until a connection is refused."""
        deadline = zqserver.wait_deadline()
        while True:
            conn = srv.unix()
            msg = conn.startup("u", "d")
            conn.close()
            if msg.type == "E":
                self.assertError(msg.fields(), "28000",
                                 'no zq_hba.conf entry for host "[local]", user "u", database '
                                 '"d", SSL off')
                return
            self.assertLess(time.monotonic(), deadline, srv.log())

    def test_erroneous_access_file_stops_the_start(self):
        srv = self.new_server(hba="host all all 10.0.0.0/33 trust\n")
        rc, out = srv.run_to_exit()
        self.assertEqual(rc, 1, out)
        self.assertIn('LOG:  invalid entry in file "%s/zq_hba.conf" at line 1, token '
                      '"10.0.0.0/33"' % srv.datadir, out)
        self.assertIn("FATAL:  missing or erroneous zq_hba.conf file", out)


if __name__ == "__main__":
    main()
