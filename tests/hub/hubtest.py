"""Shared set-up of the supervisor's whole-program tests: every test makes
its servers with new_server, and each is stopped and removed when the test
ends, the test failing if it left shared memory or semaphores behind.  The
server's log is printed then (CTest shows it when the test fails)."""
import os
import signal
import sys
import unittest

sys.path.insert(0, os.environ.get("ZQ_SUPPORT_DIR",
                                  os.path.join(os.path.dirname(__file__), "..", "support")))

import zqcontrol  # noqa: E402
import zqserver  # noqa: E402
import zqwire  # noqa: E402

WAL_SEGMENT_SIZE = 16 * 1024 * 1024


class HubTest(unittest.TestCase):
    def run(self, result=None):
        zqserver.start_test_clock()
        return super().run(result)

    def new_server(self, hba="local all all trust\n", roles=None, set_up=False):
        """set_up: a cluster made by setupbase (system views, template0,
        the zequanto database) instead of a bootstrapped template1."""
        srv = zqserver.TestServer(set_up=set_up)
        self.addCleanup(self._remove_server, srv)
        if roles is not None:
            srv.write_roles(roles)
        if hba is not None:
            srv.write_file("zq_hba.conf", hba)
        return srv

    def _remove_server(self, srv):
        log = srv.log()
        leftovers = srv.cleanup()
        if log:
            print("---- server log of %s (port %d)\n%s" % (self.id(), srv.port, log))
        self.assertEqual(leftovers, [], "System V objects left behind")

    def assertAdmitted(self, msg, refusal):
        """msg is the first answer to a startup packet: AuthenticationOk
        when refusal is None, else FATAL 28000 with that message."""
        if refusal is None:
            self.assertEqual((msg.type, msg.body), ("R", zqwire.int32(0)))
        else:
            self.assertEqual(msg.type, "E", msg)
            self.assertError(msg.fields(), "28000", refusal, "FATAL")

    def assertNoRestart(self, srv, hub_pid):
        """The supervisor that started as hub_pid still runs, and no server
        process of it died of a signal (which restarts every session)."""
        self.assertEqual(srv.proc.pid, hub_pid)
        self.assertTrue(srv.running())
        self.assertNotRegex(srv.log(), "terminated by signal")

    def assertError(self, fields, sqlstate, message, severity=None):
        self.assertEqual((fields.get("C"), fields.get("M")), (sqlstate, message), fields)
        if severity is not None:
            self.assertEqual(fields.get("S"), severity, fields)


def error_of(session, sql=None):
    """The fields of the error that a simple query ends with, or None;
    sends sql first unless it is None (the query is already on its way)."""
    if sql is not None:
        session.send_query(sql)
    error = None
    while True:
        msg = session.conn.read_message()
        if msg.type == "E":
            error = msg.fields()
        elif msg.type == "Z":
            return error


def crash_backend(srv, pid):
    """Kills a backend with SIGKILL and waits until the server has started
    replaying the WAL and takes connections again."""
    mark = len(srv.log())
    os.kill(pid, signal.SIGKILL)
    srv.wait_log(r"LOG:  all server processes terminated; reinitializing", mark)
    srv.wait_ready()
    srv.wait_log(r"LOG:  redo starts at", mark)


def wchan(pid):
    """What the process sleeps in ("" when it runs or is gone)."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            return f.read()
    except OSError:
        return ""


def block_next_wal_segment(srv, session, fill):
    """Fills the WAL through session (rows into fill, a table of one text
    column) up to a little before the end of a segment, and puts in place
    of the next segment a FIFO whose buffer is already full: the first
    process to write into it (a committer flushing, or one making room in
    the WAL buffers) blocks there with the write lock held, and nothing
    after the end of the segment reaches the files.  Returns the FIFO's
    path and the descriptor that keeps it full (close it once the FIFO is
    unlinked)."""
    while True:
        session.query("CHECKPOINT")
        logid, offset = zqcontrol.checkpoint_location(srv.datadir)
        left = WAL_SEGMENT_SIZE - offset % WAL_SEGMENT_SIZE
        if left < 2 * 1024 * 1024:
            if left > 512 * 1024:
                break
            left += WAL_SEGMENT_SIZE
        rows = (left - 1024 * 1024) // 110  # about 110 bytes of WAL a row
        session.query("INSERT INTO %s SELECT md5(i::text) FROM generate_series(1, %d) i"
                      % (fill, max(rows, 1000)))
    fifo = srv.path("zq_xlog/%08X%08X%08X" % (1, logid, offset // WAL_SEGMENT_SIZE + 1))
    if os.path.exists(fifo):
        os.unlink(fifo)  # made ahead of time by the checkpoint
    os.mkfifo(fifo, 0o600)
    os.chown(fifo, srv.uid, srv.gid)
    held = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    try:
        while True:
            os.write(held, bytes(4096))
    except BlockingIOError:
        pass
    return fifo, held


def detached_children(srv):
    """The supervisor's children that are not attached to its shared memory
    (the archiver, the logger, and the statistics buffer unless
    stats_start_collector is off).  A child that is ending or has ended
    and is not yet reaped (a backend after its session, say) has no
    mappings at all and is left out."""
    out = []
    for pid in srv.children():
        try:
            with open("/proc/%d/maps" % pid) as f:
                maps = f.read()
        except OSError:
            continue
        if maps and "SYSV" not in maps:
            out.append(pid)
    return out


def reports(session, sql):
    """Runs sql; the fields of the notices and reports that came with it
    (an error raises WireError)."""
    session.send_query(sql)
    notes = []
    while True:
        msg = session.conn.read_message()
        if msg.type == "N":
            notes.append(msg.fields())
        elif msg.type == "E":
            raise zqwire.WireError(msg.fields())
        elif msg.type == "Z":
            return notes


def main():
    unittest.main(verbosity=2)
