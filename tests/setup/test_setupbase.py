"""setupbase end to end, as the unprivileged account: the steps and the
files of a new cluster, the refusals that must leave the file system
untouched, the cleanup after a failing child, after a write past the
file-size limit and after SIGINT, and a catalog-loading script of another
release."""
import hashlib
import os
import re
import resource
import shutil
import signal
import stat
import subprocess

from setuptest import SHARE, SetupTest, main, zqserver

HINT = "Try \"setupbase --help\" for more information.\n"

# A step line ends with "ok", or with "(not available yet)" while the
# server lacks the step's commands.
STEP_LINE = re.compile(r"^[^.]+( [^ ]+)* \.\.\. (ok|\(not available yet\)|\d+)$")


class NewCluster(SetupTest):
    def test_default_authentication(self):
        d = self.path("data")
        rc, out, err = self.run_prog("setupbase", "-D", d, check=0)
        body = out.split("\n\n")
        steps = [l for l in out.splitlines() if " ... " in l]
        self.assertGreater(len(steps), 15)
        for line in steps:
            self.assertRegex(line, STEP_LINE)
        self.assertIn("creating template1 database in %s/base/1 ... ok" % d, steps)
        self.assertIn("creating configuration files ... ok", steps)
        # The last step copies template1 to the database of the same name
        # as the system, which the flat file of databases then lists.
        self.assertIn("copying template1 to template0 ... ok", steps)
        self.assertIn("copying template1 to zequanto ... ok", steps)
        # The information schema reaches every database, with the features
        # file loaded whole and the version filled in.
        self.assertIn("creating information schema ... ok", steps)
        with open(os.path.join(zqserver.INSTALL_DIR, "share", "zequantodb",
                               "sql_features.txt")) as f:
            nfeatures = sum(1 for _ in f)
        _, rows, _ = self.run_prog(
            "zequanto", "-D", d, "zequanto", check=0,
            input="SELECT (SELECT count(*) FROM information_schema.sql_features), "
                  "character_value FROM information_schema.sql_implementation_info "
                  "WHERE implementation_info_name = 'DBMS VERSION'\n")
        count, version = re.findall(r'= "([^"]*)"', rows)
        self.assertEqual(int(count), nfeatures)
        self.assertRegex(version, r"^\d\d\.\d\d\.\d{4}$")
        with open(os.path.join(d, "global", "zq_database")) as f:
            self.assertEqual(sorted(l.split()[0] for l in f),
                             ['"template0"', '"template1"', '"zequanto"'])
        # template0 is a template nobody connects to; every database
        # records template0 as the last system OID.
        _, rows, _ = self.run_prog(
            "zequanto", "-D", d, "template1", check=0,
            input="SELECT datname, datistemplate, datallowconn, datlastsysoid = "
                  "(SELECT oid FROM zq_database WHERE datname = 'template0') "
                  "FROM zq_database WHERE datname = 'template0'\n")
        self.assertEqual(re.findall(r'= "([^"]*)"', rows), ["template0", "t", "f", "t"])
        self.assertTrue(out.endswith("\nSuccess. You can now start the database server using:\n\n"
                                     "    %s/zequhub -D %s\nor\n    %s/zq_service -D %s -l logfile start\n\n"
                                     % (os.path.join(zqserver.INSTALL_DIR, "bin"), d,
                                        os.path.join(zqserver.INSTALL_DIR, "bin"), d)), body[-3:])
        self.assertNotIn("trust", err)
        self.assertIn("need a password", err)

        with open(os.path.join(d, "zq_hba.conf")) as f:
            hba = [l.split() for l in f if l.strip() and not l.startswith("#")]
        self.assertEqual(hba, [["local", "all", "all", "ident", "sameuser"],
                               ["host", "all", "all", "127.0.0.1/32", "md5"]])
        with open(os.path.join(d, "zequantodb.conf")) as f:
            conf = f.read()
        self.assertRegex(conf, r"(?m)^max_connections = (100|50|40|30|20|10) ")
        self.assertRegex(conf, r"(?m)^shared_buffers = \d+ ")
        self.assertRegex(conf, r"(?m)^lc_messages = 'C' ")
        for name in ("zequantodb.conf", "zq_hba.conf", "zq_ident.conf"):
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(d, name)).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(d).st_mode), 0o700)
        for version_file in ("ZQ_VERSION", "base/1/ZQ_VERSION"):
            with open(os.path.join(d, version_file)) as f:
                self.assertEqual(f.read(), "8.1\n")

    def test_explicit_trust_and_quoted_names(self):
        """-A trust is written with its caution and no warning; a superuser
        name with a single quote works; an existing empty directory is
        kept."""
        d = self.path("empty")
        os.mkdir(d, 0o755)
        self.give(d)
        rc, out, err = self.run_prog("setupbase", "-A", "trust", "-U", "o'neil", d, check=0)
        self.assertIn("fixing permissions on existing directory %s ... ok" % d, out)
        self.assertEqual(stat.S_IMODE(os.stat(d).st_mode), 0o700)
        self.assertEqual(err, "")
        with open(os.path.join(d, "zq_hba.conf")) as f:
            hba = f.read()
        self.assertIn("# CAUTION: Configuring the system for local \"trust\" authentication allows\n", hba)
        self.assertRegex(hba, r"(?m)^local +all +all +trust$")
        self.assertRegex(hba, r"(?m)^host +all +all +127\.0\.0\.1/32 +trust$")
        # The superuser is stored under the name as given.
        rc, out, err = self.run_prog("zequanto", "-D", d, "template1",
                                     input="SELECT rolname FROM zq_authid\n", check=0)
        self.assertIn('rolname = "o\'neil"', out)

    def test_password_file(self):
        """--pwfile sets the superuser's password: the roles file carries
        its md5 form, quotes and backslashes in it survive, and the clear
        text shows nowhere in the output."""
        d = self.path("pw")
        pwfile = self.path("pwfile")
        password = "it's a \\secret"
        with open(pwfile, "w") as f:
            f.write(password + "\n")
        self.give(pwfile)
        rc, out, err = self.run_prog("setupbase", "-A", "md5", "--pwfile", pwfile,
                                     "-U", "boss", "-D", d, check=0)
        self.assertIn("setting password ... ok", out)
        self.assertNotIn("secret", out + err)
        with open(os.path.join(d, "global", "zq_auth")) as f:
            fields = f.read().split()
        digest = hashlib.md5((password + "boss").encode()).hexdigest()
        self.assertEqual(fields[:2], ['"boss"', '"md5%s"' % digest])

    def test_locales_and_encoding(self):
        """The encoding follows the ctype locale unless -E names one (the C
        locale gives SQL_ASCII, which is said with what it means); a
        mismatch only warns; a locale the system refuses is reported and
        replaced by the environment's (C)."""
        mismatch = ("setupbase: warning: encoding mismatch\n"
                    "The encoding you selected (LATIN1) and the encoding that the selected\n"
                    "locale uses (UTF-8) are not known to match.")
        sql_ascii = ("The default database encoding has accordingly been set to SQL_ASCII.\n"
                     "SQL_ASCII takes text as bytes: it is neither checked nor converted to or\n"
                     "from a client's encoding.  For checked text, rerun setupbase with -E UTF8\n"
                     "(or in a UTF-8 locale).\n\n")
        cases = [
            (["--no-locale"], "The database cluster will be initialized with locale C.\n"
                              + sql_ascii, "", "lc_time = 'C'"),
            (["--no-locale", "-E", "UTF8"], "The database cluster will be initialized with "
                                            "locale C.\n\n", "", "lc_time = 'C'"),
            (["--locale=C.UTF-8"], "The default database encoding has accordingly been set to UTF8.\n\n",
             "", "lc_time = 'C.UTF-8'"),
            (["--locale=C.UTF-8", "-E", "LATIN1", "--lc-time=xx_YY"], "  TIME:     C\n\n", mismatch,
             "lc_time = 'C'"),
        ]
        for i, (args, out_part, err_part, conf_line) in enumerate(cases):
            with self.subTest(args=args):
                d = self.path("data%d" % i)
                rc, out, err = self.run_prog("setupbase", "-A", "trust", *args, "-D", d, check=0)
                self.assertIn(out_part, out)
                self.assertIn(err_part, err)
                self.assertEqual("invalid locale name \"xx_YY\"" in err, "--lc-time=xx_YY" in args)
                with open(os.path.join(d, "zequantodb.conf")) as f:
                    self.assertRegex(f.read(), "(?m)^" + re.escape(conf_line) + " ")

    def test_show_settings(self):
        rc, out, err = self.run_prog("setupbase", "-s", "-D", self.path("x"), check=0)
        self.assertIn("ZQDATA=%s\nshare_path=%s\n" % (self.path("x"), os.path.realpath(SHARE)), err)
        self.assertFalse(os.path.exists(self.path("x")))


class Refusals(SetupTest):
    def test_refused_before_anything_is_created(self):
        x = self.path("x")
        pwfile = self.path("pw")
        cases = [
            (["-A", "md5", "-D", x],
             "setupbase: must specify a password for the superuser to enable md5 authentication\n"),
            (["-A", "kerberos", "-D", x], "setupbase: unrecognized authentication method \"kerberos\"\n"),
            (["-W", "--pwfile", pwfile, "-D", x],
             "setupbase: password prompt and password file may not be specified together\n"),
            (["-L", "share", "-D", x], "setupbase: input file location must be an absolute path\n"),
            (["-E", "KLINGON", "-D", x], "setupbase: \"KLINGON\" is not a valid server encoding name\n"),
            ([x, "y"], "setupbase: too many command-line arguments (first is \"y\")\n" + HINT),
            (["-U", "a'b\"c", "-D", x],
             "setupbase: superuser name \"a'b\"c\" cannot be used: it must have 1 to 63 bytes and no\n"
             "double quote, backslash or control character\n"),
            (["--help2"], None),
        ]
        # Every encoding whose characters may hold ASCII bytes, named in
        # any case: the reason, not "not a valid server encoding name".
        for name in ("JOHAB", "SJIS", "BIG5", "GBK", "UHC", "GB18030"):
            cases.append((["-E", name.lower(), "-D", x],
                          "setupbase: encoding \"%s\" cannot be the encoding of a database: its "
                          "characters may hold\nbytes that SQL text reads as quotes and "
                          "backslashes\nChoose UTF8; clients can still use %s as their client "
                          "encoding.\n" % (name, name)))
        for args, message in cases:
            with self.subTest(args=args):
                rc, out, err = self.run_prog("setupbase", *args, env={"ZQDATA": ""})
                self.assertEqual(rc, 1)
                if message is not None:
                    self.assertEqual(err, message)
                self.assertFalse(os.path.exists(x))

    def test_non_empty_directory_untouched(self):
        d = self.path("full")
        os.mkdir(d, 0o755)
        with open(os.path.join(d, "keep"), "w") as f:
            f.write("mine")
        self.give(d)
        rc, out, err = self.run_prog("setupbase", "-D", d, check=1)
        self.assertTrue(err.startswith("setupbase: directory \"%s\" exists but is not empty\n" % d), err)
        self.assertEqual(os.listdir(d), ["keep"])
        self.assertEqual(stat.S_IMODE(os.stat(d).st_mode), 0o755)

    def copy_share(self, first_line, rest=None):
        """A share directory whose catalog-loading script is replaced."""
        share = self.path("share")
        shutil.copytree(SHARE, share, ignore=shutil.ignore_patterns("timezone"))
        with open(os.path.join(SHARE, "zequanto.bki")) as f:
            lines = f.readlines()
        lines[0] = first_line
        if rest is not None:
            lines[1:] = rest
        with open(os.path.join(share, "zequanto.bki"), "w") as f:
            f.writelines(lines)
        self.give(share)
        return share

    def test_script_of_another_release(self):
        share = self.copy_share("# ZequantoDB 7.4\n")
        rc, out, err = self.run_prog("setupbase", "-L", share, "-D", self.path("x"), check=1)
        self.assertEqual(err, "setupbase: input file \"%s/zequanto.bki\" does not belong to ZequantoDB 8.1.3\n"
                              "Check your installation or specify the correct path using the option -L.\n"
                         % share)
        self.assertNotIn("selecting", out)
        self.assertFalse(os.path.exists(self.path("x")))

    def test_failing_child_cleans_up(self):
        """The bootstrap child fails on a broken script: a new directory is
        removed, an existing empty one only emptied; -n keeps everything."""
        share = self.copy_share("# ZequantoDB 8.1\n", ["this is not a catalog script\n"])
        new = self.path("new")
        rc, out, err = self.run_prog("setupbase", "-L", share, "-D", new, check=1)
        self.assertTrue(out.endswith("creating template1 database in %s/base/1 ... " % new), out)
        self.assertTrue(err.endswith("setupbase: removing data directory \"%s\"\n" % new), err)
        self.assertFalse(os.path.exists(new))

        empty = self.path("empty")
        os.mkdir(empty)
        self.give(empty)
        rc, out, err = self.run_prog("setupbase", "-L", share, "-D", empty, check=1)
        self.assertTrue(err.endswith("setupbase: removing contents of data directory \"%s\"\n" % empty))
        self.assertEqual(os.listdir(empty), [])

        rc, out, err = self.run_prog("setupbase", "-n", "-L", share, "-D", new, check=1)
        self.assertTrue(err.endswith("setupbase: data directory \"%s\" not removed at user's request\n" % new))
        self.assertIn("global", os.listdir(new))

    def test_file_size_limit(self):
        """A configuration file past the file-size limit is a write error
        named with its file and reason, and the new directory is removed
        (the limit's signal kills nothing)."""
        new = self.path("new")

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))
        rc, out, err = self.run_prog("setupbase", "-D", new, check=1, preexec=limit)
        self.assertEqual(err, 'setupbase: could not write file "%s/zequantodb.conf": File too '
                              'large\nsetupbase: removing data directory "%s"\n' % (new, new))
        self.assertFalse(os.path.exists(new))

    def test_cleanup_of_names_too_long(self):
        """Cleaning up a data directory whose files' paths do not fit the
        program's buffer stops at the first such file and names it whole,
        rather than acting on the path cut to the buffer."""
        share = self.copy_share("# ZequantoDB 8.1\n", ["this is not a catalog script\n"])
        new = os.path.join(self.long_dir(1000), "dddddddd")
        rc, out, err = self.run_prog("setupbase", "-L", share, "-D", new, check=1)
        self.assertRegex(err, r'could not remove file or directory "%s/[^"]+": File name too '
                              r'long\nsetupbase: failed to remove data directory\n$' % re.escape(new))
        self.assertNotIn("No such file", err)
        # What was too long to name is still there.
        self.assertTrue(os.path.exists(new))

    def test_paths_too_long(self):
        """A data directory or input file location (-L) whose path does not
        fit is refused whole, never cut to the buffer: cut, it would name
        another directory."""
        d = os.path.join(self.long_dir(1020), "data")
        share = os.path.join(os.path.dirname(d), "share")
        for args, named in [(["-D", d], d), (["-L", share, "-D", self.path("x")], share)]:
            with self.subTest(option=args[0]):
                rc, out, err = self.run_prog("setupbase", *args, check=1)
                self.assertEqual(err, 'setupbase: could not access directory "%s": File name too '
                                      'long\n' % named)
                self.assertFalse(os.path.exists(d))
                self.assertFalse(os.path.exists(d[:1023]))
                self.assertFalse(os.path.exists(self.path("x")))

    def test_interrupt(self):
        """SIGINT during the probes: the step runs to its end, the next
        progress line reports "caught signal" and the directory goes."""
        d = self.path("data")
        proc = subprocess.Popen([zqserver.RUN_AS_USER, "env", "ZQPORT=%d" % self.port,
                                 os.path.join(zqserver.INSTALL_DIR, "bin", "setupbase"), "-D", d],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        seen = b""
        while not seen.endswith(b"selecting default max_connections ... "):
            ch = proc.stdout.read(1)
            self.assertNotEqual(ch, b"", seen)
            seen += ch
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=zqserver.WAIT_SECONDS)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"caught signal\n", out)
        self.assertTrue(err.endswith(b"setupbase: removing data directory \"%s\"\n" % d.encode()), err)
        self.assertFalse(os.path.exists(d))


if __name__ == "__main__":
    main()
