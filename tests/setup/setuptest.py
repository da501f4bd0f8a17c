"""Shared set-up of the whole-program tests of setupbase, zq_service and
the control-file tools: programs of the installed tree run as the
unprivileged account, in a temporary directory of the test's own, with a
port found free per test (the System V keys of the probes and servers
derive from it), and a check that no shared memory or semaphores of that
port are left behind."""
import atexit
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get("ZQ_SUPPORT_DIR",
                                  os.path.join(os.path.dirname(__file__), "..", "support")))

import zqserver  # noqa: E402

INSTALL_DIR = zqserver.INSTALL_DIR
BIN = os.path.join(INSTALL_DIR, "bin")
SHARE = os.path.join(INSTALL_DIR, "share", "zequantodb")

CONTROL_SIZE = 388

# The cluster make_cluster copies (made by the first test that needs one).
_template = None

# ---- The control file's CRC, computed independently of the programs ----

def _crc_table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (0xEDB88320 ^ (c >> 1)) if c & 1 else c >> 1
        table.append(c)
    return table

_TABLE = _crc_table()


def zq_crc(data, crc=0xFFFFFFFF, finish=True):
    """The stored files' CRC-32: the reflected table applied most
    significant byte first."""
    for b in data:
        crc = _TABLE[((crc >> 24) ^ b) & 0xFF] ^ ((crc << 8) & 0xFFFFFFFF)
    return crc ^ 0xFFFFFFFF if finish else crc


class SetupTest(unittest.TestCase):
    def setUp(self):
        self.port = zqserver.free_port()
        self.uid, self.gid = zqserver.server_account()
        self.top = tempfile.mkdtemp(prefix="zqsetup.")
        os.chmod(self.top, 0o755)
        os.chown(self.top, self.uid, self.gid)
        self.addCleanup(self._cleanup)

    def _cleanup(self):
        leftovers = zqserver.ipc_keys_of(self.port, "m") + zqserver.ipc_keys_of(self.port, "s")
        shutil.rmtree(self.top, ignore_errors=True)
        self.assertEqual(leftovers, [], "System V objects left behind")

    def path(self, *parts):
        return os.path.join(self.top, *parts)

    def run_prog(self, prog, *args, env=None, input=None, check=None):
        """Runs an installed program as the unprivileged account with the
        test's port in ZQPORT; returns (status, stdout, stderr)."""
        full_env = {"ZQPORT": str(self.port)}
        full_env.update(env or {})
        argv = [zqserver.RUN_AS_USER, "env"] + ["%s=%s" % kv for kv in full_env.items()]
        argv += [prog if os.path.isabs(prog) else os.path.join(BIN, prog)] + list(args)
        res = subprocess.run(argv, capture_output=True, text=True, input=input,
                             timeout=zqserver.WAIT_SECONDS)
        if check is not None:
            self.assertEqual(res.returncode, check, res.stdout + res.stderr)
        return res.returncode, res.stdout, res.stderr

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
        with open(os.path.join(datadir, "global", "zq_control"), "rb") as f:
            return bytearray(f.read())

    def write_control(self, datadir, data, fix_crc=True):
        data = bytearray(data)
        if fix_crc and len(data) >= CONTROL_SIZE:
            struct.pack_into("<I", data, 384, zq_crc(bytes(data[:384])))
        path = os.path.join(datadir, "global", "zq_control")
        with open(path, "wb") as f:
            f.write(data)
        os.chown(path, self.uid, self.gid)


def main():
    unittest.main(verbosity=2)
