/*
 * Connecting with the client library, checked byte by byte against the
 * scripted fake server: the startup packet and its defaults, every
 * authentication request kind, where passwords come from, errors and
 * notices during startup, reset, and SSL negotiation.
 */
#include <crypt.h>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <pwd.h>
#include <unistd.h>

#include "clients/libwz/libwz.h"
#include "tests/clients/client_test_support.h"
#include "tests/support/fake_server.h"

namespace
{

// The smallest startup packet the tests expect: user first, then database, with no options or
// encoding. The order matters because the comparison is by bytes.
std::string startupFor(const std::string &user, const std::string &db)
{
    return wire::startup({{"user", user}, {"database", db}});
}

// Everything the server sends from accepted authentication to the idle state, as one block. The
// first test checks these values through the accessors, so changing the version, the encoding or
// the process number here means changing the expectations there.
std::string readyReplies()
{
    return wire::authOk() + wire::parameterStatus("server_version", "8.1.3") +
           wire::parameterStatus("client_encoding", "UTF8") +
           wire::parameterStatus("is_superuser", "on") + wire::backendKey(4242, 777) +
           wire::ready('I');
}

/* "md5" + hex md5(hex md5(password user) salt), computed with OpenSSL. */
std::string md5Hex(const std::string &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
    char hex[2 * EVP_MAX_MD_SIZE + 1];
    // Each digest byte becomes two digits plus a terminator that the next round overwrites; the
    // extra byte in hex holds the last one. MD5 gives 16 bytes and so 32 characters.
    for (unsigned i = 0; i < len; i++)
        snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex, 2 * len);
}

std::string md5Response(const std::string &password, const std::string &user,
                        const std::string &salt)
{
    // The inner hash is used as hex text, not as raw bytes, and the salt is appended to that text
    // unchanged. The user name is part of the inner hash, so the same password gives different
    // answers for different users.
    return "md5" + md5Hex(md5Hex(password + user) + salt);
}

// Cleartext, md5 and crypt answers all travel in this same 'p' message; just the text differs.
std::string passwordMessage(const std::string &text)
{
    return wire::msg('p', wire::str(text));
}

class ConnectTest : public ClientTest
{
};

TEST_F(ConnectTest, StartupPacketCarriesArgumentsAndSessionEnds)
{
    FakeServer fake;
    // The script has to be complete and started before the client connects, because WZsetdbLogin
    // returns only when the startup exchange has succeeded or failed.
    fake.accept()
        .expect(wire::startup({{"user", "alice"}, {"database", "shop"}, {"options", "-c x=1"}}))
        .send(readyReplies())
        .expect(wire::terminate())
        .expectEof()
        .start();
    // The tty argument leaves no trace in the expected packet, while the options string is passed
    // on as it is.
    WZconn *conn = WZsetdbLogin(fake.host().c_str(), fake.port().c_str(), "-c x=1", "tty-ignored",
                                "shop", "alice", nullptr);
    ASSERT_EQ(WZstatus(conn), CONNECTION_OK) << WZerrorMessage(conn);
    EXPECT_STREQ(WZerrorMessage(conn), "");
    EXPECT_STREQ(WZparameterStatus(conn, "server_version"), "8.1.3");
    EXPECT_STREQ(WZparameterStatus(conn, "is_superuser"), "on");
    // A setting the server never reported gives null, not an empty string.
    EXPECT_EQ(WZparameterStatus(conn, "no_such_setting"), nullptr);
    // The version string is folded into one number: "8.1.3" becomes 8 * 10000 + 1 * 100 + 3 =
    // 80103.
    EXPECT_EQ(WZserverVersion(conn), 80103);
    // The process number is the first argument of backendKey in readyReplies.
    EXPECT_EQ(WZbackendPID(conn), 4242);
    // Derived from the client_encoding value the server reported during startup.
    EXPECT_EQ(WZclientEncoding(conn), 6); /* UTF8 */
    EXPECT_EQ(WZtransactionStatus(conn), WZTRANS_IDLE);
    EXPECT_STREQ(WZhost(conn), fake.host().c_str());
    EXPECT_STREQ(WZport(conn), fake.port().c_str());
    EXPECT_STREQ(WZdb(conn), "shop");
    EXPECT_STREQ(WZuser(conn), "alice");
    EXPECT_EQ(WZgetssl(conn), nullptr);
    EXPECT_GE(WZsocket(conn), 0);
    // Must come before fake.finish(), since the script still waits for the terminate message and
    // the end of the stream. An empty string from fake.finish() means that the script was
    // followed.
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

TEST_F(ConnectTest, DefaultsComeFromTheEnvironment)
{
    FakeServer fake;
    fake.accept()
        .expect(wire::startup(
            {{"user", "envuser"}, {"database", "envdb"}, {"client_encoding", "LATIN1"}}))
        .send(readyReplies())
        .start();
    // The fake has to exist first, because its host and port are the values to put into the
    // environment.
    setenv("ZQHOST", fake.host().c_str(), 1);
    setenv("ZQPORT", fake.port().c_str(), 1);
    setenv("ZQUSER", "envuser", 1);
    setenv("ZQDATABASE", "envdb", 1);
    setenv("ZQCLIENTENCODING", "LATIN1", 1);
    // The empty port string counts as not given, just like the null arguments, so ZQPORT applies.
    WZconn *conn = WZsetdbLogin(nullptr, "", nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(WZstatus(conn), CONNECTION_OK) << WZerrorMessage(conn);
    // The number for LATIN1, taken from ZQCLIENTENCODING; the same variable adds the
    // client_encoding pair to the startup packet.
    EXPECT_EQ(WZenv2encoding(), 8);
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

TEST_F(ConnectTest, UserDefaultsToTheOsUserAndDatabaseToTheUser)
{
    struct passwd *pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    // Copied at once, because getpwuid returns static storage that a later lookup may overwrite.
    std::string osUser = pw->pw_name;
    FakeServer fake;
    // The database falls back to the user name after that name has itself been defaulted, so the
    // same string is expected twice.
    fake.accept().expect(startupFor(osUser, osUser)).send(readyReplies()).start();
    WZconn *conn = WZsetdbLogin(fake.host().c_str(), fake.port().c_str(), nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    EXPECT_EQ(WZstatus(conn), CONNECTION_OK) << WZerrorMessage(conn);
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

/* Each password-based request and the answer it must get. */
TEST_F(ConnectTest, AuthenticationRequestKinds)
{
    // The answer depends on the request code: 3 sends the password as it is, 5 the salted md5 text
    // with a four-byte salt, and 4 the crypt result with a two-character salt. The salt with high
    // bytes checks that values above 127 enter the hash as plain bytes, also where char is signed.
    struct Case {
        const char *name;
        std::string request;
        std::string answer;
    } cases[] = {
        {"cleartext", wire::authRequest(3), passwordMessage("s3cret")},
        {"md5", wire::authRequest(5, std::string("\x01\x02\x03\x04", 4)),
         passwordMessage(md5Response("s3cret", "bob", std::string("\x01\x02\x03\x04", 4)))},
        {"md5 salt with high bytes", wire::authRequest(5, "\xff\x80\x7f\x10"),
         passwordMessage(md5Response("s3cret", "bob", "\xff\x80\x7f\x10"))},
        {"crypt", wire::authRequest(4, "ab"), passwordMessage(crypt("s3cret", "ab"))},
    };
    for (const auto &c : cases) {
        FakeServer fake;
        fake.accept()
            .expect(startupFor("bob", "db"))
            .send(c.request)
            .expect(c.answer)
            .send(readyReplies())
            .start();
        WZconn *conn = WZsetdbLogin(fake.host().c_str(), fake.port().c_str(), nullptr, nullptr,
                                    "db", "bob", "s3cret");
        EXPECT_EQ(WZstatus(conn), CONNECTION_OK) << c.name << ": " << WZerrorMessage(conn);
        // The connection keeps the password as it was given, even when a hash of it went over the
        // wire.
        EXPECT_STREQ(WZpass(conn), "s3cret");
        WZfinish(conn);
        EXPECT_EQ(fake.finish(), "") << c.name;
    }
}

TEST_F(ConnectTest, RequestsThatCannotBeAnswered)
{
    struct Case {
        std::string request;
        // Null and the empty string both count as no password, and both end in the same message.
        const char *password;
        const char *message;
    } cases[] = {
        {wire::authRequest(2), "pw",
         "Kerberos 5 authentication was requested by the server, but this client does not "
         "support it\n"},
        {wire::authRequest(7), "pw", "authentication method 7 not supported\n"},
        /* No password anywhere: exactly the text callers compare with. */
        {wire::authRequest(5, "salt"), "", "fe_sendauth: no password supplied\n"},
        {wire::authRequest(3), nullptr, "fe_sendauth: no password supplied\n"},
    };
    for (const auto &c : cases) {
        FakeServer fake;
        // After the request the client must close without sending anything more; a password
        // message here would break the script.
        fake.accept().expect(startupFor("bob", "db")).send(c.request).expectEof().start();
        WZconn *conn = WZsetdbLogin(fake.host().c_str(), fake.port().c_str(), nullptr, nullptr,
                                    "db", "bob", c.password);
        EXPECT_EQ(WZstatus(conn), CONNECTION_BAD);
        EXPECT_STREQ(WZerrorMessage(conn), c.message);
        // Without a working connection the transaction state is unknown, not idle.
        EXPECT_EQ(WZtransactionStatus(conn), WZTRANS_UNKNOWN);
        WZfinish(conn);
        EXPECT_EQ(fake.finish(), "");
    }
}

TEST_F(ConnectTest, WrongPasswordReportsTheServersError)
{
    FakeServer fake;
    fake.accept()
        .expect(startupFor("bob", "db"))
        .send(wire::authRequest(3))
        .expect(passwordMessage("wrong"))
        .send(wire::error({{'S', "FATAL"},
                           {'C', "28000"},
                           {'M', "password authentication failed for user \"bob\""}}))
        .close()
        .start();
    WZconn *conn = WZsetdbLogin(fake.host().c_str(), fake.port().c_str(), nullptr, nullptr, "db",
                                "bob", "wrong");
    EXPECT_EQ(WZstatus(conn), CONNECTION_BAD);
    // Built from the severity, a colon, two spaces, the message field and a newline. The code
    // 28000 is not part of the text.
    EXPECT_STREQ(WZerrorMessage(conn), "FATAL:  password authentication failed for user \"bob\"\n");
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

/* Where the password comes from: argument, ZQPASSWORD, ~/.zqpass. */
TEST_F(ConnectTest, PasswordSources)
{
    // A passfile line holds host:port:database:user:password, and the first line that matches
    // wins. With user bob and database db, "first matching line" skips otherhost, then carl, takes
    // "yes" and never gets to "later". A backslash makes the next character literal in each field,
    // so "d\b" matches db and "a\:b\\c" yields the password "a:b\c". A line with too few fields is
    // passed over.
    struct Case {
        const char *name;
        const char *argument;
        const char *environment;
        const char *passfile; /* contents, or null for none */
        // With 0600 the file is used. One read bit for group or others, as in 0640, is enough to
        // have it ignored with a warning.
        int mode;
        const char *expected; /* null: no password found */
    } cases[] = {
        {"argument wins", "fromarg", "fromenv", "*:*:*:*:fromfile\n", 0600, "fromarg"},
        {"environment before file", nullptr, "fromenv", "*:*:*:*:fromfile\n", 0600, "fromenv"},
        {"file with wildcards", nullptr, nullptr, "*:*:*:*:fromfile\n", 0600, "fromfile"},
        {"first matching line", nullptr, nullptr,
         "otherhost:*:*:*:no\n*:*:db:carl:no\n*:*:db:bob:yes\n*:*:*:*:later\n", 0600, "yes"},
        {"escaped colon and backslash", nullptr, nullptr, "*:*:*:*:a\\:b\\\\c\n", 0600, "a:b\\c"},
        {"escaped field", nullptr, nullptr, "*:*:d\\b:*:yes\n*:*:db:*:no\n", 0600, "yes"},
        {"short line ignored", nullptr, nullptr, "*:*:*\n*:*:*:*:ok\n", 0600, "ok"},
        {"group-readable file ignored", nullptr, nullptr, "*:*:*:*:fromfile\n", 0640, nullptr},
        {"world-readable file ignored", nullptr, nullptr, "*:*:*:*:fromfile\n", 0644, nullptr},
    };
    for (const auto &c : cases) {
        // The variable and the file outlive a loop turn, so both are removed before the case sets
        // its own; otherwise "fromenv" would still win in the file cases.
        unsetenv("ZQPASSWORD");
        if (c.environment != nullptr)
            setenv("ZQPASSWORD", c.environment, 1);
        unlink((home + "/.zqpass").c_str());
        if (c.passfile != nullptr)
            writeHomeFile(".zqpass", c.passfile, c.mode);
        FakeServer fake;
        // The common start of the script; the branch below adds the ending, and start() may run
        // only after that.
        fake.accept().expect(startupFor("bob", "db")).send(wire::authRequest(3));
        if (c.expected != nullptr)
            fake.expect(passwordMessage(c.expected)).send(readyReplies());
        else
            fake.expectEof();
        fake.start();
        // Captured around the connect call alone, since the passfile warning goes to stderr and
        // not into the connection's error message.
        testing::internal::CaptureStderr();
        WZconn *conn = WZsetdbLogin(fake.host().c_str(), fake.port().c_str(), nullptr, nullptr,
                                    "db", "bob", c.argument);
        std::string warnings = testing::internal::GetCapturedStderr();
        if (c.expected != nullptr) {
            EXPECT_EQ(WZstatus(conn), CONNECTION_OK) << c.name << ": " << WZerrorMessage(conn);
            EXPECT_EQ(warnings, "") << c.name;
        } else {
            EXPECT_STREQ(WZerrorMessage(conn), "fe_sendauth: no password supplied\n") << c.name;
            // This branch assumes that a null expected value means a passfile with too open a
            // mode. A new case that finds no password for another reason would not print the
            // warning and would need its own check.
            EXPECT_EQ(warnings, "WARNING: password file \"" + home +
                                    "/.zqpass\" has group or world access; permissions should "
                                    "be u=rw (0600) or less\n")
                << c.name;
        }
        WZfinish(conn);
        EXPECT_EQ(fake.finish(), "") << c.name;
    }
}

TEST_F(ConnectTest, PassfileMatchesHostAndPort)
{
    /* Over TCP the host is the name used; over a socket the directory or
     * "localhost" matches. */
    FakeServer tcp(FakeServer::TCP);
    writeHomeFile(".zqpass",
                  "localhost:" + tcp.port() + ":db:bob:socket\n127.0.0.1:1:db:bob:wrongport\n" +
                      "127.0.0.1:" + tcp.port() + ":db:bob:tcp\n",
                  0600);
    // Over TCP the client would otherwise open with an SSL request, and the script expects the
    // startup packet first.
    setenv("ZQSSLMODE", "disable", 1);
    tcp.accept()
        .expect(startupFor("bob", "db"))
        .send(wire::authRequest(3))
        .expect(passwordMessage("tcp"))
        .send(readyReplies())
        .start();
    WZconn *conn =
        WZsetdbLogin("127.0.0.1", tcp.port().c_str(), nullptr, nullptr, "db", "bob", nullptr);
    EXPECT_EQ(WZstatus(conn), CONNECTION_OK) << WZerrorMessage(conn);
    WZfinish(conn);
    EXPECT_EQ(tcp.finish(), "");

    FakeServer sock;
    // Replaces the earlier file. The host passed below is the socket directory, yet the
    // "localhost" line must match it.
    writeHomeFile(".zqpass", "localhost:" + sock.port() + ":db:bob:socket\n", 0600);
    sock.accept()
        .expect(startupFor("bob", "db"))
        .send(wire::authRequest(3))
        .expect(passwordMessage("socket"))
        .send(readyReplies())
        .start();
    conn = WZsetdbLogin(sock.host().c_str(), sock.port().c_str(), nullptr, nullptr, "db", "bob",
                        nullptr);
    EXPECT_EQ(WZstatus(conn), CONNECTION_OK) << WZerrorMessage(conn);
    WZfinish(conn);
    EXPECT_EQ(sock.finish(), "");
}

TEST_F(ConnectTest, NoticesDuringStartupReachTheDefaultProcessor)
{
    FakeServer fake;
    // This server sends no parameters and no backend key; the ready message alone completes the
    // startup.
    fake.accept()
        .expect(startupFor("bob", "db"))
        .send(wire::authOk() +
              wire::notice({{'S', "WARNING"}, {'C', "01000"}, {'M', "be careful"}}) +
              wire::ready('I'))
        .start();
    // The notice arrives inside the connect call, before the caller has a connection on which to
    // install a processor of its own, so it can only go to the default one, which writes to
    // stderr.
    testing::internal::CaptureStderr();
    WZconn *conn = WZsetdbLogin(fake.host().c_str(), fake.port().c_str(), nullptr, nullptr, "db",
                                "bob", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING:  be careful\n");
    EXPECT_EQ(WZstatus(conn), CONNECTION_OK);
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

TEST_F(ConnectTest, ConnectionFailures)
{
    /* Nobody listens in an empty directory. */
    WZconn *conn = WZsetdbLogin(home.c_str(), "5999", nullptr, nullptr, "db", "bob", nullptr);
    // The path in the message is the directory given as host plus "/.s.ZQSQL." and the port, so a
    // host that begins with a slash selects a Unix socket.
    EXPECT_EQ(WZstatus(conn), CONNECTION_BAD);
    EXPECT_EQ(std::string(WZerrorMessage(conn)),
              "could not connect to server: No such file or directory\n"
              "\tIs the server running locally and accepting\n"
              "\tconnections on Unix domain socket \"" +
                  home + "/.s.ZQSQL.5999\"?\n");
    WZfinish(conn);

    // 121 characters; with the 14 of "/.s.ZQSQL.5432" the path has 135, well over the 107 that fit
    // in a socket address beside the terminator.
    std::string longDir = "/" + std::string(120, 'd');
    // These values are rejected with a message of their own, not a failed connect: "54x" has a
    // trailing letter, and 70000 is above the highest port, 65535.
    struct Case {
        std::string host;
        const char *port;
        const char *sslmode;
        std::string message;
    } cases[] = {
        {"/tmp", "54x", nullptr, "invalid port number: \"54x\"\n"},
        {"/tmp", "70000", nullptr, "invalid port number: \"70000\"\n"},
        {"/tmp", "5432", "sometimes", "invalid sslmode value: \"sometimes\"\n"},
        {longDir, "5432", nullptr,
         "Unix-domain socket path \"" + longDir +
             "/.s.ZQSQL.5432\" is too long (maximum 107 bytes)\n"},
    };
    for (const auto &c : cases) {
        // Set or removed for every case, because "sometimes" would otherwise stay in force for the
        // long path after it.
        if (c.sslmode != nullptr)
            setenv("ZQSSLMODE", c.sslmode, 1);
        else
            unsetenv("ZQSSLMODE");
        conn = WZsetdbLogin(c.host.c_str(), c.port, nullptr, nullptr, "db", "bob", nullptr);
        EXPECT_EQ(WZstatus(conn), CONNECTION_BAD);
        EXPECT_EQ(WZerrorMessage(conn), c.message);
        // A failed connection is still an object that has to be released; conn is then free for
        // the next case.
        WZfinish(conn);
    }
}

TEST_F(ConnectTest, ResetReconnectsWithTheSameParameters)
{
    FakeServer fake;
    // Two connections in one script. The first must be ended with a terminate message and closed
    // before the second is accepted, so a reset that left the old session open would fail.
    fake.accept()
        .expect(startupFor("bob", "db"))
        .send(wire::authRequest(3))
        .expect(passwordMessage("pw"))
        .send(readyReplies())
        .expect(wire::terminate())
        .expectEof()
        .accept()
        .expect(startupFor("bob", "db"))
        .send(wire::authRequest(3))
        .expect(passwordMessage("pw"))
        .send(readyReplies())
        .start();
    WZconn *conn =
        WZsetdbLogin(fake.host().c_str(), fake.port().c_str(), nullptr, nullptr, "db", "bob", "pw");
    ASSERT_EQ(WZstatus(conn), CONNECTION_OK);
    // The same WZconn stays valid across the reset. The password request comes again, and the
    // answer has to come from what the connection kept, since WZreset takes no parameters.
    WZreset(conn);
    EXPECT_EQ(WZstatus(conn), CONNECTION_OK) << WZerrorMessage(conn);
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

class SslTest : public ClientTest
{
  protected:
    void SetUp() override
    {
        // The base class goes first, because the certificate is made with its home directory.
        ClientTest::SetUp();
        server = makeCertificate(home, "server", "fake server");
    }
    // Used as the fake's TLS identity, and in one test also as the root certificate that the
    // client checks against.
    TestCertificate server;
};

TEST_F(SslTest, ServerDecliningSsl)
{
    // The server's "N" leads to two outcomes: by default the startup packet follows unencrypted on
    // the same connection, while "require" gives up and closes.
    struct Case {
        const char *sslmode;
        bool connects;
        const char *message;
    } cases[] = {
        {nullptr, true, ""}, /* prefer */
        {"require", false, "server does not support SSL, but SSL was required\n"},
    };
    for (const auto &c : cases) {
        // Nothing unsets the variable between cases, so the null case has to stay ahead of
        // "require".
        if (c.sslmode)
            setenv("ZQSSLMODE", c.sslmode, 1);
        // TCP is needed here, since no SSL request is made over a Unix socket.
        FakeServer fake(FakeServer::TCP);
        fake.accept().expect(wire::sslRequest()).send("N");
        if (c.connects)
            fake.expect(startupFor("bob", "db")).send(readyReplies());
        else
            fake.expectEof();
        fake.start();
        WZconn *conn = WZsetdbLogin(fake.host().c_str(), fake.port().c_str(), nullptr, nullptr,
                                    "db", "bob", nullptr);
        EXPECT_EQ(WZstatus(conn), c.connects ? CONNECTION_OK : CONNECTION_BAD);
        EXPECT_STREQ(WZerrorMessage(conn), c.message);
        EXPECT_EQ(WZgetssl(conn), nullptr);
        WZfinish(conn);
        EXPECT_EQ(fake.finish(), "");
    }
}

TEST_F(SslTest, NoRequestWhenDisabledOrOnUnixSockets)
{
    setenv("ZQSSLMODE", "disable", 1);
    FakeServer tcp(FakeServer::TCP);
    // The script has no SSL request, so one sent despite "disable" would fail the comparison of
    // the first packet.
    tcp.accept().expect(startupFor("bob", "db")).send(readyReplies()).start();
    WZconn *conn =
        WZsetdbLogin("127.0.0.1", tcp.port().c_str(), nullptr, nullptr, "db", "bob", nullptr);
    EXPECT_EQ(WZstatus(conn), CONNECTION_OK) << WZerrorMessage(conn);
    WZfinish(conn);
    EXPECT_EQ(tcp.finish(), "");

    // Even "require" does not apply to a Unix socket: the session starts in plain form and
    // WZgetssl stays null.
    setenv("ZQSSLMODE", "require", 1);
    FakeServer sock;
    sock.accept().expect(startupFor("bob", "db")).send(readyReplies()).start();
    conn = WZsetdbLogin(sock.host().c_str(), sock.port().c_str(), nullptr, nullptr, "db", "bob",
                        nullptr);
    EXPECT_EQ(WZstatus(conn), CONNECTION_OK) << WZerrorMessage(conn);
    EXPECT_EQ(WZgetssl(conn), nullptr);
    WZfinish(conn);
    EXPECT_EQ(sock.finish(), "");
}

TEST_F(SslTest, EncryptedSessionWithVerifiedServer)
{
    setenv("ZQSSLMODE", "require", 1);
    /* root.crt is the server's own self-signed certificate. */
    writeHomeFile(".zequantodb/root.crt", readFile(server.certFile), 0644);
    FakeServer fake(FakeServer::TCP);
    // The request and the one-byte "S" are exchanged in plain form; from startTls on everything is
    // encrypted, including the startup packet and the password.
    fake.accept()
        .expect(wire::sslRequest())
        .send("S")
        .startTls(server.certFile, server.keyFile)
        .expect(startupFor("bob", "db"))
        .send(wire::authRequest(3))
        .expect(passwordMessage("pw"))
        .send(readyReplies())
        .expect(wire::query("SELECT 1"))
        .send(wire::rowDescription({{"?column?", 23}}) + wire::dataRow({"1"}) +
              wire::commandComplete("SELECT") + wire::ready('I'))
        .expect(wire::terminate())
        .start();
    WZconn *conn =
        WZsetdbLogin("127.0.0.1", fake.port().c_str(), nullptr, nullptr, "db", "bob", "pw");
    ASSERT_EQ(WZstatus(conn), CONNECTION_OK) << WZerrorMessage(conn);
    // The handle belongs to the connection: it is not freed here and must not be used after
    // WZfinish.
    SSL *ssl = WZgetssl(conn);
    ASSERT_NE(ssl, nullptr);
    EXPECT_GE(SSL_version(ssl), TLS1_2_VERSION);
    EXPECT_NE(SSL_get_current_cipher(ssl), nullptr);
    // A full query shows that ordinary traffic also passes through the encrypted stream after the
    // handshake.
    WZresult *res = WZexec(conn, "SELECT 1");
    EXPECT_EQ(WZresultStatus(res), WZRES_TUPLES_OK);
    EXPECT_STREQ(WZgetvalue(res, 0, 0), "1");
    WZclear(res);
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

TEST_F(SslTest, UntrustedServerCertificateIsRefused)
{
    TestCertificate other = makeCertificate(home, "other", "someone else");
    // The trusted root is a different self-signed certificate, so the one the server presents
    // cannot be verified against it.
    writeHomeFile(".zequantodb/root.crt", readFile(other.certFile), 0644);
    FakeServer fake(FakeServer::TCP);
    fake.accept()
        .expect(wire::sslRequest())
        .send("S")
        .startTls(server.certFile, server.keyFile)
        .start();
    WZconn *conn =
        WZsetdbLogin("127.0.0.1", fake.port().c_str(), nullptr, nullptr, "db", "bob", nullptr);
    // ZQSSLMODE is not set in this test, yet the failed check ends the attempt; the client does
    // not go on without encryption.
    EXPECT_EQ(WZstatus(conn), CONNECTION_BAD);
    // rfind with position 0 tests for a prefix, which leaves the rest of the message open.
    EXPECT_EQ(std::string(WZerrorMessage(conn)).rfind("SSL error: certificate verify failed", 0),
              0u)
        << WZerrorMessage(conn);
    WZfinish(conn);
    fake.finish(); /* the fake's side of the handshake is not scripted */
}

TEST_F(SslTest, ClientCertificateIsPresented)
{
    TestCertificate client = makeCertificate(home, "client", "bob");
    // The certificate and its key are read from these fixed names under the home directory; the
    // key must have mode 0600, as the next test shows.
    writeHomeFile(".zequantodb/zequantodb.crt", readFile(client.certFile), 0644);
    writeHomeFile(".zequantodb/zequantodb.key", readFile(client.keyFile), 0600);
    FakeServer fake(FakeServer::TCP);
    /* The fake requires a client certificate signed by the client's own
     * self-signed certificate. */
    fake.accept()
        .expect(wire::sslRequest())
        .send("S")
        .startTls(server.certFile, server.keyFile, client.certFile)
        .expect(startupFor("bob", "db"))
        .send(readyReplies())
        .start();
    // No root.crt is written in this test, and the connection is still expected to succeed.
    WZconn *conn =
        WZsetdbLogin("127.0.0.1", fake.port().c_str(), nullptr, nullptr, "db", "bob", nullptr);
    EXPECT_EQ(WZstatus(conn), CONNECTION_OK) << WZerrorMessage(conn);
    EXPECT_NE(WZgetssl(conn), nullptr);
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

TEST_F(SslTest, ClientKeyReadableByOthersIsRefused)
{
    TestCertificate client = makeCertificate(home, "client", "bob");
    writeHomeFile(".zequantodb/zequantodb.crt", readFile(client.certFile), 0644);
    // Keeps the full path that writeHomeFile returns, because the error message has to name it.
    // The mode differs from the working case by the group read bit alone.
    std::string key = writeHomeFile(".zequantodb/zequantodb.key", readFile(client.keyFile), 0640);
    FakeServer fake(FakeServer::TCP);
    // The server agrees to SSL but must then see the connection close with no further bytes, so
    // the key file has to be checked before the handshake begins.
    fake.accept().expect(wire::sslRequest()).send("S").expectEof().start();
    WZconn *conn =
        WZsetdbLogin("127.0.0.1", fake.port().c_str(), nullptr, nullptr, "db", "bob", nullptr);
    EXPECT_EQ(WZstatus(conn), CONNECTION_BAD);
    EXPECT_EQ(std::string(WZerrorMessage(conn)),
              "private key file \"" + key +
                  "\" has group or world access; permissions should be u=rw (0600) or less\n");
    WZfinish(conn);
    EXPECT_EQ(fake.finish(), "");
}

} // namespace
