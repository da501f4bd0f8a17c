"""A server for the tests of the programs in clients/utilities/: the
shared one of tests/support/programcluster.py, with what these tests add
(programs in the background, a socket that never answers).

    cluster = UtilCluster(hba="local all pwuser md5\\nlocal all all trust\\n")
    status, out, err = cluster.run("newbase", "-e", "foo")
    cluster.lines("foo", "SELECT 1")
    cluster.close()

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

from programcluster import (PROGRAM_SECONDS, SUPERUSER, ProgramCluster,  # noqa: E402,F401
                            ProgramError)

MODULE_DIR = os.environ.get("ZQ_SQL_MODULE_DIR", "")


class UtilCluster(ProgramCluster):
    """The shared program cluster (tests/support/programcluster.py), with
    programs started in the background and query results as lines."""

    def popen(self, program, *args, **kwargs):
        return subprocess.Popen(self.command(program, *args, **kwargs), cwd=self.workdir,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, start_new_session=True)

    def lines(self, database, sql):
        return self.sql(database, sql).splitlines()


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
