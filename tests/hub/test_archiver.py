"""The WAL archiver on real servers: full segments are archived with
archive_command, byte for byte and oldest first, and marked done; a failing
command holds every later segment back until it is fixed; markers the WAL
code does not make are ignored; an emptied archive_command ends the
archiver for good."""
import os
import re
import signal
import time

from hubtest import HubTest, detached_children, main, zqserver

SEGMENT = re.compile(r"^[0-9A-F]{24}$")
ARCHIVED = re.compile(r'^LOG:  archived transaction log file "([^"]+)"$', re.M)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class ArchiverTest(HubTest):
    def archiving_server(self, command):
        """A server whose archive_command is command with ARCH replaced by
        its archive directory; the server and that directory."""
        srv = self.new_server()
        archive = os.path.join(srv.topdir, "archive")
        os.mkdir(archive, 0o700)
        os.chown(archive, srv.uid, srv.gid)
        self.set_command(srv, command.replace("ARCH", archive))
        return srv, archive

    def set_command(self, srv, command):
        srv.write_file("zequantodb.conf", "archive_command = '%s'\n" % command)

    def status(self, srv):
        return sorted(os.listdir(srv.path("zq_xlog/archive_status")))

    def fill_segments(self, srv, count):
        """Writes WAL until count more segments are finished; their names."""
        session = srv.unix().login("u", "template1")
        session.query("CREATE TABLE fill (pad text)")
        names = []
        while len(names) < count:
            session.query("INSERT INTO fill SELECT repeat('x', 1500) FROM generate_series(1, 2000)")
            names = sorted(m[:-len(".ready")] if m.endswith(".ready") else m[:-len(".done")]
                           for m in self.status(srv) if SEGMENT.match(m.split(".")[0]))
        return names[:count]

    def wait(self, srv, predicate, what):
        deadline = time.monotonic() + zqserver.WAIT_SECONDS
        while not predicate():
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s\n%s" % (what, srv.log()))
            time.sleep(0.05)

    def test_segments_in_order(self):
        srv, archive = self.archiving_server(
            "cp %p ARCH/%f && echo \"%f %%-%x\" >> ARCH/notes")
        # Markers of names the WAL code never makes: lower case, and
        # shorter than a segment's.  Were they taken, their copy would fail
        # and hold back every real segment behind them.
        for bogus in ("00000000000000000000000a", "000000000000000"):
            srv.write_file("zq_xlog/archive_status/%s.ready" % bogus, "")
        srv.start()
        names = self.fill_segments(srv, 2)
        self.wait(srv, lambda: all(n + ".done" in self.status(srv) for n in names),
                  "two segments archived")
        for name in names:
            self.assertEqual(read_bytes(os.path.join(archive, name)),
                             read_bytes(srv.path("zq_xlog/" + name)), name)
        archived = ARCHIVED.findall(srv.log())
        self.assertEqual(archived[:2], names)
        self.assertEqual(archived, sorted(archived))
        # "%%" is one "%", "%x" stays as it is.
        with open(os.path.join(archive, "notes")) as f:
            self.assertEqual(f.read().splitlines()[:2], ["%s %%-%%x" % n for n in names])
        self.assertIn("00000000000000000000000a.ready", self.status(srv))
        self.assertIn("000000000000000.ready", self.status(srv))

        # An empty command and a reload end the archiver, which is not
        # started again.
        archiver = detached_children(srv)
        self.assertEqual(len(archiver), 1)
        self.set_command(srv, "")
        srv.signal(signal.SIGHUP)
        self.wait(srv, lambda: detached_children(srv) == [], "the archiver to end")
        # The supervisor looks for missing children at every turn of its
        # loop, which each connection makes.
        for _ in range(3):
            srv.unix().login("u", "template1").query("SELECT 1")
            time.sleep(0.3)
        self.assertEqual(detached_children(srv), [])
        self.assertEqual(srv.stop("fast"), 0)

    def test_failing_command(self):
        srv, archive = self.archiving_server("false")
        srv.start()
        names = self.fill_segments(srv, 2)
        warning = ('WARNING:  transaction log file "%s" could not be archived: too many '
                   'failures' % names[0])
        self.wait(srv, lambda: warning in srv.log(), "the warning")
        log = srv.log()
        failures = 'LOG:  archive command "false" failed: return code 256'
        # Three tries, then one warning (a wake-up may start the next three
        # at once); the later segment waits.
        first_run = log[:log.index(warning)]
        self.assertEqual(first_run.count(failures), 3)
        self.assertNotIn("could not be archived", first_run)
        self.assertEqual([m for m in self.status(srv) if m.endswith(".done")], [])
        self.assertEqual(os.listdir(archive), [])

        # Fixed and woken, the archiver sends both, in order.  (A wake-up
        # that comes before the archiver has read the new command only
        # fails again: it is repeated.)
        self.set_command(srv, "cp %%p %s/%%f" % archive)
        srv.signal(signal.SIGHUP)
        last_wake = 0

        def archived_both():
            nonlocal last_wake
            if time.monotonic() - last_wake > 2:
                for pid in detached_children(srv):
                    os.kill(pid, signal.SIGUSR1)
                last_wake = time.monotonic()
            return all(n + ".done" in self.status(srv) for n in names)
        self.wait(srv, archived_both, "both segments archived")
        self.assertEqual(ARCHIVED.findall(srv.log())[:2], names)
        for name in names:
            self.assertEqual(read_bytes(os.path.join(archive, name)),
                             read_bytes(srv.path("zq_xlog/" + name)), name)
        self.assertEqual(srv.stop("fast"), 0)


if __name__ == "__main__":
    main()
