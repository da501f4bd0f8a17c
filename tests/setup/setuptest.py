"""Shared set-up of the whole-program tests of setupbase, zq_service and
the control-file tools: programs of the installed tree run as the
unprivileged account, in a temporary directory of the test's own, with a
port found free per test (the System V keys of the probes and servers
derive from it), and a check that no shared memory or semaphores of that
port are left behind."""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get("ZQ_SUPPORT_DIR",
                                  os.path.join(os.path.dirname(__file__), "..", "support")))

import zqserver  # noqa: E402
import zqcontrol  # noqa: E402
from zqcontrol import zq_crc  # noqa: E402,F401  (test_control_tools uses it)

INSTALL_DIR = zqserver.INSTALL_DIR
BIN = os.path.join(INSTALL_DIR, "bin")
SHARE = os.path.join(INSTALL_DIR, "share", "zequantodb")


# Lines of each log a test prints at its end.
LOG_TAIL_LINES = 40

# The cluster make_cluster copies (made by the first test that needs one).
_template = None

class SetupTest(unittest.TestCase):
    def run(self, result=None):
        zqserver.start_test_clock()
        return super().run(result)

    def setUp(self):
        self.port = zqserver.free_port()
        self.uid, self.gid = zqserver.server_account()
        self.top = tempfile.mkdtemp(prefix="zqsetup.")
        os.chmod(self.top, 0o755)
        os.chown(self.top, self.uid, self.gid)
        self.addCleanup(self._cleanup)

    def _cleanup(self):
        leftovers = zqserver.ipc_keys_of(self.port, "m") + zqserver.ipc_keys_of(self.port, "s")
        reports = []
        for root, dirs, files in os.walk(self.top):
            for name in files:
                if name.endswith(".log"):
                    with open(os.path.join(root, name), errors="replace") as f:
                        log = f.read()
                    reports += zqserver.sanitizer_reports(log)
                    # CTest shows it when the test fails.
                    tail = log.splitlines(True)[-LOG_TAIL_LINES:]
                    print("---- %s of %s (last %d lines)\n%s"
                          % (name, self.id(), len(tail), "".join(tail)))
        shutil.rmtree(self.top, ignore_errors=True)
        self.assertEqual(leftovers, [], "System V objects left behind")
        self.assertEqual(reports, [], "sanitizer reports in a server log")

    def path(self, *parts):
        return os.path.join(self.top, *parts)

    def run_prog(self, prog, *args, env=None, input=None, check=None, timeout=None,
                 preexec=None):
        """Runs an installed program as the unprivileged account with the
        test's port in ZQPORT; returns (status, stdout, stderr).  timeout:
        seconds beyond a wait's limit (for a program that waits itself);
        preexec: run in the child before the program (a resource limit)."""
        full_env = {"ZQPORT": str(self.port)}
        full_env.update(env or {})
        argv = [zqserver.RUN_AS_USER, "env"] + ["%s=%s" % kv for kv in full_env.items()]
        argv += [prog if os.path.isabs(prog) else os.path.join(BIN, prog)] + list(args)
        res = subprocess.run(argv, capture_output=True, text=True, input=input,
                             timeout=zqserver.wait_seconds() + (timeout or 0), preexec_fn=preexec)
        if check is not None:
            self.assertEqual(res.returncode, check, res.stdout + res.stderr)
        return res.returncode, res.stdout, res.stderr

    def long_dir(self, length):
        """A directory path below the test's directory exactly length
        characters long (components of at most 200), made and handed to the
        server account."""
        d = self.top
        while len(d) < length:
            part = min(200, length - len(d) - 1)
            if length - len(d) - 1 - part == 1:
                part -= 1            # leave room for one more "/x"
            d = os.path.join(d, "d" * part)
        os.makedirs(d)
        self.give(self.path(os.path.relpath(d, self.top).split(os.sep)[0]))
        return d

    def give(self, path):
        """Hands a file or tree the test made to the server account."""
        for root, dirs, files in os.walk(path):
            for name in dirs + files:
                os.lchown(os.path.join(root, name), self.uid, self.gid)
        os.lchown(path, self.uid, self.gid)

    def make_cluster(self, name="data"):
        """A new cluster (setupbase -A trust) in the test's directory: a
        copy of one made once per test program."""
        global _template
        if _template is None:
            top = tempfile.mkdtemp(prefix="zqsetup.template.")
            atexit.register(shutil.rmtree, top, True)
            os.chmod(top, 0o755)
            os.chown(top, self.uid, self.gid)
            self.run_prog("setupbase", "-A", "trust", "-D", os.path.join(top, "data"), check=0)
            _template = os.path.join(top, "data")
        datadir = self.path(name)
        shutil.copytree(_template, datadir, symlinks=True)
        self.give(datadir)
        return datadir

    # ---- Control file access ----

    def read_control(self, datadir):
        return zqcontrol.read_control(datadir)

    def write_control(self, datadir, data, fix_crc=True):
        zqcontrol.write_control(datadir, data, self.uid, self.gid, fix_crc)


def main():
    unittest.main(verbosity=2)
