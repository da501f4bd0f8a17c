"""Large objects on a real server: committed objects survive a crash byte
for byte while uncommitted ones vanish, and a failed server-side import
leaves no file open."""
import os

from hubtest import HubTest, crash_backend, error_of, main

INV_READ, INV_WRITE = 0x40000, 0x20000
PIECE = 65536


def write_object(session, oid, data):
    """Creates the object and writes data in 64 kB pieces (the caller's
    transaction must be open)."""
    session.query("SELECT lo_create(%d)" % oid)
    fd = session.query("SELECT lo_open(%d, %d)" % (oid, INV_WRITE))[1][0][0]
    for start in range(0, len(data), PIECE):
        piece = data[start:start + PIECE].hex()
        session.query("SELECT lowrite(%s, decode('%s', 'hex'))" % (fd, piece))


def read_object(session, oid):
    session.query("BEGIN")
    fd = session.query("SELECT lo_open(%d, %d)" % (oid, INV_READ))[1][0][0]
    data = b""
    while True:
        piece = session.query("SELECT encode(loread(%s, %d), 'hex')" % (fd, PIECE))[1][0][0]
        if not piece:
            break
        data += bytes.fromhex(piece)
    session.query("COMMIT")
    return data


class LargeObjects(HubTest):
    def test_crash_keeps_committed_objects(self):
        srv = self.new_server()
        srv.start()
        session = srv.unix().login("u", "template1")
        committed = os.urandom(5 * PIECE + 1000)
        session.query("BEGIN")
        write_object(session, 9001, committed)
        session.query("COMMIT")
        session.query("BEGIN")
        write_object(session, 9002, os.urandom(2 * PIECE))

        crash_backend(srv, session.pid)

        session = srv.unix().login("u", "template1")
        self.assertEqual(read_object(session, 9001), committed)
        self.assertEqual(session.query(
            "SELECT count(*) FROM zq_largeobject WHERE loid = 9002")[1], [["0"]])
        # The index and the heap hold the same pages.
        pages = "SELECT loid, lopageno, md5(lodata) FROM zq_largeobject ORDER BY 1, 2"
        session.query("SET enable_indexscan = off")
        session.query("SET enable_bitmapscan = off")
        by_heap = session.query(pages)[1]
        session.query("SET enable_indexscan = on")
        session.query("SET enable_seqscan = off")
        session.query("SET enable_sort = off")
        by_index = session.query(pages)[1]
        self.assertEqual(len(by_heap), (len(committed) + 2047) // 2048)
        self.assertEqual(by_index, by_heap)
        self.assertIn("Index Scan using zq_largeobject_loid_pn_index", "\n".join(
            r[0] for r in session.query("EXPLAIN " + pages)[1]))
        self.assertEqual(srv.stop("fast"), 0)

    def test_failed_import_closes_its_file(self):
        """An import that fails while reading (a directory opens, then
        cannot be read) leaves no descriptor of the backend open."""
        srv = self.new_server()
        srv.start()
        session = srv.unix().login("u", "template1")

        def open_files():
            return len(os.listdir("/proc/%d/fd" % session.pid))

        def failed_import():
            error = error_of(session, "SELECT lo_import('base')")
            self.assertEqual(error.get("M"), 'could not read server file "base": Is a directory',
                             error)

        # The first one opens the catalog's files, which stay open.
        failed_import()
        before = open_files()
        for _ in range(3):
            failed_import()
        self.assertEqual(open_files(), before)
        self.assertEqual(srv.stop("fast"), 0)


if __name__ == "__main__":
    main()
