/*
 * The SSL layer and the raw I/O of a client connection (see be_secure.h).
 *
 * Design:
 * - One context, built by the supervisor and inherited by every backend:
 *   TLS 1.2 at least, the cipher list "DEFAULT:!aNULL" (OpenSSL's defaults
 *   without anonymous suites), Diffie-Hellman groups chosen by OpenSSL
 *   unless a parameter file of 2048 bits or more is in the data directory.
 *   Nothing is generated during a handshake.
 * - No renegotiation: TLS 1.2 renegotiation is refused in both directions;
 *   a TLS 1.3 session gets new keys after RENEGOTIATION_LIMIT bytes.
 * - The socket is non-blocking and reaches OpenSSL through a BIO method of
 *   our own whose read and write are plain recv and send.  A read or write
 *   that would block returns to our code, which waits in wz_wait_socket and
 *   tries again; so every wait happens outside OpenSSL, and no error report
 *   (a C++ exception) is ever raised inside one of its callbacks.
 */
#include "server/process/be_secure.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/dh.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/process/libzq_be.h"
#include "server/process/zequanto.h"
#include "server/process/zqsignal.h"

namespace
{

constexpr const char *SERVER_CERT_FILE = "server.crt";
constexpr const char *SERVER_PRIVATE_KEY_FILE = "server.key";
constexpr const char *ROOT_CERT_FILE = "root.crt";
constexpr const char *SSL_CIPHERS = "DEFAULT:!aNULL";
/* Smallest Diffie-Hellman group taken from a parameter file. */
constexpr int MIN_DH_BITS = 2048;

SSL_CTX *SSL_context = nullptr;
BIO_METHOD *my_bio_methods = nullptr;

/* The text for the oldest queued library error. */
const char *SSLerrmessage(void)
{
    static char errbuf[48];
    unsigned long errcode = ERR_get_error();
    if (errcode == 0)
        return "No SSL error reported";
    /* A failed system call (a missing file) carries its errno. */
    if (ERR_SYSTEM_ERROR(errcode))
        return strerror(ERR_GET_REASON(errcode));
    const char *errreason = ERR_reason_error_string(errcode);
    if (errreason != nullptr)
        return errreason;
    snprintf(errbuf, sizeof(errbuf), "SSL error code %lu", errcode);
    return errbuf;
}

/* ---- The socket BIO ---- */

int my_sock_read(BIO *h, char *buf, int size)
{
    if (buf == nullptr || size <= 0)
        return 0;
    ssize_t res = recv(BIO_get_fd(h, nullptr), buf, (size_t)size, 0);
    BIO_clear_retry_flags(h);
    if (res < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(h);
    return (int)res;
}

int my_sock_write(BIO *h, const char *buf, int size)
{
    ssize_t res = send(BIO_get_fd(h, nullptr), buf, (size_t)size, MSG_NOSIGNAL);
    BIO_clear_retry_flags(h);
    if (res < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(h);
    return (int)res;
}

BIO_METHOD *my_BIO_s_socket(void)
{
    if (my_bio_methods == nullptr) {
        const BIO_METHOD *biom = BIO_s_socket();
        int my_bio_index = BIO_get_new_index();
        if (my_bio_index == -1)
            return nullptr;
        my_bio_index |= BIO_TYPE_DESCRIPTOR | BIO_TYPE_SOURCE_SINK;
        BIO_METHOD *m = BIO_meth_new(my_bio_index, "zequanto socket");
        if (m == nullptr)
            return nullptr;
        if (!BIO_meth_set_write(m, my_sock_write) || !BIO_meth_set_read(m, my_sock_read) ||
            !BIO_meth_set_gets(m, BIO_meth_get_gets(biom)) ||
            !BIO_meth_set_puts(m, BIO_meth_get_puts(biom)) ||
            !BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(biom)) ||
            !BIO_meth_set_create(m, BIO_meth_get_create(biom)) ||
            !BIO_meth_set_destroy(m, BIO_meth_get_destroy(biom)) ||
            !BIO_meth_set_callback_ctrl(m, BIO_meth_get_callback_ctrl(biom))) {
            BIO_meth_free(m);
            return nullptr;
        }
        my_bio_methods = m;
    }
    return my_bio_methods;
}

/* Attaches the socket to the connection through our BIO; the descriptor is
 * not closed with it. */
bool my_SSL_set_fd(SSL *ssl, int fd)
{
    BIO_METHOD *bio_method = my_BIO_s_socket();
    if (bio_method == nullptr)
        return false;
    BIO *bio = BIO_new(bio_method);
    if (bio == nullptr)
        return false;
    BIO_set_fd(bio, fd, BIO_NOCLOSE);
    SSL_set_bio(ssl, bio, bio);
    return true;
}

/* ---- Diffie-Hellman parameter files ---- */

/* The reason of a failed parameter check, in the Part's words. */
const char *dh_check_failure(unsigned long err)
{
    switch (ERR_GET_REASON(err)) {
    case DH_R_CHECK_P_NOT_PRIME:
        return "p is not prime";
    case DH_R_CHECK_P_NOT_SAFE_PRIME:
    case DH_R_NOT_SUITABLE_GENERATOR:
        return "neither suitable generator or safe prime";
    default:
        return nullptr;
    }
}

/* Parameters of "dh<bits>.pem" that are usable with at least minbits, or
 * null (a missing file silently, anything else logged). */
EVP_PKEY *load_dh_file(int bits, int minbits)
{
    char fnbuf[64];
    snprintf(fnbuf, sizeof(fnbuf), "dh%d.pem", bits);
    BIO *bio = BIO_new_file(fnbuf, "r");
    if (bio == nullptr) {
        ERR_clear_error();
        return nullptr;
    }
    EVP_PKEY *params = PEM_read_bio_Parameters(bio, nullptr);
    BIO_free(bio);
    if (params == nullptr || EVP_PKEY_get_base_id(params) != EVP_PKEY_DH) {
        ereport(LOG, (errmsg("DH_check error (%s): %s", fnbuf, SSLerrmessage())));
        EVP_PKEY_free(params);
        return nullptr;
    }
    int found = EVP_PKEY_get_bits(params);
    if (found < minbits) {
        elog(LOG, "DH errors (%s): %d bits expected, %d bits found", fnbuf, minbits, found);
        EVP_PKEY_free(params);
        return nullptr;
    }
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr);
    ERR_clear_error();
    int ok = ctx != nullptr ? EVP_PKEY_param_check(ctx) : -1;
    EVP_PKEY_CTX_free(ctx);
    if (ok != 1) {
        unsigned long err = ERR_peek_error();
        const char *reason = dh_check_failure(err);
        if (reason == nullptr)
            elog(LOG, "DH_check error (%s): %s", fnbuf, SSLerrmessage());
        else
            elog(LOG, "DH error (%s): %s", fnbuf, reason);
        ERR_clear_error();
        EVP_PKEY_free(params);
        return nullptr;
    }
    return params;
}

/* A parameter file of 4096 or 2048 bits replaces OpenSSL's own choice;
 * files of smaller groups are reported and ignored. */
void setup_dh(SSL_CTX *context)
{
    EVP_PKEY *params = nullptr;
    static const int preferred[] = {4096, 2048};
    static const int too_small[] = {1024, 512};
    for (int bits : preferred) {
        params = load_dh_file(bits, bits);
        if (params != nullptr)
            break;
    }
    for (int bits : too_small) {
        EVP_PKEY *weak = load_dh_file(bits, MIN_DH_BITS);
        EVP_PKEY_free(weak);
    }
    if (params == nullptr || SSL_CTX_set0_tmp_dh_pkey(context, params) != 1) {
        EVP_PKEY_free(params);
        SSL_CTX_set_dh_auto(context, 1);
    }
}

/* ---- Callbacks (they must not raise an error) ---- */

int verify_cb(int ok, X509_STORE_CTX *)
{
    return ok;
}

void info_cb(const SSL *ssl, int type, int args)
{
    const char *what = nullptr;
    switch (type) {
    case SSL_CB_HANDSHAKE_START:
        what = "SSL: handshake start";
        break;
    case SSL_CB_HANDSHAKE_DONE:
        what = "SSL: handshake done";
        break;
    case SSL_CB_ACCEPT_LOOP:
        what = "SSL: accept loop";
        break;
    case SSL_CB_ACCEPT_EXIT:
        what = "SSL: accept exit (%d)";
        break;
    case SSL_CB_CONNECT_LOOP:
        what = "SSL: connect loop";
        break;
    case SSL_CB_CONNECT_EXIT:
        what = "SSL: connect exit (%d)";
        break;
    case SSL_CB_READ_ALERT:
        what = "SSL: read alert (0x%04x)";
        break;
    case SSL_CB_WRITE_ALERT:
        what = "SSL: write alert (0x%04x)";
        break;
    default:
        return;
    }
    (void)ssl;
    try {
        elog(DEBUG4, what, args);
    } catch (...) {
        /* Only running out of memory could get here; the line is lost. */
        FlushErrorState();
    }
}

void initialize_SSL(void)
{
    if (SSL_context != nullptr)
        return;
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr);

    SSL_context = SSL_CTX_new(TLS_server_method());
    if (SSL_context == nullptr)
        ereport(FATAL, (errmsg("could not create SSL context: %s", SSLerrmessage())));
    SSL_CTX_set_min_proto_version(SSL_context, TLS1_2_VERSION);
    SSL_CTX_set_options(SSL_context, SSL_OP_NO_RENEGOTIATION | SSL_OP_SINGLE_DH_USE);

    if (SSL_CTX_use_certificate_chain_file(SSL_context, SERVER_CERT_FILE) != 1)
        ereport(FATAL, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                        errmsg("could not load server certificate file \"%s\": %s",
                               SERVER_CERT_FILE, SSLerrmessage())));

    struct stat buf;
    if (stat(SERVER_PRIVATE_KEY_FILE, &buf) == -1)
        ereport(FATAL,
                (errcode_for_file_access(),
                 errmsg("could not access private key file \"%s\": %m", SERVER_PRIVATE_KEY_FILE)));
    if (!S_ISREG(buf.st_mode) || (buf.st_mode & (S_IRWXG | S_IRWXO)) != 0 ||
        buf.st_uid != geteuid())
        ereport(FATAL,
                (errcode(ERRCODE_CONFIG_FILE_ERROR),
                 errmsg("unsafe permissions on private key file \"%s\"", SERVER_PRIVATE_KEY_FILE),
                 errdetail("File must be owned by the database user and must have no "
                           "permissions for \"group\" or \"other\".")));
    if (SSL_CTX_use_PrivateKey_file(SSL_context, SERVER_PRIVATE_KEY_FILE, SSL_FILETYPE_PEM) != 1)
        ereport(FATAL, (errmsg("could not load private key file \"%s\": %s",
                               SERVER_PRIVATE_KEY_FILE, SSLerrmessage())));
    if (SSL_CTX_check_private_key(SSL_context) != 1)
        ereport(FATAL, (errmsg("check of private key failed: %s", SSLerrmessage())));

    setup_dh(SSL_context);

    if (SSL_CTX_set_cipher_list(SSL_context, SSL_CIPHERS) != 1)
        elog(FATAL, "could not set the cipher list (no valid ciphers available)");

    if (SSL_CTX_load_verify_locations(SSL_context, ROOT_CERT_FILE, nullptr) != 1) {
        ereport(LOG, (errmsg("could not load root certificate file \"%s\": %s", ROOT_CERT_FILE,
                             SSLerrmessage()),
                      errdetail("Will not verify client certificates.")));
    } else {
        SSL_CTX_set_verify(
            SSL_context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT | SSL_VERIFY_CLIENT_ONCE,
            verify_cb);
        STACK_OF(X509_NAME) *names = SSL_load_client_CA_file(ROOT_CERT_FILE);
        if (names != nullptr)
            SSL_CTX_set_client_CA_list(SSL_context, names);
    }
    ERR_clear_error();
}

void close_SSL(Port *port)
{
    if (port->ssl_connection != nullptr) {
        /* A non-blocking shutdown: the close notice goes out if it can. */
        SSL_shutdown(port->ssl_connection);
        SSL_free(port->ssl_connection);
        port->ssl_connection = nullptr;
    }
    if (port->peer_certificate != nullptr) {
        X509_free(port->peer_certificate);
        port->peer_certificate = nullptr;
    }
}

/* Waits until the socket can be read (forRead) or written, with the
 * process's signal mask in force only while it sleeps; a signal ends the
 * wait (the caller tries again).  Reads are bracketed by the backend's
 * prepare_for_client_read and client_read_ended, which service a
 * termination request that arrives while the session is idle. */
void wz_wait_socket(Port *port, bool forRead)
{
    /* Signals are held from here to the sleep, which lets them in: one that
     * arrives in between ends the sleep instead of being missed. */
    sigset_t saved;
    sigprocmask(SIG_BLOCK, &BlockSig, &saved);
    if (forRead)
        prepare_for_client_read();
    struct pollfd pfd;
    pfd.fd = port->sock;
    pfd.events = forRead ? POLLIN : POLLOUT;
    pfd.revents = 0;
    (void)ppoll(&pfd, 1, nullptr, &saved);
    if (forRead)
        client_read_ended();
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

/* Whether a library error is the peer closing the connection early. */
bool ssl_error_is_eof(unsigned long err)
{
    return ERR_GET_REASON(err) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

int open_server_SSL(Port *port)
{
    Assert(port->ssl_connection == nullptr && port->peer_certificate == nullptr);

    port->ssl_connection = SSL_new(SSL_context);
    if (port->ssl_connection == nullptr) {
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                            errmsg("could not initialize SSL connection: %s", SSLerrmessage())));
        close_SSL(port);
        return -1;
    }
    if (!my_SSL_set_fd(port->ssl_connection, port->sock)) {
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                            errmsg("could not set SSL socket: %s", SSLerrmessage())));
        close_SSL(port);
        return -1;
    }

    for (;;) {
        ERR_clear_error();
        errno = 0;
        int r = SSL_accept(port->ssl_connection);
        if (r > 0)
            break;
        int err = SSL_get_error(port->ssl_connection, r);
        unsigned long ecode = ERR_peek_error();
        switch (err) {
        case SSL_ERROR_WANT_READ:
            wz_wait_socket(port, true);
            continue;
        case SSL_ERROR_WANT_WRITE:
            wz_wait_socket(port, false);
            continue;
        case SSL_ERROR_SYSCALL:
            if (r < 0 && errno != 0)
                ereport(COMMERROR, (errcode_for_socket_access(),
                                    errmsg("could not accept SSL connection: %m")));
            else
                ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                                    errmsg("could not accept SSL connection: EOF detected")));
            break;
        case SSL_ERROR_SSL:
            if (ssl_error_is_eof(ecode))
                ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                                    errmsg("could not accept SSL connection: EOF detected")));
            else
                ereport(COMMERROR,
                        (errcode(ERRCODE_PROTOCOL_VIOLATION),
                         errmsg("could not accept SSL connection: %s", SSLerrmessage())));
            break;
        case SSL_ERROR_ZERO_RETURN:
            ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                                errmsg("could not accept SSL connection: EOF detected")));
            break;
        default:
            ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                                errmsg("unrecognized SSL error code: %d", err)));
            break;
        }
        close_SSL(port);
        return -1;
    }

    port->bytes_since_renegotiation = 0;
    port->peer_certificate = SSL_get1_peer_certificate(port->ssl_connection);
    if (port->peer_certificate == nullptr) {
        StrNCpy(port->peer_dn, "(anonymous)", sizeof(port->peer_dn));
        StrNCpy(port->peer_cn, "(anonymous)", sizeof(port->peer_cn));
    } else {
        X509_NAME *subject = X509_get_subject_name(port->peer_certificate);
        X509_NAME_oneline(subject, port->peer_dn, sizeof(port->peer_dn));
        port->peer_dn[sizeof(port->peer_dn) - 1] = '\0';
        port->peer_cn[0] = '\0';
        X509_NAME_get_text_by_NID(subject, NID_commonName, port->peer_cn, sizeof(port->peer_cn));
        port->peer_cn[sizeof(port->peer_cn) - 1] = '\0';
    }
    ereport(DEBUG2, (errmsg("SSL connection from \"%s\"", port->peer_cn)));
    SSL_CTX_set_info_callback(SSL_context, info_cb);
    return 0;
}

/* Handles the outcome of a failed SSL_read or SSL_write: true to try again
 * (after waiting), false for a failure (errno set, reported). */
bool ssl_io_retry(Port *port, int n, bool reading)
{
    int err = SSL_get_error(port->ssl_connection, n);
    unsigned long ecode = ERR_peek_error();
    switch (err) {
    case SSL_ERROR_WANT_READ:
        wz_wait_socket(port, true);
        return true;
    case SSL_ERROR_WANT_WRITE:
        wz_wait_socket(port, false);
        return true;
    case SSL_ERROR_SYSCALL:
        if (n < 0 && errno != 0) {
            int saved_errno = errno;
            ereport(COMMERROR, (errcode_for_socket_access(), errmsg("SSL SYSCALL error: %m")));
            errno = saved_errno;
        } else {
            ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                                errmsg("SSL SYSCALL error: EOF detected")));
            errno = ECONNRESET;
        }
        return false;
    case SSL_ERROR_SSL:
        if (reading && ssl_error_is_eof(ecode))
            ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                                errmsg("SSL SYSCALL error: EOF detected")));
        else
            ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                                errmsg("SSL error: %s", SSLerrmessage())));
        errno = ECONNRESET;
        return false;
    case SSL_ERROR_ZERO_RETURN:
        errno = ECONNRESET;
        return false;
    default:
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                            errmsg("unrecognized SSL error code: %d", err)));
        errno = ECONNRESET;
        return false;
    }
}

/* A TLS 1.3 session past the traffic limit gets new keys (both ways); the
 * key update goes out with the next write. */
void refresh_session_keys(Port *port)
{
    if (port->bytes_since_renegotiation <= RENEGOTIATION_LIMIT)
        return;
    if (SSL_version(port->ssl_connection) >= TLS1_3_VERSION &&
        SSL_key_update(port->ssl_connection, SSL_KEY_UPDATE_REQUESTED) != 1)
        ereport(COMMERROR,
                (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("SSL renegotiation failure")));
    port->bytes_since_renegotiation = 0;
}

} // namespace

int secure_initialize(void)
{
    initialize_SSL();
    return 0;
}

void secure_destroy(void)
{
    if (SSL_context != nullptr) {
        SSL_CTX_free(SSL_context);
        SSL_context = nullptr;
    }
}

int secure_open_server(Port *port)
{
    return open_server_SSL(port);
}

void secure_close(Port *port)
{
    close_SSL(port);
}

ssize_t secure_read(Port *port, void *ptr, size_t len)
{
    if (port->ssl_connection != nullptr) {
        for (;;) {
            ERR_clear_error();
            errno = 0;
            int n = SSL_read(port->ssl_connection, ptr, (int)(len > INT_MAX ? INT_MAX : len));
            if (n > 0) {
                port->bytes_since_renegotiation += (unsigned long)n;
                return n;
            }
            if (!ssl_io_retry(port, n, true))
                return -1;
        }
    }
    for (;;) {
        ssize_t n = recv(port->sock, ptr, len, 0);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return n;
        wz_wait_socket(port, true);
    }
}

ssize_t secure_write(Port *port, void *ptr, size_t len)
{
    if (port->ssl_connection != nullptr) {
        refresh_session_keys(port);
        for (;;) {
            ERR_clear_error();
            errno = 0;
            int n = SSL_write(port->ssl_connection, ptr, (int)(len > INT_MAX ? INT_MAX : len));
            if (n > 0) {
                port->bytes_since_renegotiation += (unsigned long)n;
                return n;
            }
            if (!ssl_io_retry(port, n, false))
                return -1;
        }
    }
    for (;;) {
        ssize_t n = send(port->sock, ptr, len, MSG_NOSIGNAL);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return n;
        wz_wait_socket(port, false);
    }
}
