/*
 * The scripted fake server (see fake_server.h).  The listening socket is
 * made in the test process, so a client may connect before the child is
 * scheduled; the child inherits it, runs the steps with a time limit on
 * every wait, reports the first difference through a pipe and exits.
 */
#include "tests/support/fake_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace wire
{

// Most significant byte first whatever the host's byte order, so 8 becomes 00 00 00 08.
std::string i32(int32_t v)
{
    // Shifting the unsigned form keeps a negative value's two's complement bits: -1, the length
    // dataRow writes for a NULL, becomes ff ff ff ff.
    uint32_t u = (uint32_t)v;
    char b[4] = {(char)(u >> 24), (char)(u >> 16), (char)(u >> 8), (char)u};
    return std::string(b, 4);
}

std::string i16(int16_t v)
{
    uint16_t u = (uint16_t)v;
    char b[2] = {(char)(u >> 8), (char)u};
    return std::string(b, 2);
}

std::string str(const std::string &s)
{
    return s + std::string(1, '\0');
}

// The length word counts itself but not the type byte: ready('I') has a body of 1, so its length
// is 5 and it takes 6 bytes on the wire.
std::string msg(char type, const std::string &body)
{
    return std::string(1, type) + i32((int32_t)body.size() + 4) + body;
}

// Has no type byte, unlike the output of msg. The pairs are written in the order given, which
// matters because expect() compares exact bytes.
std::string startup(const std::vector<std::pair<std::string, std::string>> &params)
{
    // The major version is in the high 16 bits and the minor version, 0, in the low ones: 196608.
    std::string body = i32(3 << 16);
    for (const auto &p : params)
        body += str(p.first) + str(p.second);
    // A zero byte where the next name would start ends the list.
    body += std::string(1, '\0');
    return i32((int32_t)body.size() + 4) + body;
}

// A length of 8 covers the two words. The code, 80877103, stands where startup() has its version,
// which is how a server tells the two packets apart.
std::string sslRequest()
{
    return i32(8) + i32((1234 << 16) | 5679);
}

// Four words, 16 bytes, again with no type byte. For a session opened by this script, pid and key
// are the values given to backendKey.
std::string cancelRequest(int32_t pid, int32_t key)
{
    return i32(16) + i32((1234 << 16) | 5678) + i32(pid) + i32(key);
}

// The extra bytes follow the code unchanged, so the caller encodes whatever that code requires;
// authOk is code 0 with none.
std::string authRequest(int32_t code, const std::string &extra)
{
    return msg('R', i32(code) + extra);
}

std::string authOk()
{
    return authRequest(0);
}

std::string parameterStatus(const std::string &name, const std::string &value)
{
    return msg('S', str(name) + str(value));
}

std::string backendKey(int32_t pid, int32_t key)
{
    return msg('K', i32(pid) + i32(key));
}

std::string ready(char status)
{
    return msg('Z', std::string(1, status));
}

// Only name and type vary. The rest is fixed: no source table or column (0, 0), variable size
// (-1), no type modifier (-1) and text format (0). One column named "a" makes a body of 2 + 2 + 18
// = 22 bytes and a length word of 26.
std::string rowDescription(const std::vector<Column> &columns)
{
    std::string body = i16((int16_t)columns.size());
    for (const auto &c : columns)
        body += str(c.name) + i32(0) + i16(0) + i32(c.typid) + i16(-1) + i32(-1) + i16(0);
    return msg('T', body);
}

// A NULL is length -1 with no bytes after it, while an empty string is length 0. The values "ab"
// and NULL give 00 02, then 00 00 00 02 and "ab", then ff ff ff ff.
std::string dataRow(const std::vector<std::optional<std::string>> &values)
{
    std::string body = i16((int16_t)values.size());
    for (const auto &v : values)
        body += v ? i32((int32_t)v->size()) + *v : i32(-1);
    return msg('D', body);
}

std::string commandComplete(const std::string &tag)
{
    return msg('C', str(tag));
}

// Each field is its code byte and a NUL-terminated text; a lone zero byte ends the list, so even
// an empty list has a body of one byte.
static std::string fields(const std::vector<std::pair<char, std::string>> &f)
{
    std::string body;
    for (const auto &p : f)
        body += std::string(1, p.first) + str(p.second);
    return body + std::string(1, '\0');
}

std::string error(const std::vector<std::pair<char, std::string>> &f)
{
    return msg('E', fields(f));
}

std::string notice(const std::vector<std::pair<char, std::string>> &f)
{
    return msg('N', fields(f));
}

std::string notification(int32_t pid, const std::string &name, const std::string &extra)
{
    return msg('A', i32(pid) + str(name) + str(extra));
}

// The leading zero byte declares text format overall, and each column repeats it as a 16-bit zero.
// Two columns give a body of 1 + 2 + 4 = 7 bytes.
static std::string copyResponse(char type, int16_t ncols)
{
    std::string body(1, '\0');
    body += i16(ncols);
    for (int i = 0; i < ncols; i++)
        body += i16(0);
    return msg(type, body);
}

std::string copyOutResponse(int16_t ncols)
{
    return copyResponse('H', ncols);
}

std::string copyInResponse(int16_t ncols)
{
    return copyResponse('G', ncols);
}

std::string copyData(const std::string &data)
{
    return msg('d', data);
}

std::string copyDone()
{
    return msg('c', "");
}

std::string query(const std::string &sql)
{
    return msg('Q', str(sql));
}

std::string terminate()
{
    return msg('X', "");
}

std::string escape(const std::string &bytes)
{
    std::string out;
    char tmp[8];
    // Taken as unsigned so that a byte such as 0xff prints as \xff and is not sign-extended to a
    // longer number.
    for (unsigned char c : bytes) {
        // A doubled backslash keeps a literal "\x0a" in the data distinct from an escaped newline.
        if (c == '\\')
            out += "\\\\";
        else if (c >= 32 && c < 127)
            out += (char)c;
        else {
            snprintf(tmp, sizeof tmp, "\\x%02x", c);
            out += tmp;
        }
    }
    return out;
}

} // namespace wire

namespace
{

/* Longest wait of the child for any one step. */
constexpr int STEP_TIMEOUT_MS = 10000;

// Plain handles without a destructor, so the vector in runScript can copy them as it grows;
// closeConnection releases them. A non-null ssl switches reading and writing to TLS.
struct Connection {
    int fd = -1;
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
};

/* Waits until fd is readable; false on timeout. */
bool waitReadable(const Connection &c)
{
    // Bytes already decrypted sit inside the library, where poll cannot see them. Without this
    // test, reading the rest of a TLS record in a second step could time out.
    if (c.ssl != nullptr && SSL_pending(c.ssl) > 0)
        return true;
    struct pollfd pfd = {c.fd, POLLIN, 0};
    for (;;) {
        int rc = poll(&pfd, 1, STEP_TIMEOUT_MS);
        if (rc > 0)
            return true;
        // An interrupted wait starts again with the full limit; a timeout or any other error ends
        // it.
        if (rc == 0 || errno != EINTR)
            return false;
    }
}

/* Reads up to len bytes: >0 count, 0 end of stream, -1 timeout or error. */
ssize_t readSome(Connection &c, char *buf, size_t len)
{
    if (!waitReadable(c))
        return -1;
    if (c.ssl != nullptr) {
        int n = SSL_read(c.ssl, buf, (int)len);
        if (n > 0)
            return n;
        int err = SSL_get_error(c.ssl, n);
        // A TLS close notice and a failed system call on the socket both count as the end of the
        // stream, so an EXPECT_EOF step accepts either.
        if (err == SSL_ERROR_ZERO_RETURN || err == SSL_ERROR_SYSCALL)
            return 0;
        return -1;
    }
    ssize_t n;
    do
        n = read(c.fd, buf, len);
    while (n < 0 && errno == EINTR);
    return n;
}

// A write may take only part of the data, so the loop goes on from done: if 4 of 10 bytes went
// out, the next call offers the 6 from offset 4. Empty data succeeds without a write.
bool writeAll(Connection &c, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n;
        if (c.ssl != nullptr)
            n = SSL_write(c.ssl, data.data() + done, (int)(data.size() - done));
        else
            n = write(c.fd, data.data() + done, data.size() - done);
        // Only a plain write reports interruption through errno in this way; a failed SSL_write
        // ends the loop.
        if (n < 0 && errno == EINTR && c.ssl == nullptr)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

// May run twice on one connection, by a CLOSE step and again at the end of the script: each handle
// is cleared once released, so the second run does nothing.
void closeConnection(Connection &c)
{
    if (c.ssl != nullptr) {
        // Sends the TLS close notice, so it must come before the descriptor is closed.
        SSL_shutdown(c.ssl);
        SSL_free(c.ssl);
        c.ssl = nullptr;
    }
    if (c.ctx != nullptr) {
        SSL_CTX_free(c.ctx);
        c.ctx = nullptr;
    }
    if (c.fd >= 0)
        ::close(c.fd);
    c.fd = -1;
}

// Does not return, so callers go straight on without a break. Steps are reported from 1, in the
// order they were added.
[[noreturn]] void failStep(int reportFd, size_t step, const std::string &what)
{
    std::string text = "step " + std::to_string(step + 1) + ": " + what;
    (void)!write(reportFd, text.data(), text.size());
    // Skips the exit handlers and buffered output that the child inherited from the test process.
    _exit(1);
}

} // namespace

FakeServer::FakeServer(Transport transport)
{
    if (transport == UNIX_SOCKET) {
        char tmpl[] = "/tmp/zqfake.XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            abort();
        dir_ = tmpl;
        host_ = dir_;
        // Only part of the socket's file name here. The directory is new for each server, so a
        // fixed number cannot collide.
        port_ = "5432";
        struct sockaddr_un addr;
        memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s/.s.ZQSQL.%s", dir_.c_str(),
                 port_.c_str());
        listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd_ < 0 || bind(listenFd_, (struct sockaddr *)&addr, sizeof addr) < 0)
            abort();
    } else {
        host_ = "127.0.0.1";
        struct sockaddr_in addr;
        memset(&addr, 0, sizeof addr);
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0; /* the kernel picks a free port */
        listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t len = sizeof addr;
        // The port is known only after bind; getsockname overwrites addr with the one chosen.
        if (listenFd_ < 0 || bind(listenFd_, (struct sockaddr *)&addr, sizeof addr) < 0 ||
            getsockname(listenFd_, (struct sockaddr *)&addr, &len) < 0)
            abort();
        port_ = std::to_string(ntohs(addr.sin_port));
    }
    if (listen(listenFd_, 16) < 0)
        abort();
}

// A child is still recorded here only if finish() was not called; it is killed and collected so
// that no process outlives the test.
FakeServer::~FakeServer()
{
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    if (reportFd_ >= 0)
        ::close(reportFd_);
    if (releaseFd_ >= 0)
        ::close(releaseFd_);
    if (listenFd_ >= 0)
        ::close(listenFd_);
    if (!dir_.empty()) {
        std::string sock = dir_ + "/.s.ZQSQL." + port_;
        // The socket file has to go first, since rmdir removes only an empty directory.
        unlink(sock.c_str());
        rmdir(dir_.c_str());
    }
}

// Like the other step methods, only records the step. The child works on the copy of the list made
// by the fork, so steps added after start() are not run.
FakeServer &FakeServer::accept()
{
    steps_.push_back({Step::ACCEPT, "", "", "", 0});
    return *this;
}

FakeServer &FakeServer::expect(const std::string &bytes)
{
    steps_.push_back({Step::EXPECT, bytes, "", "", 0});
    return *this;
}

FakeServer &FakeServer::send(const std::string &bytes)
{
    steps_.push_back({Step::SEND, bytes, "", "", 0});
    return *this;
}

FakeServer &FakeServer::expectEof()
{
    steps_.push_back({Step::EXPECT_EOF, "", "", "", 0});
    return *this;
}

FakeServer &FakeServer::close()
{
    steps_.push_back({Step::CLOSE, "", "", "", 0});
    return *this;
}

// The three paths travel in the step's data, key and ca; the child opens the files when it reaches
// the step.
FakeServer &FakeServer::startTls(const std::string &certFile, const std::string &keyFile,
                                 const std::string &caFile)
{
    steps_.push_back({Step::START_TLS, certFile, keyFile, caFile, 0});
    return *this;
}

FakeServer &FakeServer::waitRelease()
{
    steps_.push_back({Step::WAIT_RELEASE, "", "", "", 0});
    return *this;
}

FakeServer &FakeServer::use(int connection)
{
    steps_.push_back({Step::USE, "", "", "", connection});
    return *this;
}

// Adds three steps, so the next one added after a leading handshake is reported as step 4. The
// client must send user before database and no other parameter.
FakeServer &FakeServer::handshake(const std::string &user, const std::string &database)
{
    return accept()
        .expect(wire::startup({{"user", user}, {"database", database}}))
        .send(wire::authOk() + wire::parameterStatus("client_encoding", "SQL_ASCII") +
              wire::parameterStatus("server_version", "8.1.3") + wire::backendKey(4242, 777) +
              wire::ready('I'));
}

// Two pipes join the processes: report carries the child's failure text to finish(), and rel
// carries the bytes of release() to the child.
void FakeServer::start()
{
    int report[2], rel[2];
    if (pipe2(report, O_CLOEXEC) < 0 || pipe2(rel, O_CLOEXEC) < 0)
        abort();
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    fflush(nullptr);
    child_ = fork();
    if (child_ < 0)
        abort();
    if (child_ == 0) {
        ::close(report[0]);
        ::close(rel[1]);
        // Ends in _exit, so the child never reaches the parent's code below.
        runScript(report[1], rel[0]);
    }
    ::close(report[1]);
    ::close(rel[0]);
    // The parent's copy of the write end is closed by now; otherwise finish() would never see the
    // end of the report.
    reportFd_ = report[0];
    releaseFd_ = rel[1];
}

// Each call lets one waitRelease() step pass. The byte stays in the pipe, so the call may come
// before the child reaches that step, but not before start().
void FakeServer::release()
{
    (void)!write(releaseFd_, "r", 1);
}

std::string FakeServer::finish()
{
    if (child_ <= 0)
        return "the fake server was never started";
    std::string report;
    char buf[512];
    ssize_t n;
    // Reads until the child's exit closes the pipe, so the whole report is in before the child is
    // collected.
    while ((n = read(reportFd_, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            report.append(buf, (size_t)n);
    int status = 0;
    waitpid(child_, &status, 0);
    // Keeps the destructor from signalling a process number that is no longer ours.
    child_ = -1;
    // Covers a child that died without a word, for instance killed by the alarm in runScript.
    if (report.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        report = "fake server ended abnormally (status " + std::to_string(status) + ")";
    return report;
}

void FakeServer::runScript(int reportFd, int releaseFd)
{
    // Writing to a client that has hung up then fails with an error, which the SEND step reports,
    // instead of killing the child silently.
    signal(SIGPIPE, SIG_IGN);
    alarm(60); /* never outlive a stuck test */
    std::vector<Connection> conns;
    // Points into conns and is null until the first ACCEPT, so a script must accept before any
    // step that uses a connection.
    Connection *cur = nullptr;
    for (size_t i = 0; i < steps_.size(); i++) {
        const Step &s = steps_[i];
        switch (s.kind) {
        case Step::ACCEPT: {
            // Polling first puts the time limit on accept, which would otherwise block.
            struct pollfd pfd = {listenFd_, POLLIN, 0};
            if (poll(&pfd, 1, STEP_TIMEOUT_MS) <= 0)
                failStep(reportFd, i, "no connection arrived");
            Connection c;
            c.fd = ::accept(listenFd_, nullptr, nullptr);
            if (c.fd < 0)
                failStep(reportFd, i, std::string("accept failed: ") + strerror(errno));
            conns.push_back(c);
            // Set anew after each push_back, which may move the elements.
            cur = &conns.back();
            break;
        }
        case Step::USE:
            // Connections are numbered in the order accepted; a closed one keeps its number.
            if (s.index < 0 || (size_t)s.index >= conns.size())
                failStep(reportFd, i, "no such connection");
            cur = &conns[(size_t)s.index];
            break;
        case Step::EXPECT: {
            std::string got;
            char buf[4096];
            // Asks for no more than is still missing, so later bytes stay unread for the next
            // step. That also leaves a client's TLS hello for SSL_accept when it follows directly
            // on the expected bytes.
            while (got.size() < s.data.size()) {
                ssize_t n = readSome(*cur, buf, std::min(sizeof buf, s.data.size() - got.size()));
                if (n <= 0) {
                    failStep(reportFd, i,
                             std::string(n == 0 ? "end of stream" : "timeout") + " after \"" +
                                 wire::escape(got) + "\"; expected \"" + wire::escape(s.data) +
                                 "\"");
                }
                got.append(buf, (size_t)n);
                // Compares the part received so far, so a wrong byte is reported at once rather
                // than after waiting for a full length that may never arrive.
                if (got.compare(0, got.size(), s.data, 0, got.size()) != 0)
                    break;
            }
            if (got != s.data)
                failStep(reportFd, i,
                         "expected \"" + wire::escape(s.data) + "\" but received \"" +
                             wire::escape(got) + "\"");
            break;
        }
        case Step::SEND:
            if (!writeAll(*cur, s.data))
                failStep(reportFd, i, "could not send");
            break;
        case Step::EXPECT_EOF: {
            char buf[256];
            ssize_t n = readSome(*cur, buf, sizeof buf);
            if (n > 0)
                failStep(reportFd, i,
                         "expected the end of the stream but received \"" +
                             wire::escape(std::string(buf, (size_t)n)) + "\"");
            if (n < 0)
                failStep(reportFd, i, "timeout waiting for the end of the stream");
            break;
        }
        case Step::CLOSE:
            closeConnection(*cur);
            break;
        case Step::START_TLS: {
            cur->ctx = SSL_CTX_new(TLS_server_method());
            if (cur->ctx == nullptr ||
                SSL_CTX_use_certificate_file(cur->ctx, s.data.c_str(), SSL_FILETYPE_PEM) != 1 ||
                SSL_CTX_use_PrivateKey_file(cur->ctx, s.key.c_str(), SSL_FILETYPE_PEM) != 1)
                failStep(reportFd, i, "could not load the server certificate");
            // Without a CA file the client is not asked for a certificate.
            if (!s.ca.empty()) {
                if (SSL_CTX_load_verify_locations(cur->ctx, s.ca.c_str(), nullptr) != 1)
                    failStep(reportFd, i, "could not load the CA file");
                SSL_CTX_set_verify(cur->ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                                   nullptr);
            }
            cur->ssl = SSL_new(cur->ctx);
            SSL_set_fd(cur->ssl, cur->fd);
            // Runs on the same descriptor as the plain steps, so any SSLRequest and its one-byte
            // answer must be scripted before this step.
            if (SSL_accept(cur->ssl) != 1) {
                char err[256];
                ERR_error_string_n(ERR_get_error(), err, sizeof err);
                SSL_free(cur->ssl);
                cur->ssl = nullptr;
                failStep(reportFd, i, std::string("TLS handshake failed: ") + err);
            }
            break;
        }
        case Step::WAIT_RELEASE: {
            char c;
            struct pollfd pfd = {releaseFd, POLLIN, 0};
            if (poll(&pfd, 1, STEP_TIMEOUT_MS) <= 0 || read(releaseFd, &c, 1) != 1)
                failStep(reportFd, i, "the test never released the script");
            break;
        }
        }
    }
    // The client sees every connection still open end here, even without a CLOSE step.
    for (auto &c : conns)
        closeConnection(c);
    _exit(0);
}
