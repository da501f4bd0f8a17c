/*
 * A scripted stand-in for the server, for testing the client library's
 * protocol handling byte by byte.
 *
 * A test builds a script (accept a connection, expect these exact bytes,
 * send those, start TLS, expect the client to hang up, ...), starts it and
 * drives the client; the script runs in a forked child that listens on a
 * Unix-domain socket in a fresh temporary directory or on a free TCP port
 * of 127.0.0.1, so concurrent test runs never meet.  finish() waits for
 * the child and returns "" when every step went as scripted, else what
 * differed (with both byte sequences escaped).  A child that waits longer
 * than a few seconds on any step gives up and reports it.
 *
 * The `wire` helpers build protocol 3.0 messages for scripts.
 */
#ifndef ZQ_TESTS_FAKE_SERVER_H
#define ZQ_TESTS_FAKE_SERVER_H

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace wire
{

std::string i32(int32_t v);
std::string i16(int16_t v);
/* The text and its terminating NUL. */
std::string str(const std::string &s);
/* A typed message: type byte, length word, body. */
std::string msg(char type, const std::string &body);
/* A protocol 3.0 startup packet with these name/value pairs. */
std::string startup(const std::vector<std::pair<std::string, std::string>> &params);
std::string sslRequest();
std::string cancelRequest(int32_t pid, int32_t key);

std::string authRequest(int32_t code, const std::string &extra = "");
std::string authOk();
std::string parameterStatus(const std::string &name, const std::string &value);
std::string backendKey(int32_t pid, int32_t key);
std::string ready(char status);
struct Column {
    std::string name;
    int32_t typid;
};
std::string rowDescription(const std::vector<Column> &columns);
std::string dataRow(const std::vector<std::optional<std::string>> &values);
std::string commandComplete(const std::string &tag);
/* ErrorResponse / NoticeResponse with fields in the given order. */
std::string error(const std::vector<std::pair<char, std::string>> &fields);
std::string notice(const std::vector<std::pair<char, std::string>> &fields);
std::string notification(int32_t pid, const std::string &name, const std::string &extra);
std::string copyOutResponse(int16_t ncols);
std::string copyInResponse(int16_t ncols);
std::string copyData(const std::string &data);
std::string copyDone();
std::string query(const std::string &sql);
std::string terminate();

/* Text with control and non-ASCII bytes escaped, for messages. */
std::string escape(const std::string &bytes);

} // namespace wire

class FakeServer
{
  public:
    enum Transport { UNIX_SOCKET, TCP };

    explicit FakeServer(Transport transport = UNIX_SOCKET);
    ~FakeServer();
    FakeServer(const FakeServer &) = delete;
    FakeServer &operator=(const FakeServer &) = delete;

    /* What the client connects to: the socket directory or "127.0.0.1". */
    const std::string &host() const { return host_; }
    const std::string &port() const { return port_; }

    /* Script steps, run in order on the current connection. */
    FakeServer &accept();                         /* the next connection becomes current */
    FakeServer &expect(const std::string &bytes); /* exactly these bytes arrive */
    FakeServer &send(const std::string &bytes);
    FakeServer &expectEof(); /* the client closes without sending more */
    FakeServer &close();     /* the server closes the current connection */
    /* TLS handshake as server; with a CA file the client must present a
     * certificate it signed. */
    FakeServer &startTls(const std::string &certFile, const std::string &keyFile,
                         const std::string &caFile = "");
    FakeServer &waitRelease();       /* wait for release() from the test */
    FakeServer &use(int connection); /* switch to an earlier connection (from 0) */

    /* The usual startup: accept, the startup packet for user and database,
     * trust authentication, server_version 8.1.3, client_encoding
     * SQL_ASCII, backend key (4242, 777) and ReadyForQuery idle. */
    FakeServer &handshake(const std::string &user, const std::string &database);

    void start();
    void release();
    /* Waits for the script to end; "" when it ran as written. */
    std::string finish();

  private:
    struct Step {
        enum Kind { ACCEPT, EXPECT, SEND, EXPECT_EOF, CLOSE, START_TLS, WAIT_RELEASE, USE } kind;
        std::string data;
        std::string key;
        std::string ca;
        int index = 0;
    };
    std::vector<Step> steps_;
    std::string dir_;
    std::string host_;
    std::string port_;
    int listenFd_ = -1;
    int reportFd_ = -1;
    int releaseFd_ = -1;
    pid_t child_ = -1;

    [[noreturn]] void runScript(int reportFd, int releaseFd);
};

#endif
