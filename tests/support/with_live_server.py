#!/usr/bin/env python3
"""Runs a command against a real server started for it.

    with_live_server.py COMMAND [ARG...]

Starts a server on a fresh cluster made by setupbase
(tests/support/zqserver.py: its own data directory, a claimed free port,
the unprivileged account) with SSL on and an access file that trusts Unix-domain connections and the
superuser over TCP but asks every other role for an md5 password.  It
then creates, through SQL, the superuser the tests connect as, its
database and a role with an md5-stored password, exports
the server as ZQ_LIVE_* variables, runs the command, and stops and
removes the server.  The command's exit status is the wrapper's (77
stays "skipped"); a server that fails to start or stop cleanly, or that
leaves System V objects behind, fails the run.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import zqserver  # noqa: E402
import zqwire  # noqa: E402

# The tests connect as a superuser of their own: the bootstrap superuser's
# one-letter name would be taken for a placeholder inside ordinary words.
USER = "live_super"
# Their database, owned by that role; not template1, so that switching
# databases can be tested, and not the role's name, so that the golden
# tests can tell the two apart.
DATABASE = "live_db"
MD5_USER = "live_md5"
# A throw-away password of a role that lives only as long as this run.
MD5_PASSWORD = "live-secret"

HBA = ("local all all trust\n"
       "host all %s 127.0.0.1 255.255.255.255 trust\n"
       "host all all 127.0.0.1 255.255.255.255 md5\n" % USER)


def prepare(srv):
    """Creates the tests' roles through an ordinary session."""
    conn = srv.unix()
    session = conn.login(zqserver.SUPERUSER, "template1")
    session.query("CREATE ROLE %s SUPERUSER LOGIN" % USER)
    session.query("CREATE ROLE %s LOGIN PASSWORD '%s'" % (MD5_USER, MD5_PASSWORD))
    session.query("CREATE DATABASE %s OWNER %s" % (DATABASE, USER))
    conn.send(zqwire.terminate_message())
    conn.close()


def live_environment(srv):
    env = dict(os.environ)
    env.update({
        "ZQ_LIVE_PORT": str(srv.port),
        "ZQ_LIVE_SOCKET_DIR": srv.datadir,
        "ZQ_LIVE_TCP_HOST": "127.0.0.1",
        "ZQ_LIVE_USER": USER,
        "ZQ_LIVE_DATABASE": DATABASE,
        "ZQ_LIVE_MD5_USER": MD5_USER,
        "ZQ_LIVE_MD5_PASSWORD": MD5_PASSWORD,
        "ZQ_LIVE_SSL": "1",
    })
    return env


def main(argv):
    if not argv:
        print("usage: with_live_server.py COMMAND [ARG...]", file=sys.stderr)
        return 2
    srv = zqserver.TestServer(set_up=True)
    rc = 1
    try:
        srv.write_file("zq_hba.conf", HBA)
        srv.make_ssl_files()
        srv.start("-l")
        prepare(srv)
        sys.stdout.flush()
        rc = subprocess.run(argv, env=live_environment(srv)).returncode
        status = srv.stop("fast")
        if status != 0:
            print("server stopped with status %d" % status)
            rc = rc or 1
    finally:
        log = srv.log()
        leftovers = srv.cleanup()
        if rc not in (0, 77) and log:
            print("---- server log (port %d)\n%s" % (srv.port, log))
        if leftovers:
            print("System V objects left behind: %r" % leftovers)
            rc = rc or 1
    return rc


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
