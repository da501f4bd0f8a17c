"""`make run`'s set-up as root, from a checkout inside a directory of mode
700 that root owns (as root's home is): scripts/make-run lets the server's
account through that directory, says so in one line, makes the cluster,
starts the server and runs a session (zqsh -c in place of the interactive
one).  The checkout holds what make-run uses: its scripts, the run-as-user
wrapper and a copy of the installed tree (so nothing is built again)."""
import os
import shutil
import stat
import subprocess

from setuptest import INSTALL_DIR, SetupTest, main, zqserver

# The checkout the tests run from (tests/support is two folders down).
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(zqserver.SUPPORT_DIR)))


class MakeRun(SetupTest):
    def checkout(self):
        home = self.path("home")
        os.mkdir(home)
        os.chmod(home, 0o700)   # root's, as SetupTest's directories are not
        checkout = os.path.join(home, "zequantodb")
        for name in ("scripts/make-run", "scripts/account-access", "tests/support/run-as-user"):
            os.makedirs(os.path.join(checkout, os.path.dirname(name)), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE, name), os.path.join(checkout, name))
        for part in ("bin", "lib", "share"):
            shutil.copytree(os.path.join(INSTALL_DIR, part),
                            os.path.join(checkout, "install", part), symlinks=True)
        os.mkdir(os.path.join(checkout, "build"))
        return home, checkout

    def make_run(self, checkout):
        res = subprocess.run([os.path.join(checkout, "scripts", "make-run"),
                              os.path.join(checkout, "install"), os.path.join(checkout, "build"),
                              "-At", "-c", "SELECT 'a session of ' || current_user"],
                             cwd=checkout, env=dict(os.environ, ZQ_RUN_PORT=str(self.port)),
                             stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=zqserver.wait_seconds() * 4)
        return res.returncode, res.stdout, res.stderr

    def test_checkout_in_a_private_directory(self):
        if os.getuid() != 0:
            self.skipTest("needs root")
        home, checkout = self.checkout()
        rc, out, err = self.make_run(checkout)
        self.assertEqual(rc, 0, out + err)
        lines = out.splitlines()
        self.assertEqual(lines[0], "make run: let the account %s through %s (an ACL entry, search "
                         "permission only), as it runs the server and the programs under %s (the "
                         "server refuses root)" % (zqserver.TEST_USER, home, checkout))
        self.assertIn("a session of %s" % zqserver.TEST_USER, lines)
        self.assertTrue(os.path.exists(os.path.join(checkout, "build", "data", "ZQ_VERSION")))
        # make run says what it did; setupbase's advice to start a server
        # (make run starts it) and its warning about passwords for TCP
        # (make run connects over the socket) stay in setupbase's report.
        build = os.path.join(checkout, "build")
        self.assertEqual(lines[1], "make run: made a new cluster in %s (setupbase's report: %s)"
                         % (os.path.join(build, "data"), os.path.join(build, "setupbase.log")))
        self.assertEqual(lines[2], "The default database encoding has accordingly been set to "
                                   "SQL_ASCII.")
        self.assertIn("make run: the server takes connections on port %d and in the socket "
                      "directory %s (log: %s); zqsh connects over the socket, and leaving zqsh "
                      "stops the server" % (self.port, os.path.join(build, "run"),
                                            os.path.join(build, "server.log")), lines)
        for text in ("You can now start the database server", "TCP/IP", "password"):
            self.assertNotIn(text, out + err)
        with open(os.path.join(build, "setupbase.log")) as f:
            self.assertIn("Success. You can now start the database server", f.read())
        # No one else got in.
        self.assertEqual(stat.S_IMODE(os.stat(home).st_mode) & 0o007, 0)

        # The second run finds the access and the cluster there.
        rc, out, err = self.make_run(checkout)
        self.assertEqual(rc, 0, out + err)
        self.assertNotIn("make run: let", out)
        self.assertNotIn("make run: made a new cluster", out)
        self.assertIn("a session of %s" % zqserver.TEST_USER, out.splitlines())

    def test_checkout_the_account_cannot_read(self):
        """A checkout whose own directory keeps the account out (as root's
        umask 077 makes it) is not opened up: one line says what to do,
        after the line of what was done."""
        if os.getuid() != 0:
            self.skipTest("needs root")
        home, checkout = self.checkout()
        os.chmod(checkout, 0o700)
        rc, out, err = self.make_run(checkout)
        self.assertEqual((rc, err), (1, "make run: the account %s, which runs the server, cannot "
                                        "read %s (drwx------, owner root); make it readable "
                                        "(chmod -R go+rX %s)\n"
                                        % (zqserver.TEST_USER, checkout, checkout)), out)
        self.assertTrue(out.startswith("make run: let the account %s through %s "
                                       % (zqserver.TEST_USER, home)), out)


if __name__ == "__main__":
    main()
