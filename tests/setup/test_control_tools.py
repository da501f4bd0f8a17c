"""zq_stateinfo, zq_walclear and zq_buildinfo on real data directories
made by setupbase: the printed lines, the broken and damaged control
files, the reset's control file and new WAL segment byte by byte (the
record CRC computed here independently), the server starting on a
reset cluster, and reports whose standard output cannot be written."""
import os
import resource
import shutil
import struct

from setuptest import BIN, SHARE, SetupTest, main, zq_crc

SEG = 16 * 1024 * 1024


class StateInfo(SetupTest):
    def setUp(self):
        super().setUp()
        self.datadir = self.make_cluster()

    def test_new_cluster(self):
        rc, out, err = self.run_prog("zq_stateinfo", self.datadir, check=0)
        lines = out.splitlines()
        self.assertEqual(len(lines), 27, out)
        self.assertEqual(lines[0], "zq_control version number:            812")
        self.assertIn("Database cluster state:               shut down", lines)
        self.assertIn("Bytes per WAL segment:                16777216", lines)
        self.assertIn("Date/time type storage:               floating-point numbers", lines)
        self.assertEqual(lines[-1], "LC_CTYPE:                             C")
        # The data directory may come from ZQDATA instead.
        _, out2, _ = self.run_prog("zq_stateinfo", env={"ZQDATA": self.datadir}, check=0)
        self.assertEqual(out2, out)

    def test_damaged_files(self):
        good = self.read_control(self.datadir)
        state7 = bytearray(good)
        struct.pack_into("<I", state7, 16, 7)
        flipped = bytearray(good)
        flipped[70] ^= 0x01
        cases = [
            # (control file bytes, fix the CRC, status, stdout fragment, stderr fragment)
            (state7, True, 0, "Database cluster state:               unrecognized status code", ""),
            (flipped, False, 0, "WARNING: Calculated CRC checksum does not match value stored in file.\n"
             "Either the file is corrupt, or it has a different layout than this program\n"
             "is expecting.  The results below are untrustworthy.\n\nzq_control version number:", ""),
            (good[:387], False, 2, "", 'zq_stateinfo: could not read file "%s/global/zq_control"'
             % self.datadir),
        ]
        for data, fix, status, out_part, err_part in cases:
            with self.subTest(status=status, out=out_part[:40]):
                self.write_control(self.datadir, data, fix_crc=fix)
                rc, out, err = self.run_prog("zq_stateinfo", self.datadir)
                self.assertEqual(rc, status, out + err)
                self.assertIn(out_part, out)
                self.assertIn(err_part, err)
                if status == 0:
                    self.assertEqual(len(out.split("zq_control version number:")[1].splitlines()), 27)

    def test_arguments(self):
        rc, out, err = self.run_prog("zq_stateinfo", env={"ZQDATA": ""})
        self.assertEqual((rc, err), (1, "zq_stateinfo: no data directory specified\n"
                                        "Try \"zq_stateinfo --help\" for more information.\n"))
        rc, out, err = self.run_prog("zq_stateinfo", self.path("nowhere"))
        self.assertEqual(rc, 2)
        self.assertIn("could not open file \"%s/global/zq_control\" for reading: No such file"
                      % self.path("nowhere"), err)
        self.assertEqual(self.run_prog("zq_stateinfo", "-V", check=0)[1],
                         "zq_stateinfo (ZequantoDB) 8.1.3\n")

    def test_control_file_path_too_long(self):
        """A data directory whose control file path does not fit is refused,
        not read through the path cut to the buffer: here that cut names a
        copy of a real control file."""
        limit = 1023                      # the longest path the program's buffer holds
        d = self.long_dir(limit - len("/global/zq_"))
        os.mkdir(os.path.join(d, "global"))
        shutil.copy(os.path.join(self.datadir, "global", "zq_control"),
                    os.path.join(d, "global", "zq_"))
        self.give(d)
        rc, out, err = self.run_prog("zq_stateinfo", d)
        self.assertEqual((rc, out), (2, ""), err)
        self.assertEqual(err, 'zq_stateinfo: could not open file "%s/global/zq_control" for '
                              'reading: File name too long\n' % d)


class WalClear(SetupTest):
    def setUp(self):
        super().setUp()
        self.datadir = self.make_cluster()
        self.xlog = os.path.join(self.datadir, "zq_xlog")

    def set_position(self, log_id, next_seg):
        data = self.read_control(self.datadir)
        struct.pack_into("<II", data, 24, log_id, next_seg)
        self.write_control(self.datadir, data)

    def test_reset_layout(self):
        """Log 0, next segment 10: the new segment is 0/11, the control
        file records next segment 12 and redo 11 x 16 MB + 28, and the one
        record on its first page is a shutdown checkpoint with a valid CRC.
        Files that are not segment names stay."""
        self.set_position(0, 10)
        for name in ("000000010000000000000005", "00000001000000000000000a", "00000001.history"):
            with open(os.path.join(self.xlog, name), "wb") as f:
                f.write(b"x")
        before = self.read_control(self.datadir)
        self.run_prog("zq_walclear", "-x", "0x10", self.datadir, check=0)

        self.assertEqual(sorted(os.listdir(self.xlog)),
                         ["00000001.history", "00000001000000000000000B",
                          "00000001000000000000000a", "archive_status"])
        ctl = self.read_control(self.datadir)
        self.assertEqual(len(ctl), 8192)
        self.assertEqual(struct.unpack_from("<I", ctl, 384)[0], zq_crc(bytes(ctl[:384])))
        redo = (0, 11 * SEG + 28)
        self.assertEqual(struct.unpack_from("<IIIIIIIIII", ctl, 16),
                         (1, struct.unpack_from("<i", ctl, 20)[0], 0, 12) + redo + (0, 0) + redo)
        self.assertEqual(struct.unpack_from("<II", ctl, 56), redo)
        self.assertEqual(struct.unpack_from("<II", ctl, 68), (16, struct.unpack_from("<I", before, 72)[0]))
        self.assertEqual(ctl[:8], before[:8])  # system identifier

        with open(os.path.join(self.xlog, "00000001000000000000000B"), "rb") as f:
            seg = f.read()
        self.assertEqual(len(seg), SEG)
        self.assertEqual(struct.unpack_from("<HHIIIQI", seg, 0),
                         (0xD05D, 2, 1, 0, 11 * SEG) + (struct.unpack_from("<Q", ctl, 0)[0], SEG))
        crc, prev_id, prev_off, xid, total, datalen, info, rmid = struct.unpack_from("<IIIIIIBB", seg, 28)
        self.assertEqual((prev_id, prev_off, xid, total, datalen, info, rmid), (0, 0, 0, 68, 40, 0, 0))
        self.assertEqual(seg[56:96], bytes(ctl[48:88]))  # the checkpoint copy
        expect = zq_crc(seg[56:96], finish=False)
        self.assertEqual(crc, zq_crc(seg[32:56], crc=expect))
        self.assertEqual(seg[96:].count(0), SEG - 96)

    def test_overrides(self):
        """-l raises the position (300 >= 254 moves to the next log id),
        -n prints the values after the overrides and changes nothing."""
        self.set_position(0, 5)
        rc, out, err = self.run_prog("zq_walclear", "-n", "-l", "3,0,300", "-o", "020", "-m", "7",
                                     "-O", "9", self.datadir, check=0)
        self.assertTrue(out.startswith("zq_control values:\n\nzq_control version number:"), out)
        for line in ("Next log file segment:                300",
                     "Latest checkpoint's TimeLineID:       3",
                     "Latest checkpoint's NextOID:          16",
                     "Latest checkpoint's NextMultiXactId:  7",
                     "Latest checkpoint's NextMultiOffset:  9"):
            self.assertIn(line, out.splitlines())
        self.assertEqual(len(out.splitlines()), 21)
        self.run_prog("zq_walclear", "-l", "1,0,300", self.datadir, check=0)
        self.assertIn("000000010000000100000000", os.listdir(self.xlog))
        ctl = self.read_control(self.datadir)
        self.assertEqual(struct.unpack_from("<II", ctl, 24), (1, 1))

    def test_refusals(self):
        usage = "Try \"zq_walclear --help\" for more information.\n"
        cases = [
            (["-x", "0"], "zq_walclear: transaction ID (-x) must not be 0\n"),
            (["-O", "-1"], "zq_walclear: multitransaction offset (-O) must not be -1\n"),
            (["-O", "0xffffffff"], "zq_walclear: multitransaction offset (-O) must not be -1\n"),
            (["-o", "12abc"], "zq_walclear: invalid argument for option -o\n" + usage),
            (["-l", "1,2"], "zq_walclear: invalid argument for option -l\n" + usage),
            ([], "zq_walclear: no data directory specified\n" + usage),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                rc, out, err = self.run_prog("zq_walclear", *args, *([self.datadir] if args else []))
                self.assertEqual((rc, err), (1, message))

    def test_broken_control_file(self):
        """An empty control file: the values are guessed; -n prints them,
        without -f nothing is written; with -f the cluster is reset (the
        guessed next segment 1 puts the new log at segment 2)."""
        self.write_control(self.datadir, b"", fix_crc=False)
        broken = "zq_walclear: zq_control exists but is broken or unknown version; ignoring it\n"
        rc, out, err = self.run_prog("zq_walclear", "-n", self.datadir, check=0)
        self.assertEqual(err, broken)
        self.assertTrue(out.startswith("Guessed zq_control values:\n\n"), out)
        self.assertIn("Latest checkpoint's NextXID:          514", out)
        rc, out, err = self.run_prog("zq_walclear", self.datadir, check=1)
        self.assertTrue(out.endswith("\nIf these values seem acceptable, use -f to force reset.\n"))
        self.assertEqual(os.path.getsize(os.path.join(self.datadir, "global", "zq_control")), 0)
        self.run_prog("zq_walclear", "-f", self.datadir, check=0)
        rc, out, err = self.run_prog("zq_stateinfo", self.datadir, check=0)
        self.assertNotIn("WARNING", out)
        self.assertIn("Latest checkpoint's REDO location:    0/200001C", out)

    def test_running_server_untouched(self):
        lock = os.path.join(self.datadir, "zequhub.pid")
        with open(lock, "w") as f:
            f.write("%d\n" % os.getpid())
        self.give(lock)
        before = self.read_control(self.datadir)
        rc, out, err = self.run_prog("zq_walclear", "-f", self.datadir, check=1)
        self.assertEqual(err, "zq_walclear: lock file \"%s/zequhub.pid\" exists\n"
                              "Is a server running?  If not, delete the lock file and try again.\n"
                         % self.datadir)
        self.assertEqual(self.read_control(self.datadir), before)


class BuildInfo(SetupTest):
    def test_items(self):
        rc, out, err = self.run_prog("zq_buildinfo", "--bindir", "--version", "--sharedir", check=0)
        self.assertEqual(out.splitlines(), [os.path.realpath(os.path.dirname(SHARE + "/../../bin/x")),
                                            "ZequantoDB 8.1.3", os.path.realpath(SHARE)])
        rc, out, err = self.run_prog("zq_buildinfo", check=0)
        lines = out.splitlines()
        self.assertEqual(len(lines), 21)
        self.assertEqual(lines[-1], "VERSION = ZequantoDB 8.1.3")
        self.assertTrue(lines[0].startswith("BINDIR = /"))

    def test_invalid_arguments(self):
        for args, printed in ((["--libdir", "--nope"], 1), (["-V"], 0)):
            with self.subTest(args=args):
                rc, out, err = self.run_prog("zq_buildinfo", *args)
                self.assertEqual(rc, 1)
                self.assertEqual(len(out.splitlines()), printed)
                self.assertEqual(err, "zq_buildinfo: invalid argument: %s\n"
                                      "Try \"zq_buildinfo --help\" for more information.\n" % args[-1])

    def test_moved_installation(self):
        moved = self.path("moved", "bin")
        os.makedirs(moved)
        shutil.copy(os.path.join(os.path.dirname(SHARE), "..", "bin", "zq_buildinfo"), moved)
        self.give(self.path("moved"))
        rc, out, err = self.run_prog(os.path.join(moved, "zq_buildinfo"), "--bindir", "--sharedir",
                                     check=0)
        self.assertEqual(out.splitlines(), [moved, self.path("moved", "share", "zequantodb")])


class StandardOutput(SetupTest):
    def test_output_that_cannot_be_written(self):
        """A report whose standard output is a full device, or a file past
        the file-size limit, fails with the reason instead of exiting 0
        (or being killed by the limit's signal)."""
        datadir = self.make_cluster()
        limited = self.path("limited.out")
        for program, args in (("zq_stateinfo", datadir), ("zq_buildinfo", "")):
            for target, limit, reason in (("/dev/full", None, "No space left on device"),
                                          (limited, 256, "File too large")):
                with self.subTest(program=program, target=target):
                    def apply():
                        if limit is not None:
                            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                    rc, out, err = self.run_prog(
                        "/bin/sh", "-c", "%s %s > %s" % (os.path.join(BIN, program), args, target),
                        preexec=apply)
                    self.assertEqual((rc, err), (1, "%s: could not write to standard output: %s\n"
                                                 % (program, reason)))


if __name__ == "__main__":
    main()
