"""--help as the first argument of the contributed tools (objlookup,
blobsweep, zqloadtest, xbaseload), which read their options with the C
library's getopt: the usage text on standard output and status 0, never a
complaint about the option "-"; and that text lost on a full device is
a failure, not a success.  No server is needed."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.environ.get("ZQ_SUPPORT_DIR",
                                  os.path.join(os.path.dirname(__file__), "..", "support")))

import zqserver  # noqa: E402

BIN = os.path.join(zqserver.INSTALL_DIR, "bin")

# (program, how its usage text begins, how it ends)
PROGRAMS = [
    ("objlookup", "Usage: objlookup [-s|-d database] [-S][-i][-q][-x] [-t table|-o oid|-f file]",
     "(see also $ZQPASSWORD and ~/.zqpass)\n"),
    ("blobsweep", "blobsweep removes unreferenced large objects from databases\n",
     "  -p port\tDatabase server port\n\n"),
    ("zqloadtest", "usage: zqloadtest [-h hostname][-p port]",
     "[-U login][-P password][-d][dbname]\n"),
    ("xbaseload", "xbaseload\nusage: xbaseload [-u | -l] [-h hostname] [-W] [-U username]\n",
     "[-t table] [-c | -D] [-f] [-v[v]] dbf-file\n"),
]


class ContributedHelp(unittest.TestCase):
    def test_help_prints_the_usage(self):
        for program, begins, ends in PROGRAMS:
            with self.subTest(program=program):
                res = subprocess.run([zqserver.RUN_AS_USER, os.path.join(BIN, program), "--help"],
                                     capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                     timeout=zqserver.WAIT_SECONDS)
                self.assertEqual((res.returncode, res.stderr), (0, ""), res.stdout)
                self.assertTrue(res.stdout.startswith(begins), res.stdout)
                self.assertTrue(res.stdout.endswith(ends), res.stdout)

    def test_usage_lost_on_a_full_device_fails(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        for program, _, _ in PROGRAMS:
            with self.subTest(program=program), open("/dev/full", "w") as full:
                res = subprocess.run([zqserver.RUN_AS_USER, os.path.join(BIN, program), "--help"],
                                     stdout=full, stderr=subprocess.PIPE, text=True,
                                     stdin=subprocess.DEVNULL, timeout=zqserver.WAIT_SECONDS)
                self.assertEqual(res.returncode, 1, res.stderr)
                self.assertIn("could not write to standard output: No space left on device",
                              res.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
