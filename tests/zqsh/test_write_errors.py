#!/usr/bin/env python3
"""zqsh against a real server when what it writes cannot be written: a
full device (/dev/full) and a file-size limit (RLIMIT_FSIZE), for every
way text leaves the terminal: \\copy ... to FILE, \\o FILE, -o FILE, \\g
FILE, COPY ... TO STDOUT into the -o file, the query buffer written by \\w
FILE, a large object written by \\lo_export, the -L log file, and
standard output itself.  (\\s FILE, which needs a terminal, is in
terminal_test.py.)

Each case must name the file (or standard output) with the system's
reason, fail the command (-c exits 1; a script goes on and exits 1, or
stops at the failed command with ON_ERROR_STOP and exits 3) and print
no success of it."""
import os
import resource
import subprocess
import sys
import unittest

sys.path.insert(0, os.environ.get("ZQ_SUPPORT_DIR",
                                  os.path.join(os.path.dirname(__file__), "..", "support")))

from programcluster import PROGRAM_SECONDS, ProgramCluster  # noqa: E402

# The rows are some 450 kB of output, well past the file-size limit.
ROWS = 5000
FILE_SIZE_LIMIT = 64 * 1024
FULL_DEVICE = "/dev/full"
# A query buffer of ROWS lines (a string literal of some 105 kB) for \w,
# and a large object of as many lines for \lo_export.
LONG_QUERY = "SELECT '" + "\n".join(["x" * 20] * ROWS) + "' AS long"
LARGE_OBJECT = 77777

# How the rows leave: (name, extra zqsh arguments, script lines, whether
# standard output is the target).  TARGET stands for the file.
PATHS = [
    ("copy to file", [], ["\\copy big to 'TARGET'"], False),
    ("\\o file", [], ["\\o TARGET", "SELECT * FROM big;"], False),
    ("\\g file", [], ["SELECT * FROM big \\g TARGET"], False),
    ("-o file", ["-o", "TARGET"], ["SELECT * FROM big;"], False),
    ("COPY TO STDOUT into -o", ["-o", "TARGET"], ["COPY big TO STDOUT;"], False),
    ("\\w file", [], [LONG_QUERY, "\\w TARGET", "\\r"], False),
    ("\\lo_export", [], ["\\lo_export %d TARGET" % LARGE_OBJECT], False),
    ("-L file", ["-L", "TARGET", "-o", os.devnull], ["SELECT * FROM big;"], False),
    ("standard output", [], ["SELECT * FROM big;"], True),
]
# Lines a file holds besides the rows: the log's frame around the query
# and the blank line after the rows.
FRAME_LINES = {"-L file": 5}

cluster = None
server_log = ""


def setUpModule():
    global cluster
    cluster = ProgramCluster()
    cluster.sql("zequanto", "CREATE TABLE big AS SELECT g AS n, repeat('x', 80) AS pad "
                            "FROM generate_series(1, %d) g" % ROWS)
    cluster.sql("zequanto", "CREATE TABLE after_it (n int)")
    cluster.sql("zequanto", "SELECT lo_create(%d)" % LARGE_OBJECT)
    cluster.sql("zequanto", "SELECT lowrite(lo_open(%d, 131072), decode(repeat('%s\\\\012', %d), "
                            "'escape'))" % (LARGE_OBJECT, "x" * 20, ROWS))


def tearDownModule():
    global server_log
    if cluster is not None:
        server_log = cluster.log_tail()
        cluster.close()


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, FILE_SIZE_LIMIT))


class Target:
    """A place that cannot take the rows: its name in the commands, the
    reason the system gives, and what the process needs for it."""

    def __init__(self, kind):
        self.kind = kind
        if kind == "full":
            self.name = FULL_DEVICE
            self.reason = "No space left on device"
            self.preexec = None
        else:
            self.name = cluster.path("limited.out")
            self.reason = "File too large"
            self.preexec = limit_file_size
            if os.path.exists(self.name):
                os.unlink(self.name)

    def open_as_stdout(self):
        if self.kind == "full":
            return open(FULL_DEVICE, "w")
        return open(self.name, "w")


class WriteErrors(unittest.TestCase):
    def zqsh(self, target, args, stdout_is_target):
        """Runs zqsh; (status, the text it printed on standard output when
        that is not the target, standard error)."""
        argv = cluster.command("zqsh", "-X", "-q", *[a.replace("TARGET", target.name)
                                                     for a in args])
        out = target.open_as_stdout() if stdout_is_target else subprocess.PIPE
        try:
            res = subprocess.run(argv, stdout=out, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                 text=True, cwd=cluster.workdir, timeout=PROGRAM_SECONDS,
                                 start_new_session=True, preexec_fn=target.preexec)
        finally:
            if stdout_is_target:
                out.close()
        return res.returncode, res.stdout or "", res.stderr

    def message(self, target, stdout_is_target):
        if stdout_is_target:
            return "could not write to standard output: %s\n" % target.reason
        return 'could not write file "%s": %s\n' % (target.name, target.reason)

    def after_rows(self):
        return cluster.sql("zequanto", "SELECT count(*) FROM after_it").strip()

    def cases(self):
        for kind in ("full", "limited"):
            if kind == "full" and not os.path.exists(FULL_DEVICE):
                continue
            for name, args, lines, stdout_is_target in PATHS:
                yield Target(kind), name, args, lines, stdout_is_target

    def test_scripts(self):
        """A script goes on after the failed command and exits 1; with
        ON_ERROR_STOP it stops there and exits 3.  The INSERT after the
        command tells whether the script went on."""
        for stop, want_status, want_after in ((False, 1, "1"), (True, 3, "0")):
            for target, name, args, lines, stdout_is_target in self.cases():
                with self.subTest(on_error_stop=stop, target=target.kind, path=name):
                    cluster.sql("zequanto", "DELETE FROM after_it")
                    script = cluster.write("script.sql", "\n".join(
                        [line.replace("TARGET", target.name) for line in lines]
                        + ["INSERT INTO after_it VALUES (1);", ""]))
                    options = ["-v", "ON_ERROR_STOP=1"] if stop else []
                    status, out, err = self.zqsh(
                        target, args + options + ["-f", script, "zequanto"], stdout_is_target)
                    self.assertEqual(status, want_status, err)
                    self.assertIn(self.message(target, stdout_is_target), err)
                    self.assertEqual(out, "")
                    self.assertEqual(self.after_rows(), want_after, err)

    def test_single_command_exits_1(self):
        for target, name, args, lines, stdout_is_target in self.cases():
            # -c sends SQL whole: a \g in it would go to the server.
            if len(lines) != 1 or "\\g" in lines[0]:
                continue
            with self.subTest(target=target.kind, path=name):
                command = lines[0].replace("TARGET", target.name)
                status, out, err = self.zqsh(target, args + ["-c", command, "zequanto"],
                                             stdout_is_target)
                self.assertEqual(status, 1, err)
                self.assertEqual(err, self.message(target, stdout_is_target))
                self.assertEqual(out, "")

    def run_script(self, text, *options):
        script = cluster.write("script.sql", text)
        argv = cluster.command("zqsh", "-X", "-q", *options, "-f", script, "zequanto")
        return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, text=True, cwd=cluster.workdir,
                              timeout=PROGRAM_SECONDS, start_new_session=True)

    def test_output_file_that_cannot_be_opened(self):
        """-o naming a file that cannot be made ends zqsh with status 1
        before it runs anything; \\o of such a file fails that command."""
        target = cluster.path("no-such-directory/out")
        insert = "INSERT INTO after_it VALUES (1);\n"
        for options, text, want_status in ((["-o", target], insert, 1),
                                           (["-v", "ON_ERROR_STOP=1"],
                                            "\\o %s\n%s" % (target, insert), 3)):
            with self.subTest(options=options):
                cluster.sql("zequanto", "DELETE FROM after_it")
                res = self.run_script(text, *options)
                self.assertEqual(res.returncode, want_status, res.stderr)
                self.assertIn("%s: No such file or directory" % target, res.stderr)
                self.assertEqual(self.after_rows(), "0")

    def test_output_that_fits_is_no_error(self):
        """The same paths with room for the rows: status 0, no message, and
        every row in the file."""
        for name, args, lines, stdout_is_target in PATHS:
            with self.subTest(path=name):
                path = cluster.path("roomy.out")
                if os.path.exists(path):
                    os.unlink(path)
                script = cluster.write("script.sql", "\n".join(
                    [line.replace("TARGET", path) for line in lines] + ["\\o", ""]))
                argv = cluster.command("zqsh", "-X", "-q", "-At",
                                       *[a.replace("TARGET", path) for a in args],
                                       "-f", script, "zequanto")
                stdout_path = path if stdout_is_target else cluster.path("stdout.out")
                with open(stdout_path, "w") as stdout:
                    res = subprocess.run(argv, stdout=stdout, stderr=subprocess.PIPE,
                                         stdin=subprocess.DEVNULL, text=True,
                                         cwd=cluster.workdir, timeout=PROGRAM_SECONDS,
                                         start_new_session=True)
                self.assertEqual((res.returncode, res.stderr), (0, ""))
                with open(path) as f:
                    self.assertEqual(len(f.read().splitlines()), ROWS + FRAME_LINES.get(name, 0))

if __name__ == "__main__":
    program = unittest.main(verbosity=2, exit=False)
    if not program.result.wasSuccessful():
        print("---- server log (tail)\n" + server_log)
        sys.exit(1)
