#!/usr/bin/env python3
"""zq_import against a real server (tests/dump/dumpfixture.py).

- Every format restores: the fixture database A is dumped as a custom,
  tar and files archive and through a pipe, each restored into a new
  database made from template0; the copy dumps the same and holds the
  same rows and large objects.  The tar archive also restores unpacked,
  through its restore.sql with $$PATH$$ set (which loads table data only:
  the large objects follow from the archive through a list file).
- Objects already there: a second restore reports each failing entry,
  goes on and ends with the count of ignored errors; -e stops at the
  first.
- Listing: the header lines and one line per entry, a tar listed from
  standard input without a database, list files that reorder and select,
  and a reordered list that a pipe cannot serve.
- Option errors and a damaged archive through the program.
"""
import os
import re
import shutil
import subprocess
import sys
import tarfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import dumpfixture  # noqa: E402
from dumpfixture import file_size_limit  # noqa: E402

cluster = None


def setUpModule():
    global cluster
    cluster = dumpfixture.DumpCluster()
    cluster.create_database("a")
    cluster.load_fixture("a")


def tearDownModule():
    if cluster is not None:
        cluster.close()


def export(*args, **kwargs):
    return cluster.check("zq_export", *args, **kwargs)


# The server's answer to the archive's COMMENT ON DATABASE, which names A.
COMMENT_WARNING = ("zq_import: WARNING:  database comments may only be applied to the current "
                   "database\n")


def shell(command, **kwargs):
    """A shell command line as the unprivileged account, in the work
    directory, with the server in the environment."""
    return cluster.run("/bin/sh", "-c", command, **kwargs)


class ImportTestCase(unittest.TestCase):
    maxDiff = None

    def new_database(self, name):
        cluster.create_database(name, template="template0")
        self.addCleanup(cluster.drop_database, name)

    def assertSameAsA(self, name):
        """The copy dumps like A (apart from its name) and has A's rows."""
        dumpfixture.assert_same_database(self, cluster, "a", name)


class EveryFormatRestores(ImportTestCase):
    def test_archives_restore_into_a_new_database(self):
        for fmt, name in (("c", "b_custom"), ("t", "b_tar"), ("f", "b_files")):
            with self.subTest(format=fmt):
                archive = cluster.path(name + ".dump")
                export("-F" + fmt, "-f", archive, "a")
                self.new_database(name)
                # Every statement succeeds.
                self.assertEqual(cluster.run("zq_import", "-d", name, archive),
                                 (0, "", COMMENT_WARNING))
                self.assertSameAsA(name)

    def test_custom_archive_through_a_pipe(self):
        self.new_database("b_pipe")
        status, out, err = shell("zq_export -Fc a | zq_import -d b_pipe",
                                 env={"PATH": dumpfixture.BIN + ":/usr/bin:/bin"})
        self.assertEqual((status, out, err), (0, "", COMMENT_WARNING))
        self.assertSameAsA("b_pipe")

    def test_tar_archive_unpacked_through_its_script(self):
        archive = cluster.path("unpacked.tar")
        export("-Ft", "-f", archive, "a")
        with tarfile.open(archive) as tar:
            names = tar.getnames()
            self.assertEqual(names[0], "toc.dat")
            self.assertEqual(names[-1], "restore.sql")
            # Table data, and the large objects with their list after them.
            self.assertTrue(all(re.fullmatch(r"\d+\.dat|blob_\d+\.dat|blobs\.toc", n)
                                for n in names[1:-1]), names)
            self.assertLess(names.index("blob_70003.dat"), names.index("blobs.toc"))
            tar.extractall(cluster.path("unpacked"))
        with open(archive, "rb") as f:
            data = f.read()
        # One zero block ends the archive.
        self.assertEqual(data[-512:], bytes(512))
        self.assertNotEqual(data[-1024:-512], bytes(512))
        top = cluster.path("unpacked")
        script = os.path.join(top, "restore.sql")
        with open(script) as f:
            text = f.read()
        self.assertIn("$$PATH$$/", text)
        with open(script, "w") as f:
            f.write(text.replace("$$PATH$$", top))
        dumpfixture.zqserver.chown_tree(top, cluster.srv.uid, cluster.srv.gid)
        self.new_database("b_unpacked")
        # The script drops every object first, which fails in a new
        # database; everything else must succeed.
        status, out, err = cluster.run("zqsh", "-X", "-q", "-f", script, "b_unpacked")
        self.assertEqual(status, 0, err)
        errors = [line for line in err.splitlines() if "ERROR:" in line]
        self.assertTrue(all(" does not exist" in e for e in errors), "\n".join(errors))
        # The script loads table data only; the large objects and their
        # comments come from the archive, chosen by a list file.
        self.assertEqual(cluster.sql("b_unpacked", "SELECT count(*) FROM zq_largeobject"), "0\n")
        listing = cluster.check("zq_import", "-l", archive)
        blobs = [line for line in listing.splitlines() if re.search(r" BLOB(S| COMMENTS) ", line)]
        self.assertEqual(len(blobs), 2, listing)
        list_file = cluster.write("blobs.list", "\n".join(blobs) + "\n")
        self.assertEqual(cluster.run("zq_import", "-L", list_file, "-d", "b_unpacked", archive),
                         (0, "", ""))
        self.assertSameAsA("b_unpacked")


class ObjectsAlreadyThere(ImportTestCase):
    def test_second_restore_reports_and_goes_on(self):
        cluster.create_database("o")
        self.addCleanup(cluster.drop_database, "o")
        cluster.sql("o", "CREATE TABLE t (x int, y text); INSERT INTO t VALUES (1, 'one');"
                         "CREATE VIEW v AS SELECT x FROM t")
        archive = cluster.path("o.dump")
        export("-Fc", "-f", archive, "o")
        self.new_database("o2")
        self.assertEqual(cluster.run("zq_import", "-d", "o2", archive), (0, "", ""))

        status, out, err = cluster.run("zq_import", "-d", "o2", archive)
        self.assertEqual(status, 1)
        self.assertEqual(out, "")
        lines = err.splitlines()
        self.assertEqual(lines[0], "zq_import: [archiver (db)] Error while PROCESSING TOC:")
        at = lines.index('zq_import: [archiver (db)] could not execute query: ERROR:  relation '
                         '"t" already exists')
        self.assertRegex(lines[at - 1],
                         r"^zq_import: \[archiver \(db\)\] Error from TOC entry \d+; 1259 \d+ "
                         r"TABLE t u$")
        self.assertEqual(lines[at + 1], "    Command was: CREATE TABLE t (")
        self.assertIn('zq_import: [archiver (db)] could not execute query: ERROR:  relation '
                      '"v" already exists', lines)
        failed = [line for line in lines if "Error from TOC entry" in line]
        self.assertEqual(lines[-1], "WARNING: errors ignored on restore: %d" % len(failed))
        # The rows were loaded a second time.
        self.assertEqual(cluster.sql("o2", "SELECT count(*) FROM t").strip(), "2")

        status, out, err = cluster.run("zq_import", "-e", "-d", "o2", archive)
        self.assertEqual(status, 1)
        self.assertEqual(len([line for line in err.splitlines()
                              if "could not execute query" in line]), 1, err)
        self.assertNotIn("errors ignored", err)


class Listing(ImportTestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = cluster.path("list.dump")
        export("-Fc", "-f", cls.archive, "a")
        cls.listing = cluster.check("zq_import", "-l", cls.archive)

    def entries(self):
        return [line for line in self.listing.splitlines() if not line.startswith(";")]

    def test_header_and_entries(self):
        lines = self.listing.splitlines()
        self.assertEqual(lines[0], ";")
        self.assertRegex(lines[1], r"^; Archive created at \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}$")
        self.assertEqual(lines[2:15], [
            ";     dbname: a",
            ";     TOC Entries: %d" % int(lines[3].split()[-1]),
            ";     Compression: -1",
            ";     Dump Version: 1.10-0",
            ";     Format: CUSTOM",
            ";     Integer: 4 bytes",
            ";     Offset: 8 bytes",
            ";     Dumped from database version: 8.1.3",
            ";     Dumped by zq_export version: 8.1.3",
            ";", ";", "; Selected TOC Entries:", ";"])
        entries = self.entries()
        self.assertGreater(len(entries), 20)
        for line in entries:
            self.assertRegex(line, r"^\d+; \d+ \d+ [A-Z][A-Z ]* \S* .+ \S*$")
        self.assertTrue(any(re.fullmatch(r"\d+; 1259 \d+ TABLE public kinds u", e)
                            for e in entries), entries)

    def test_tar_listed_from_standard_input_without_a_database(self):
        archive = cluster.path("list.tar")
        export("-Ft", "-f", archive, "a")
        with open(archive, "rb") as f:
            data = f.read()
        status, out, err = cluster.run("zq_import", "-l", input=data,
                                       env={"ZQHOST": "/nonexistent", "ZQPORT": "1"})
        self.assertEqual((status, err), (0, b""))
        out = out.decode()
        self.assertIn(";     Format: TAR\n", out)
        self.assertEqual([l for l in out.splitlines() if not l.startswith(";")],
                         self.entries())

    def test_list_file_reorders_and_selects(self):
        entries = self.entries()
        data = next(e for e in entries if " TABLE DATA public kinds " in e)
        table = next(e for e in entries if re.search(r" TABLE public kinds u$", e))
        table_id = table.split(";")[0]
        listfile = cluster.write("order.list", "%s\n%s\n%s; again\n" % (data, table, table_id))
        status, out, err = cluster.run("zq_import", "-L", listfile, self.archive)
        self.assertEqual(status, 0, err)
        self.assertEqual(err, "zq_import: [archiver] WARNING: line ignored: %s\n" % table_id)
        self.assertLess(out.index("COPY kinds "), out.index("CREATE TABLE kinds ("))
        self.assertEqual(out.count("CREATE TABLE"), 1)
        self.assertEqual(out.count("COPY "), 1)

    def test_reordered_list_over_a_pipe(self):
        entries = self.entries()
        data = [e for e in entries if " TABLE DATA " in e]
        listfile = cluster.write("reverse.list", "%s\n%s\n" % (data[-1], data[0]))
        with open(self.archive, "rb") as f:
            archive = f.read()
        status, out, err = cluster.run("zq_import", "-L", listfile, input=archive)
        self.assertEqual(status, 1)
        self.assertEqual(err.decode(),
                         "zq_import: [custom archiver] Dumping a specific TOC data block out of "
                         "order is not supported without ID on this input stream (fseek "
                         "required)\n")


class Options(ImportTestCase):
    HINT = 'Try "zq_import --help" for more information.\n'

    def test_option_errors(self):
        archive = cluster.path("opt.dump")
        export("-Fc", "-s", "-f", archive, "a")
        cases = [
            (["-d", "db", "-f", "out", "/nonexistent"],
             "zq_import: cannot specify both -d and -f output\n" + self.HINT),
            (["-F", "p", archive],
             'zq_import: unrecognized archive format "p"; please specify "c" or "t"\n'),
            (["-C", "-c", archive], "zq_import: [archiver] -C and -c are incompatible options\n"),
            (["-X", "foo", archive], "zq_import: invalid -X option -- foo\n" + self.HINT),
            (["--nosuch"], os.path.join(dumpfixture.BIN, "zq_import") +
             ": illegal option -- nosuch\n" + self.HINT),
            # Options go before the archive's name: nothing after it is
            # passed over.
            ([archive, "-d", "a"],
             'zq_import: too many command-line arguments (first is "-d")\n' + self.HINT),
            ([archive, "extra"],
             'zq_import: too many command-line arguments (first is "extra")\n' + self.HINT),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(cluster.run("zq_import", *args), (1, "", message))
        self.assertEqual(cluster.run("zq_import", "-V"), (0, "zq_import (ZequantoDB) 8.1.3\n", ""))
        status, out, _ = cluster.run("zq_import", "--help")
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith("zq_import restores a ZequantoDB database from an archive "
                                       "created by zq_export.\n\n"), out)
        # -R and the long form of -X are accepted.
        status, out, err = cluster.run("zq_import", "-R", "--use-set-session-authorization",
                                       "-X", "disable-triggers", archive)
        self.assertEqual((status, err), (0, ""))

    def test_file_errors_name_the_file_and_the_reason(self):
        archive = cluster.path("files.dump")
        export("-Fc", "-s", "-f", archive, "a")
        script = cluster.path("plain.sql")
        export("-s", "-f", script, "a")
        packed = cluster.path("plain.sql.gz")
        export("-s", "-Z", "5", "-f", packed, "a")
        missing = cluster.path("nosuch.dump")
        plain = re.escape("appears to be a plain SQL script")
        advice = re.escape(", not an archive; plain dumps are restored with zqsh -f")
        limited = cluster.path("limited.sql")
        full = r"could not (write to|close) %s: No space left on device"
        too_large = r"could not (write to|close) %s: File too large"
        no_list = cluster.path("nosuch.list")
        # (command, message, file-size limit of the run)
        cases = [
            ("zq_import %s" % missing,
             re.escape('could not open input file "%s": No such file or directory' % missing),
             None),
            ("zq_import -L %s %s" % (no_list, archive),
             re.escape('could not open TOC file "%s": No such file or directory' % no_list), None),
            ("zq_import %s" % script,
             re.escape('input file "%s" ' % script) + plain + advice, None),
            ("zq_import < %s" % script, "standard input " + plain + advice, None),
            ("zq_import %s" % packed,
             re.escape('input file "%s" ' % packed) + plain + " compressed by gzip" + advice,
             None),
            ("zq_import -f /dev/full %s" % archive, full % re.escape('output file "/dev/full"'),
             None),
            ("zq_import %s > /dev/full" % archive, full % "standard output", None),
            # Past the limit the write fails; the limit's signal kills nothing.
            ("zq_import -f %s %s" % (limited, archive),
             too_large % re.escape('output file "%s"' % limited), 8192),
            ("zq_import %s > %s" % (archive, limited), too_large % "standard output", 8192),
        ]
        for command, pattern, limit in cases:
            with self.subTest(command=command):
                status, out, err = shell(os.path.join(dumpfixture.BIN, command),
                                         process={"preexec_fn": file_size_limit(limit)})
                self.assertEqual((status, out), (1, ""))
                self.assertRegex(err, r"^zq_import: \[archiver\] %s\n$" % pattern)

    def test_damaged_archive(self):
        """Each damage names the archive file (or standard input) it was
        found in."""
        whole = cluster.path("whole.dump")
        export("-Fc", "-s", "-f", whole, "a")
        tar = cluster.path("whole.tar")
        export("-Ft", "-s", "-f", tar, "a")
        with open(whole, "rb") as f:
            data = f.read()
        empty = cluster.write("empty.dump", "")
        short = cluster.write("short.dump", "DOV")
        cut = cluster.write("cut.dump", data[:len(data) // 2])
        cases = [
            ([empty], 'input file "%s" is too short (read 0, expected 5)' % empty),
            ([short], 'input file "%s" is too short (read 3, expected 5)' % short),
            (["-Fc", tar], 'did not find magic string in file header of archive file "%s"' % tar),
            ([cut], 'unexpected end of archive file "%s"' % cut),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(cluster.run("zq_import", *args),
                                 (1, "", "zq_import: [archiver] %s\n" % message))
        status, out, err = shell("%s < %s" % (os.path.join(dumpfixture.BIN, "zq_import"), cut))
        self.assertEqual((status, out, err),
                         (1, "", "zq_import: [archiver] unexpected end of standard input\n"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
