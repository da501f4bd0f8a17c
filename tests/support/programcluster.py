"""A server for tests that run the installed client programs against it.

    cluster = ProgramCluster(hba="local all all trust\\n", settings=["log_connections=on"])
    status, out, err = cluster.run("newbase", "-e", "foo")
    cluster.sql("foo", "SELECT 1")
    cluster.close()

The cluster is made by setupbase (so the maintenance database "zequanto"
exists) and runs with fsync off in time zone UTC; its superuser is "u".
Every program runs as the unprivileged account with ZQHOST, ZQPORT and
ZQUSER naming the server, from `cluster.workdir` (which that account
owns), in a session of its own with no controlling terminal, so that
password prompts and questions read standard input.  A failing check
prints the server log's tail.

Environment (set by CTest): ZQ_INSTALL_DIR, ZQ_SUPPORT_DIR, ZQ_TEST_USER.
"""
import os
import pwd
import subprocess

import zqserver

BIN = os.path.join(zqserver.INSTALL_DIR, "bin")
SUPERUSER = zqserver.SUPERUSER

# How long one program may take before the test fails.
PROGRAM_SECONDS = 120


class ProgramError(AssertionError):
    pass


def as_user_prefix():
    """What tests/support/run-as-user does, without its shell: as root,
    setpriv to the unprivileged account with a clean environment but for
    the sanitizers' settings (the tests start many short programs)."""
    if os.getuid() != 0:
        return ["env"]
    pw = pwd.getpwnam(zqserver.TEST_USER)
    keep = ["%s=%s" % (name, os.environ[name]) for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS")
            if name in os.environ]
    return ["setpriv", "--reuid=" + zqserver.TEST_USER, "--regid=" + zqserver.TEST_USER,
            "--init-groups", "--reset-env", "env", "PATH=" + os.environ.get("PATH", ""),
            "HOME=" + pw.pw_dir] + keep


class ProgramCluster:
    def __init__(self, hba="local all all trust\n", settings=(), encoding=None):
        """encoding: that of the cluster's databases (None: setupbase's
        choice for the C locale)."""
        self.srv = zqserver.TestServer(set_up=True, encoding=encoding)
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

    # ---- Programs ----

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

    def run(self, program, *args, input="", process=None, **kwargs):
        """Runs a program; returns (status, stdout, stderr), as bytes when
        input is bytes, else text.  process: more arguments of
        subprocess.run (preexec_fn, close_fds)."""
        res = subprocess.run(self.command(program, *args, **kwargs), input=input,
                             capture_output=True, text=not isinstance(input, bytes),
                             cwd=self.workdir, timeout=PROGRAM_SECONDS, start_new_session=True,
                             **(process or {}))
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

    # ---- Files ----

    def path(self, name):
        return os.path.join(self.workdir, name)

    def write(self, name, data):
        """A file of the work directory, readable by the programs (text, or
        bytes written as they are)."""
        path = self.path(name)
        with open(path, "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)
        os.chown(path, self.srv.uid, self.srv.gid)
        return path
