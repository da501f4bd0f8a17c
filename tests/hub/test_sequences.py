"""Sequences on a real server: the SQLSTATEs of their errors, two sessions
sharing a sequence with a cache, and values that stay unique across a
crash (kill -9 of a backend, the server's crash restart and replay)."""

from hubtest import HubTest, crash_backend, error_of, main


def value(session, sql):
    _, rows = session.query(sql)
    return rows[0][0] if len(rows) == 1 and len(rows[0]) == 1 else rows


def nextvals(session, seq, n):
    return [int(value(session, "SELECT nextval('%s')" % seq)) for _ in range(n)]


class SequenceErrors(HubTest):
    def test_sqlstates(self):
        srv = self.new_server()
        srv.start()
        session = srv.unix().login("u", "template1")
        self.assertError(error_of(session, "SELECT lastval()") or {}, "55000",
                         "lastval is not yet defined in this session")
        for sql in ("CREATE SEQUENCE s", "CREATE SEQUENCE m MAXVALUE 2",
                    "SELECT nextval('m'), nextval('m')",
                    "CREATE SEQUENCE d INCREMENT -1 MINVALUE -1 MAXVALUE 0",
                    "SELECT nextval('d'), nextval('d')",
                    "CREATE TABLE t (x int)", "CREATE ROLE r", "CREATE SCHEMA q",
                    "GRANT USAGE ON SCHEMA q TO r", "CREATE SEQUENCE q.s",
                    "GRANT SELECT ON q.s TO r"):
            session.query(sql)
        cases = [
            ("SELECT currval('s')", "55000",
             'currval of sequence "s" is not yet defined in this session'),
            ("SELECT nextval('m')", "55000", 'nextval: reached maximum value of sequence "m" (2)'),
            ("SELECT nextval('d')", "55000", 'nextval: reached minimum value of sequence "d" (-1)'),
            ("SELECT setval('s', 0)", "22003",
             'setval: value 0 is out of bounds for sequence "s" (1..9223372036854775807)'),
            ("CREATE SEQUENCE e INCREMENT 0", "22023", "INCREMENT must not be zero"),
            ("CREATE SEQUENCE e MINVALUE 3 MAXVALUE 2", "22023",
             "MINVALUE (3) must be less than MAXVALUE (2)"),
            ("CREATE SEQUENCE e START -5", "22023",
             "START value (-5) can't be less than MINVALUE (1)"),
            ("CREATE SEQUENCE e MAXVALUE 5 START 6", "22023",
             "START value (6) can't be greater than MAXVALUE (5)"),
            ("CREATE SEQUENCE e CACHE 0", "22023", "CACHE (0) must be greater than zero"),
            ("CREATE SEQUENCE e CYCLE NO CYCLE", "42601", "conflicting or redundant options"),
            ("SELECT nextval('t')", "42809", '"t" is not a sequence'),
            ("ALTER SEQUENCE t CACHE 2", "42809", '"t" is not a sequence'),
            ("SET SESSION AUTHORIZATION r; SELECT nextval('q.s')", "42501",
             "permission denied for sequence s"),
            ("SET SESSION AUTHORIZATION r; SELECT setval('q.s', 4)", "42501",
             "permission denied for sequence s"),
            ("SET SESSION AUTHORIZATION r; ALTER SEQUENCE q.s CACHE 2", "42501",
             "must be owner of relation s"),
        ]
        for sql, sqlstate, message in cases:
            with self.subTest(sql=sql):
                self.assertError(error_of(session, sql) or {}, sqlstate, message)
                session.query("RESET SESSION AUTHORIZATION")
        self.assertEqual(srv.stop("fast"), 0)


class SharedSequence(HubTest):
    def test_two_sessions_take_blocks_of_the_cache(self):
        srv = self.new_server()
        srv.start()
        a = srv.unix().login("u", "template1")
        b = srv.unix().login("u", "template1")
        a.query("CREATE SEQUENCE c CACHE 10")
        got_a, got_b = [], []
        for _ in range(11):
            got_a += nextvals(a, "c", 1)
            got_b += nextvals(b, "c", 1)
        self.assertEqual(got_a, list(range(1, 11)) + [21])
        self.assertEqual(got_b, list(range(11, 21)) + [31])
        # currval is each session's own; setval forgets only the caller's cache.
        self.assertEqual((value(a, "SELECT currval('c')"), value(b, "SELECT currval('c')")),
                         ("21", "31"))
        a.query("SELECT setval('c', 100)")
        self.assertEqual(nextvals(a, "c", 1), [101])
        self.assertEqual(nextvals(b, "c", 1), [32])
        self.assertEqual(srv.stop("fast"), 0)


class SequencesSurviveCrash(HubTest):
    def test_values_after_crash(self):
        srv = self.new_server()
        # No checkpoint may fall between the statements below but the one
        # the test asks for.
        srv.start("-c", "checkpoint_timeout=3600")
        a = srv.unix().login("u", "template1")
        b = srv.unix().login("u", "template1")
        # A sequence changed again after a checkpoint: the page on disk then
        # says last_value 5, and only the record its first change after the
        # checkpoint writes keeps replay from handing out 6 again.
        a.query("CREATE SEQUENCE k")
        handed = {"k": nextvals(a, "k", 5)}
        a.query("CHECKPOINT")
        handed["k"] += nextvals(a, "k", 1)
        # Replay starts at that checkpoint, so it sees every record below.
        a.query("CREATE SEQUENCE s")
        self.assertEqual(nextvals(a, "s", 2), [1, 2])
        self.assertEqual(a.query("SELECT last_value, log_cnt, is_called FROM s")[1],
                         [["2", "32", "t"]])
        # Many calls, a cache shared by two sessions, a descending sequence.
        a.query("CREATE SEQUENCE many")
        handed["many"] = nextvals(a, "many", 70)
        a.query("CREATE SEQUENCE cached CACHE 10")
        handed["cached"] = nextvals(a, "cached", 3) + nextvals(b, "cached", 3)
        a.query("CREATE SEQUENCE down INCREMENT -3")
        handed["down"] = nextvals(a, "down", 40)

        crash_backend(srv, a.pid)

        a = srv.unix().login("u", "template1")
        # Replay rebuilt the page from the second call's record.
        self.assertEqual(a.query("SELECT last_value, log_cnt, is_called FROM s")[1],
                         [["34", "0", "t"]])
        self.assertEqual(nextvals(a, "s", 1), [35])
        for seq in ("many", "cached", "k"):
            with self.subTest(seq=seq):
                self.assertGreater(nextvals(a, seq, 1)[0], max(handed[seq]))
        self.assertLess(nextvals(a, "down", 1)[0], min(handed["down"]))
        self.assertEqual(srv.stop("fast"), 0)


if __name__ == "__main__":
    main()
