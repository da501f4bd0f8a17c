/*
 * Every byte to and from the server passes through wzSecureRead and
 * wzSecureWrite: plain recv/send on the socket, or OpenSSL when the
 * connection is encrypted.  Both are non-blocking and report "try again"
 * as errno EAGAIN, so the callers' waiting logic is the same either way.
 *
 * SSL is asked for on TCP connections unless ZQSSLMODE is "disable": an
 * SSL request packet, one byte of answer ('S' go ahead, 'N' no SSL), then
 * the handshake (TLS 1.2 at least, OpenSSL's default ciphers without the
 * anonymous ones).  When ~/.zequantodb/root.crt exists the server's
 * certificate must verify against it; ~/.zequantodb/zequantodb.crt and
 * .key are presented when present, and the key must not be readable by
 * group or other.  Writes go through a socket BIO whose write uses
 * send(MSG_NOSIGNAL), so a closed connection never raises SIGPIPE in the
 * calling program.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "clients/libwz/wz_int.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace
{

/* The socket BIO with a write that cannot raise SIGPIPE; built once. */
BIO_METHOD *nosigpipe_method = nullptr;

int nosigpipe_write(BIO *bio, const char *data, int len)
{
    int fd = -1;
    BIO_get_fd(bio, &fd);
    errno = 0;
    ssize_t n = send(fd, data, (size_t)len, MSG_NOSIGNAL);
    BIO_clear_retry_flags(bio);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return (int)n;
}

BIO_METHOD *socketMethod()
{
    if (nosigpipe_method != nullptr)
        return nosigpipe_method;
    const BIO_METHOD *base = BIO_s_socket();
    BIO_METHOD *m = BIO_meth_new(BIO_TYPE_SOCKET, "libwz socket");
    if (m == nullptr)
        return nullptr;
    BIO_meth_set_write(m, nosigpipe_write);
    BIO_meth_set_read(m, BIO_meth_get_read(base));
    BIO_meth_set_puts(m, BIO_meth_get_puts(base));
    BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base));
    BIO_meth_set_create(m, BIO_meth_get_create(base));
    BIO_meth_set_destroy(m, BIO_meth_get_destroy(base));
    nosigpipe_method = m;
    return m;
}

/* The oldest queued OpenSSL error as text (and the queue emptied). */
void sslErrorText(char *buf, size_t size)
{
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        snprintf(buf, size, "no SSL error reported");
        return;
    }
    const char *reason = ERR_reason_error_string(code);
    if (reason != nullptr)
        snprintf(buf, size, "%s", reason);
    else
        snprintf(buf, size, "SSL error code %lu", code);
}

bool fileExists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

/* Builds the connection's SSL context: protocol floor, ciphers, the root
 * certificate and the client certificate.  False with the message set. */
bool initSslContext(WZconn *conn)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) {
        char err[256];
        sslErrorText(err, sizeof err);
        printfWZExpBuffer(&conn->errorMessage, "could not create SSL context: %s\n", err);
        return false;
    }
    conn->ssl_ctx = ctx;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(ctx, "DEFAULT:!aNULL");
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);

    char home[1024];
    if (!wzHomeDirectory(home, sizeof home))
        return true; /* no home: no root certificate, no client certificate */
    char path[1100];
    snprintf(path, sizeof path, "%s/.zequantodb/root.crt", home);
    if (fileExists(path)) {
        if (SSL_CTX_load_verify_locations(ctx, path, nullptr) != 1) {
            char err[256];
            sslErrorText(err, sizeof err);
            printfWZExpBuffer(&conn->errorMessage,
                              "could not read root certificate file \"%s\": %s\n", path, err);
            return false;
        }
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    }

    char certPath[1100], keyPath[1100];
    snprintf(certPath, sizeof certPath, "%s/.zequantodb/zequantodb.crt", home);
    snprintf(keyPath, sizeof keyPath, "%s/.zequantodb/zequantodb.key", home);
    if (!fileExists(certPath))
        return true;
    struct stat st;
    if (stat(keyPath, &st) != 0) {
        printfWZExpBuffer(&conn->errorMessage,
                          "certificate present, but not private key file \"%s\"\n", keyPath);
        return false;
    }
    if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        printfWZExpBuffer(&conn->errorMessage,
                          "private key file \"%s\" has group or world access; permissions "
                          "should be u=rw (0600) or less\n",
                          keyPath);
        return false;
    }
    char err[256];
    if (SSL_CTX_use_certificate_chain_file(ctx, certPath) != 1) {
        sslErrorText(err, sizeof err);
        printfWZExpBuffer(&conn->errorMessage, "could not read certificate file \"%s\": %s\n",
                          certPath, err);
        return false;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, keyPath, SSL_FILETYPE_PEM) != 1) {
        sslErrorText(err, sizeof err);
        printfWZExpBuffer(&conn->errorMessage, "could not load private key file \"%s\": %s\n",
                          keyPath, err);
        return false;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        sslErrorText(err, sizeof err);
        printfWZExpBuffer(&conn->errorMessage,
                          "certificate does not match private key file \"%s\": %s\n", keyPath, err);
        return false;
    }
    return true;
}

/* Runs the client side of the handshake on the non-blocking socket. */
int openClientSsl(WZconn *conn)
{
    if (!initSslContext(conn))
        return -1;
    BIO_METHOD *method = socketMethod();
    SSL *ssl = SSL_new(conn->ssl_ctx);
    BIO *bio = method != nullptr ? BIO_new(method) : nullptr;
    if (ssl == nullptr || bio == nullptr) {
        if (ssl != nullptr)
            SSL_free(ssl);
        if (bio != nullptr)
            BIO_free(bio);
        char err[256];
        sslErrorText(err, sizeof err);
        printfWZExpBuffer(&conn->errorMessage, "could not establish SSL connection: %s\n", err);
        return -1;
    }
    BIO_set_fd(bio, conn->sock, BIO_NOCLOSE);
    SSL_set_bio(ssl, bio, bio);
    conn->ssl = ssl;
    for (;;) {
        ERR_clear_error();
        int r = SSL_connect(ssl);
        if (r == 1)
            return 0;
        int err = SSL_get_error(ssl, r);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            if (wzWait(err == SSL_ERROR_WANT_READ, err == SSL_ERROR_WANT_WRITE, conn) < 0)
                return -1;
            continue;
        }
        if (err == SSL_ERROR_SYSCALL && errno == EINTR)
            continue;
        char text[256];
        long verify = SSL_get_verify_result(ssl);
        if (err == SSL_ERROR_SSL && verify != X509_V_OK) {
            ERR_clear_error();
            snprintf(text, sizeof text, "certificate verify failed: %s",
                     X509_verify_cert_error_string(verify));
        } else if (err == SSL_ERROR_SSL) {
            sslErrorText(text, sizeof text);
        } else if (err == SSL_ERROR_SYSCALL && r < 0 && errno != 0) {
            snprintf(text, sizeof text, "%s", strerror(errno));
        } else {
            snprintf(text, sizeof text, "EOF detected");
        }
        printfWZExpBuffer(&conn->errorMessage, "SSL error: %s\n", text);
        return -1;
    }
}

/* Sends the SSL request and reads the one-byte answer. */
int sslRequest(WZconn *conn, char *answer)
{
    if (wzPutMsgStart(0, conn) || wzPutInt((int)WZ_SSL_REQUEST_CODE, 4, conn) ||
        wzPutMsgEnd(conn)) {
        printfWZExpBuffer(&conn->errorMessage, "out of memory\n");
        return -1;
    }
    if (wzFlushBlocking(conn) < 0)
        return -1;
    for (;;) {
        ssize_t n = recv(conn->sock, answer, 1, 0);
        if (n == 1)
            return 0;
        if (n < 0 && (errno == EINTR))
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wzWait(true, false, conn) < 0)
                return -1;
            continue;
        }
        if (n == 0)
            printfWZExpBuffer(&conn->errorMessage, WZ_LOST_CONNECTION_TEXT);
        else
            printfWZExpBuffer(&conn->errorMessage,
                              "could not receive server response to SSL negotiation packet: %s\n",
                              strerror(errno));
        return -1;
    }
}

} // namespace

bool wzHomeDirectory(char *buf, size_t bufsize)
{
    const char *home = getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        struct passwd pwbuf, *pw = nullptr;
        char tmp[1024];
        if (getpwuid_r(geteuid(), &pwbuf, tmp, sizeof tmp, &pw) != 0 || pw == nullptr)
            return false;
        home = pw->pw_dir;
        if (strlen(home) >= bufsize)
            return false;
        strcpy(buf, home);
        return true;
    }
    if (strlen(home) >= bufsize)
        return false;
    strcpy(buf, home);
    return true;
}

int wzNegotiateSsl(WZconn *conn)
{
    if (conn->is_unix || conn->sslmode == WZSSL_DISABLE)
        return 0;
    char answer = 0;
    if (sslRequest(conn, &answer) < 0)
        return -1;
    if (answer == 'S')
        return openClientSsl(conn);
    if (answer == 'N') {
        if (conn->sslmode == WZSSL_REQUIRE) {
            printfWZExpBuffer(&conn->errorMessage,
                              "server does not support SSL, but SSL was required\n");
            return -1;
        }
        return 0;
    }
    printfWZExpBuffer(&conn->errorMessage, "received invalid response to SSL negotiation: %c\n",
                      answer);
    return -1;
}

void wzCloseSsl(WZconn *conn)
{
    if (conn->ssl != nullptr) {
        SSL_shutdown(conn->ssl);
        SSL_free(conn->ssl);
        conn->ssl = nullptr;
    }
    if (conn->ssl_ctx != nullptr) {
        SSL_CTX_free(conn->ssl_ctx);
        conn->ssl_ctx = nullptr;
    }
}

namespace
{

/* Turns an SSL_read / SSL_write outcome into the recv / send convention:
 * "try again" is errno EAGAIN; a closed connection reads as 0 and fails a
 * write with ECONNRESET. */
ssize_t sslOutcome(WZconn *conn, int n, bool reading)
{
    if (n > 0)
        return n;
    switch (SSL_get_error(conn->ssl, n)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_SYSCALL:
        if (n < 0 && errno != 0)
            return -1;
        [[fallthrough]]; /* the peer went away without closing SSL */
    case SSL_ERROR_ZERO_RETURN:
        if (reading)
            return 0;
        errno = ECONNRESET;
        return -1;
    default: {
        char text[256];
        sslErrorText(text, sizeof text);
        appendWZExpBuffer(&conn->errorMessage, "SSL error: %s\n", text);
        errno = ECONNRESET;
        return -1;
    }
    }
}

} // namespace

ssize_t wzSecureRead(WZconn *conn, void *ptr, size_t len)
{
    if (conn->ssl == nullptr)
        return recv(conn->sock, ptr, len, 0);
    ERR_clear_error();
    return sslOutcome(conn, SSL_read(conn->ssl, ptr, (int)(len > INT32_MAX ? INT32_MAX : len)),
                      true);
}

ssize_t wzSecureWrite(WZconn *conn, const void *ptr, size_t len)
{
    if (conn->ssl == nullptr)
        return send(conn->sock, ptr, len, MSG_NOSIGNAL);
    ERR_clear_error();
    return sslOutcome(conn, SSL_write(conn->ssl, ptr, (int)(len > INT32_MAX ? INT32_MAX : len)),
                      false);
}

struct ssl_st *WZgetssl(WZconn *conn)
{
    return conn != nullptr ? conn->ssl : nullptr;
}
