"""SSL connections: the key file's permissions, the protocol versions and
cipher suites the server takes, the SSL request on each kind of socket,
client certificates, and the access file's SSL rules."""
import os
import shutil
import ssl
import subprocess

from hubtest import HubTest, main, zqwire

SSL_HBA = ("local all all trust\n"
           "hostssl sslonly all 127.0.0.1/32 trust\n"
           "hostnossl all all 127.0.0.1/32 trust\n"
           "hostssl all all 127.0.0.1/32 trust\n")


class SslServer(HubTest):
    def ssl_server(self, hba=SSL_HBA):
        srv = self.new_server(hba=hba)
        srv.make_ssl_files()
        srv.start("-l")
        return srv

    def test_unsafe_key_permissions_stop_the_start(self):
        srv = self.new_server()
        srv.make_ssl_files(key_mode=0o640)
        rc, out = srv.run_to_exit("-l")
        self.assertEqual(rc, 1, out)
        self.assertIn('FATAL:  unsafe permissions on private key file "server.key"', out)
        self.assertIn('DETAIL:  File must be owned by the database user and must have no '
                      'permissions for "group" or "other".', out)

    def test_diffie_hellman_parameter_files(self):
        """Files of 2048 bits or more are taken; smaller ones are refused
        with a LOG line.  Ephemeral Diffie-Hellman works either way."""
        srv = self.new_server(hba=SSL_HBA)
        srv.make_ssl_files()
        for name, opt in (("dh512.pem", "dh_paramgen_prime_len:512"),
                          ("dh2048.pem", "group:ffdhe2048")):
            subprocess.run(["openssl", "genpkey", "-genparam", "-algorithm", "DH",
                            "-pkeyopt", opt, "-out", srv.path(name)],
                           check=True, capture_output=True)
            os.chown(srv.path(name), srv.uid, srv.gid)
        srv.start("-l")
        self.assertIn("LOG:  DH errors (dh512.pem): 2048 bits expected, 512 bits found",
                      srv.log())
        self.assertNotIn("dh2048.pem", srv.log())
        conn = srv.tcp()
        conn.start_tls(zqwire.ssl_client_context(maximum=ssl.TLSVersion.TLSv1_2,
                                                 ciphers="DHE-RSA-AES128-GCM-SHA256"))
        self.assertEqual(conn.sock.cipher()[0], "DHE-RSA-AES128-GCM-SHA256")
        conn.login("u", "template1")

    def test_protocol_versions(self):
        srv = self.ssl_server()
        for version in (ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_3):
            with self.subTest(version=version):
                conn = srv.tcp()
                ctx = zqwire.ssl_client_context(minimum=version, maximum=version)
                self.assertEqual(conn.start_tls(ctx), b"S")
                self.assertEqual(conn.sock.version(), version.name.replace("_", "."))
                conn.login("u", "template1")

    def test_refused_handshakes(self):
        """TLS 1.1 and anonymous suites are refused by the server (the
        client is made to offer them)."""
        srv = self.ssl_server()
        cases = [
            ("TLS 1.1", zqwire.ssl_client_context(minimum=ssl.TLSVersion.TLSv1,
                                                  maximum=ssl.TLSVersion.TLSv1_1,
                                                  ciphers="DEFAULT:@SECLEVEL=0")),
            ("anonymous", zqwire.ssl_client_context(maximum=ssl.TLSVersion.TLSv1_2,
                                                    ciphers="aNULL:@SECLEVEL=0")),
        ]
        for name, ctx in cases:
            with self.subTest(name):
                mark = len(srv.log())
                conn = srv.tcp()
                with self.assertRaises(ssl.SSLError):
                    conn.start_tls(ctx)
                srv.wait_log(r"LOG:  could not accept SSL connection: ", mark)
        # The server goes on.
        conn = srv.tcp()
        conn.start_tls(zqwire.ssl_client_context())
        conn.login("u", "template1")

    def test_ssl_request_answers(self):
        srv = self.ssl_server()
        # A Unix-domain socket gets 'N'; the startup packet follows in clear.
        conn = srv.unix()
        self.assertEqual(conn.start_tls(zqwire.ssl_client_context()), b"N")
        conn.login("u", "template1")
        # A client that hangs up in the handshake is logged.
        mark = len(srv.log())
        conn = srv.tcp()
        conn.send(zqwire.ssl_request_packet())
        self.assertEqual(conn.read_byte(), b"S")
        conn.close()
        srv.wait_log(r"LOG:  could not accept SSL connection: EOF detected", mark)

    def test_access_rules_by_ssl(self):
        srv = self.ssl_server()
        # Each is admitted by a different rule (hostnossl comes first for a
        # plain connection).
        cases = [("sslonly", True), ("sslonly", False), ("other", False), ("other", True)]
        for database, use_ssl in cases:
            with self.subTest(database=database, ssl=use_ssl):
                conn = srv.tcp()
                if use_ssl:
                    conn.start_tls(zqwire.ssl_client_context())
                self.assertAdmitted(conn.startup("u", database), None)

        srv2 = self.ssl_server(hba="hostssl all all 127.0.0.1/32 trust\n")
        msg = srv2.tcp().startup("u", "d")
        self.assertError(msg.fields(), "28000",
                         'no zq_hba.conf entry for host "127.0.0.1", user "u", database "d", '
                         'SSL off', "FATAL")
        conn = srv2.tcp()
        conn.start_tls(zqwire.ssl_client_context())
        conn.login("u", "template1")

    def test_root_certificate_requires_client_certificates(self):
        srv = self.new_server()
        srv.make_ssl_files()
        shutil.copy(srv.path("server.crt"), srv.path("root.crt"))
        os.chown(srv.path("root.crt"), srv.uid, srv.gid)
        srv.start("-l")
        mark = len(srv.log())
        conn = srv.tcp()
        # TLS 1.3 clients learn of the refusal at their first read.
        with self.assertRaises((ssl.SSLError, zqwire.WireError, ConnectionResetError)):
            conn.start_tls(zqwire.ssl_client_context())
            conn.login("u", "template1")
        srv.wait_log(r"LOG:  could not accept SSL connection: ", mark)


if __name__ == "__main__":
    main()
