"""A server for the tests of the programs in clients/utilities/.

    cluster = UtilCluster(hba="local all pwuser md5\\nlocal all all trust\\n")
    status, out, err = cluster.run("newbase", "-e", "foo")
    cluster.sql("foo", "SELECT 1")
    cluster.close()

The cluster is made by setupbase (so the maintenance database "zequanto"
exists); its superuser is "u".  Every program runs as the unprivileged
account with ZQHOST, ZQPORT and ZQUSER naming the server, in a session of
its own with no controlling terminal, so that password prompts and
questions read standard input.  A failing check prints the server log's
tail.

Environment (set by CTest): ZQ_INSTALL_DIR, ZQ_SUPPORT_DIR, ZQ_TEST_USER,
ZQ_SQL_MODULE_DIR (the test modules of tests/sql/modules).
"""
import contextlib
import os
import socket
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.environ.get("ZQ_SUPPORT_DIR", os.path.join(HERE, "..", "support")))
sys.path.insert(0, os.path.join(HERE, "..", "dump"))

import zqserver  # noqa: E402
from dumpfixture import as_user_prefix  # noqa: E402

BIN = os.path.join(zqserver.INSTALL_DIR, "bin")
MODULE_DIR = os.environ.get("ZQ_SQL_MODULE_DIR", "")
SUPERUSER = zqserver.SUPERUSER

# How long one program may take before the test fails.
PROGRAM_SECONDS = 120


class ProgramError(AssertionError):
    pass


class UtilCluster:
    def __init__(self, hba="local all all trust\n", settings=()):
        self.srv = zqserver.TestServer(set_up=True)
        try:
            self.srv.write_file("zq_hba.conf", hba)
            args = ["-c", "fsync=off", "-c", "timezone=UTC"]
            for setting in settings:
                args += ["-c", setting]
            self.srv.start(*args)
            self.workdir = os.path.join(self.srv.topdir, "work")
            os.mkdir(self.workdir, 0o700)
            os.chown(self.workdir, self.srv.uid, self.srv.gid)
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

    def environment(self, user=SUPERUSER):
        return {"ZQHOST": self.srv.datadir, "ZQPORT": str(self.srv.port), "ZQUSER": user,
                "LC_ALL": "C", "TZ": "UTC"}

    def command(self, program, *args, user=SUPERUSER, env=None, name=None):
        """The argv that runs an installed program as the unprivileged
        account (under the name given, through a symbolic link)."""
        full_env = self.environment(user)
        full_env.update(env or {})
        path = os.path.join(BIN, program)
        if name is not None:
            links = os.path.join(self.workdir, "as-" + program)
            os.makedirs(links, exist_ok=True)
            path = os.path.join(links, name)
            if not os.path.lexists(path):
                os.symlink(os.path.join(BIN, program), path)
        return (as_user_prefix() + ["%s=%s" % kv for kv in full_env.items()] + [path]
                + list(args))

    def popen(self, program, *args, **kwargs):
        return subprocess.Popen(self.command(program, *args, **kwargs), cwd=self.workdir,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, start_new_session=True)

    def run(self, program, *args, input="", process=None, **kwargs):
        """Runs a program; returns (status, stdout, stderr).  process: more
        arguments of subprocess.run (preexec_fn, close_fds)."""
        res = subprocess.run(self.command(program, *args, **kwargs), input=input,
                             capture_output=True, text=True, cwd=self.workdir,
                             timeout=PROGRAM_SECONDS, start_new_session=True, **(process or {}))
        return res.returncode, res.stdout, res.stderr

    def check(self, program, *args, **kwargs):
        """run, failing (with the server log's tail) unless the status is 0;
        returns standard output."""
        status, out, err = self.run(program, *args, **kwargs)
        if status != 0:
            raise ProgramError("%s %s: status %d\n%s%s\n---- server log\n%s" % (
                program, " ".join(args), status, out, err, self.log_tail()))
        return out

    def sql(self, database, sql, user=SUPERUSER):
        """Runs SQL through zqsh (unaligned, tuples only); returns its output."""
        return self.check("zqsh", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-c", sql,
                          database, user=user)

    def lines(self, database, sql):
        return self.sql(database, sql).splitlines()

    def path(self, name):
        return os.path.join(self.workdir, name)

    def write(self, name, data):
        """A file of the work directory, readable by the programs."""
        path = self.path(name)
        with open(path, "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)
        os.chown(path, self.srv.uid, self.srv.gid)
        return path


@contextlib.contextmanager
def silent_server(workdir, port=5999):
    """A Unix socket in a directory of the work directory that takes a
    connection and never answers: yields (directory, port, listener); a
    program connecting there waits on it (accept() returns once it has
    connected)."""
    sockdir = os.path.join(workdir, "silent")
    os.makedirs(sockdir, exist_ok=True)
    os.chmod(sockdir, 0o777)
    path = os.path.join(sockdir, ".s.ZQSQL.%d" % port)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        listener.bind(path)
        os.chmod(path, 0o777)
        listener.listen(1)
        listener.settimeout(PROGRAM_SECONDS)
        yield sockdir, port, listener
    finally:
        listener.close()
        os.unlink(path)


def cmdline_of(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return f.read()
