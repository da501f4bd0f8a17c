"""Connections: the startup packet, authentication, the access file, the
connection limit and cancel requests, seen byte by byte from a raw
client."""
import os
import pwd
import struct

from hubtest import HubTest, main, zqwire

MD5_HBA = "local all all trust\nhost all all 127.0.0.1 255.255.255.255 md5\n"


class StartupPacket(HubTest):
    def test_refused_packets(self):
        """Each packet gets one FATAL message, then the connection closes."""
        pkt3 = zqwire.startup_packet
        cases = [
            (pkt3({"user": "u"}, version=(3 << 16) | 1), "0A000",
             "unsupported frontend protocol 3.1: server supports 1.0 to 3.0"),
            (pkt3({"user": "u"}, version=4 << 16), "0A000",
             "unsupported frontend protocol 4.0: server supports 1.0 to 3.0"),
            (pkt3({"database": "d"}), "28000",
             "no ZequantoDB user name specified in startup packet"),
            (pkt3({"user": ""}), "28000", "no ZequantoDB user name specified in startup packet"),
            (pkt3({"user": "u"}, terminator=False), "08P01",
             "invalid startup packet layout: expected terminator as last byte"),
            (zqwire.packet(zqwire.uint32(3 << 16) + b"user\0u\0\0x"), "08P01",
             "invalid startup packet layout: expected terminator as last byte"),
        ]
        srv = self.new_server()
        srv.start()
        for packet, sqlstate, text in cases:
            with self.subTest(text=text, packet=packet):
                conn = srv.unix()
                conn.send(packet)
                msg = conn.read_message()
                self.assertEqual(msg.type, "E")
                self.assertError(msg.fields(), sqlstate, text, "FATAL")
                self.assertTrue(conn.expect_eof())

    def test_packets_closed_without_reply(self):
        """Bad lengths and short packets are only logged."""
        cases = [
            (zqwire.uint32(7) + b"abc", "invalid length of startup packet"),
            (zqwire.uint32(10005) + b"x" * 10001, "invalid length of startup packet"),
            (zqwire.uint32(20) + b"\0\3\0\0", "incomplete startup packet"),
        ]
        srv = self.new_server()
        srv.start()
        for data, logline in cases:
            with self.subTest(logline=logline):
                mark = len(srv.log())
                conn = srv.unix()
                conn.send(data)
                if logline == "incomplete startup packet":
                    conn.sock.shutdown(1)
                self.assertTrue(conn.expect_eof())
                srv.wait_log("LOG:  " + logline, mark)

    def test_accepted_layouts(self):
        """The database defaults to the user; protocol 2 packets have fixed
        slots; the backend key and ReadyForQuery follow authentication."""
        srv = self.new_server()
        srv.start()
        conn = srv.unix()
        self.assertAdmitted(conn.startup("someone"), None)
        self.assertError(conn.read_message().fields(), "3D000",
                         'database "someone" does not exist', "FATAL")
        session = srv.unix().login("u", "template1")
        self.assertGreater(session.pid, 0)
        self.assertEqual(session.params.get("server_version"), "8.1.3")

        conn = srv.unix()
        conn.send(zqwire.old_startup_packet(2 << 16, "template1", "u"))
        # Protocol 2: 'R' and its code without a length word, then 'K'.
        self.assertEqual(conn.recv_exact(5), b"R\0\0\0\0")
        self.assertEqual(conn.read_byte(), b"K")
        pid, _ = struct.unpack("!ii", conn.recv_exact(8))
        self.assertEqual(conn.read_byte(), b"Z")
        self.assertIn(pid, srv.children())

    def test_backend_arguments(self):
        """The supervisor's -o words, the protocol, the database and the
        client's options make the backend's argument vector."""
        srv = self.new_server()
        srv.start("-o", "-S 1024", "-c", "log_min_messages=debug3")
        mark = len(srv.log())
        conn = srv.unix()
        session = conn.startup("u", "db", extra=[("options", "  -e\t-E ")])
        self.assertEqual(session.type, "R")
        # Other processes may log between the child's lines: keep only the
        # argument lines (a tab after the level) up to the closing ")".
        m = srv.wait_log(r"child\[\d+\]: starting with \(\n((?:.*\n)*?)[A-Z0-9]+:\s+\)$", mark)
        args = [line.split("\t", 1)[1] for line in m.group(1).splitlines() if "\t" in line]
        self.assertEqual(args, ["zequanto", "-S", "1024", "-v196608", "-p", "db", "-e", "-E"])

    def test_ssl_request_without_ssl_gets_n(self):
        srv = self.new_server(hba="host all all 127.0.0.1/32 trust\n")
        srv.start()
        conn = srv.tcp()
        conn.send(zqwire.ssl_request_packet())
        self.assertEqual(conn.read_byte(), b"N")
        # The startup packet then follows in clear.
        conn.login("u", "template1")

    def test_per_database_user_names(self):
        """With db_user_namespace a trailing "@" marks a global role and
        every other name is qualified by the database (the refusal shows
        the name the server uses)."""
        srv = self.new_server(hba="")
        srv.start("-c", "db_user_namespace=on")
        cases = [("joe@", "joe"), ("joe", "joe@d"), ("a@b", "a@b@d")]
        for user, seen in cases:
            with self.subTest(user=user):
                self.assertAdmitted(srv.unix().startup(user, "d"),
                                    'no zq_hba.conf entry for host "[local]", user "%s", '
                                    'database "d", SSL off' % seen)


class Authentication(HubTest):
    def test_methods_by_connection_kind(self):
        srv = self.new_server(hba=MD5_HBA, roles=[("u", zqwire.md5_password("secret", "u"), "")])
        srv.start("-c", "log_connections=on")
        # Unix socket: trust, 'R' 0 at once.
        msg = srv.unix().startup("u", "d")
        self.assertEqual((msg.type, msg.body), ("R", zqwire.int32(0)))
        srv.wait_log(r"^LOG:  connection received: host=\[local\]$")
        srv.wait_log(r"^LOG:  connection authorized: user=u database=d$")

        # TCP: md5 with 4 salt bytes, never a zero byte.
        conn = srv.tcp()
        conn.send(zqwire.startup_packet({"user": "u", "database": "d"}))
        msg = conn.read_message()
        self.assertEqual(msg.type, "R")
        self.assertEqual(len(msg.body), 8)
        self.assertEqual(msg.int32(0), zqwire.AUTH_MD5)
        self.assertNotIn(0, msg.body[4:8])
        conn.send(zqwire.password_message(zqwire.md5_answer("secret", "u", msg.body[4:8])))
        msg = conn.read_message()
        self.assertEqual((msg.type, msg.body), ("R", zqwire.int32(0)))
        srv.wait_log(r"^LOG:  connection received: host=127\.0\.0\.1 port=\d+$")

    def test_password_checks(self):
        """md5, password and crypt against clear and md5 stored passwords,
        with expiry; every refusal is the same message."""
        roles = [
            ("clear", "secret", ""),
            ("hashed", zqwire.md5_password("secret", "hashed"), ""),
            ("expired", "secret", "2001-01-01 00:00:00+00"),
            ("valid", "secret", "2999-01-01 00:00:00+00"),
            ("nopass", "", ""),
        ]
        refused = 'password authentication failed for user "%s"'
        cases = [
            # method, role, password, admitted
            ("md5", "clear", "secret", True),
            ("md5", "hashed", "secret", True),
            ("md5", "hashed", "wrong", False),
            ("md5", "nobody", "secret", False),
            ("md5", "nopass", "", False),
            ("md5", "expired", "secret", False),
            ("md5", "valid", "secret", True),
            ("password", "clear", "secret", True),
            ("password", "hashed", "secret", True),
            ("password", "hashed", zqwire.md5_password("secret", "hashed"), False),
            ("crypt", "clear", "secret", True),
            ("crypt", "clear", "wrong", False),
            ("crypt", "hashed", "secret", False),
        ]
        for method in ("md5", "password", "crypt"):
            srv = self.new_server(hba="host all all 127.0.0.1/32 %s\n" % method, roles=roles)
            srv.start()
            for m, role, password, admitted in cases:
                if m != method:
                    continue
                with self.subTest(method=method, role=role, password=password):
                    msg = srv.tcp().startup(role, "d", password)
                    self.assertAdmitted(msg, None if admitted else refused % role)
            if method == "crypt":
                srv.wait_log('LOG:  cannot use authentication method "crypt" because password '
                             'is MD5-encrypted')
            # Passwords never reach the log.
            self.assertNotIn("secret", srv.log())

    def test_client_gone_at_password_prompt(self):
        """No answer, or a message that is not a password, ends the backend
        quietly: no authentication failure is reported."""
        srv = self.new_server(hba=MD5_HBA, roles=[("u", "secret", "")])
        srv.start()
        for answer in (b"", zqwire.query_message("SELECT 1"),
                       zqwire.message("p", b"x" * 1200)):
            with self.subTest(answer=answer[:8]):
                mark = len(srv.log())
                conn = srv.tcp()
                conn.send(zqwire.startup_packet({"user": "u"}))
                self.assertEqual(conn.read_message().int32(0), zqwire.AUTH_MD5)
                if answer:
                    conn.send(answer)
                else:
                    conn.sock.shutdown(1)
                self.assertTrue(conn.expect_eof())
                if answer[:1] == b"Q":
                    srv.wait_log("expected password response, got message type 81", mark)
                elif answer:
                    srv.wait_log("LOG:  invalid message length", mark)
        self.assertNotIn("password authentication failed", srv.log())


class AccessFile(HubTest):
    def test_no_matching_rule(self):
        srv = self.new_server(hba="")
        srv.start()
        msg = srv.tcp().startup("u", "d")
        self.assertError(msg.fields(), "28000",
                         'no zq_hba.conf entry for host "127.0.0.1", user "u", database "d", '
                         'SSL off', "FATAL")

    def test_rule_matching(self):
        """Database, role and address fields decide which rule applies."""
        srv = self.new_server(hba="\n".join([
            'local "all" all trust',            # a quoted all names a database
            "local sameuser all trust",
            "local db1,db2 +staff trust",
            "local @dbs @admins trust",
            "local all all reject",
            "host all all 10.0.0.0/8 trust",
            "host all all 127.0.0.0 255.255.255.0 md5",
        ]) + "\n", roles=[("ann", "", ""), ("bob", "", "", "staff"), ("staff", "", "")])
        srv.write_file("dbs", "db3\ndb4\n")
        srv.write_file("admins", "ann # a comment\n")
        srv.start()
        cases = [
            ("all", "x", True),
            ("alice", "alice", True),
            ("db1", "bob", True),      # member of staff
            ("db2", "staff", True),    # the group itself
            ("db1", "ann", False),
            ("db4", "ann", True),      # from the included files
            ("db4", "bob", False),
        ]
        for database, user, admitted in cases:
            with self.subTest(database=database, user=user):
                refusal = ('no zq_hba.conf entry for host "[local]", user "%s", database "%s", '
                           'SSL off' % (user, database))
                self.assertAdmitted(srv.unix().startup(user, database),
                                    None if admitted else refusal)
        # 127.0.0.1 lies in 127.0.0.0/24: md5 is asked for.
        msg = srv.tcp().startup("u", "d")
        self.assertEqual((msg.type, msg.int32(0)), ("R", zqwire.AUTH_MD5))

    def test_ident_on_local_connections(self):
        """ident sameuser admits the operating-system user of the client
        (as the kernel reports it) and no other role; a map admits what it
        lists."""
        os_user = pwd.getpwuid(os.getuid()).pw_name
        srv = self.new_server(hba="local db1 all ident sameuser\nlocal db2 all ident staffmap\n")
        srv.write_file("zq_ident.conf", "staffmap %s mapped\n" % os_user)
        srv.start()
        cases = [
            ("db1", os_user, True),
            ("db1", "x", False),
            ("db2", "mapped", True),
            ("db2", os_user, False),
        ]
        for database, user, admitted in cases:
            with self.subTest(database=database, user=user):
                refusal = 'Ident authentication failed for user "%s"' % user
                self.assertAdmitted(srv.unix().startup(user, database),
                                    None if admitted else refusal)


class Limits(HubTest):
    def test_too_many_clients(self):
        """The third session of two allowed takes no process record."""
        srv = self.new_server()
        srv.start("-N", "2", "-c", "superuser_reserved_connections=1")
        sessions = [srv.unix().login("u", "template1") for _ in range(2)]
        conn = srv.unix()
        msg = conn.startup("u", "template1")
        self.assertEqual((msg.type, msg.body), ("R", zqwire.int32(0)))
        self.assertError(conn.read_message().fields(), "53300",
                         "sorry, too many clients already", "FATAL")
        for s in sessions:
            s.conn.send(zqwire.terminate_message())


class Cancel(HubTest):
    def test_cancel_request(self):
        """A cancel request with a wrong key or process id changes nothing;
        one that reaches an idle session is forgotten."""
        srv = self.new_server()
        srv.start()
        session = srv.unix().login("u", "template1")
        for pid, key in ((session.pid, session.key ^ 1), (1, session.key),
                         (session.pid, session.key)):
            conn = srv.unix()
            conn.send(zqwire.cancel_packet(pid, key))
            self.assertTrue(conn.expect_eof())
        self.assertFalse(session.conn.has_data(0.5))
        tags, rows = session.query("SHOW work_mem")
        self.assertEqual(tags, ["SHOW"])


if __name__ == "__main__":
    main()
