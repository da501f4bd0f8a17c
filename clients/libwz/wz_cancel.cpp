/*
 * Cancelling a running command.  WZgetCancel copies the server's address
 * and builds the 16-byte cancel request packet (length 16, the cancel
 * code, the server process id and its cancel key, all big-endian) while
 * the program runs normally; WZcancel then only needs socket, connect,
 * send, recv and close, so it may be called from a signal handler.  It
 * never allocates and never touches stdio; its error text is composed by
 * hand into the caller's buffer, and errno is preserved.
 */
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "clients/libwz/wz_int.h"

struct wz_cancel_handle {
    struct sockaddr_storage raddr;
    socklen_t raddr_len;
    unsigned char packet[16];
};

namespace
{

/* Appends text to the error buffer, always NUL-terminating it. */
void appendText(char *buf, int size, int *used, const char *text)
{
    while (*text != '\0' && *used < size - 1)
        buf[(*used)++] = *text++;
    if (size > 0)
        buf[*used < size ? *used : size - 1] = '\0';
}

void appendNumber(char *buf, int size, int *used, int n)
{
    char digits[16];
    int len = 0;
    unsigned v = n < 0 ? (unsigned)-(long)n : (unsigned)n;
    do {
        digits[len++] = (char)('0' + v % 10);
        v /= 10;
    } while (v > 0);
    if (n < 0)
        digits[len++] = '-';
    char out[17];
    for (int i = 0; i < len; i++)
        out[i] = digits[len - 1 - i];
    out[len] = '\0';
    appendText(buf, size, used, out);
}

/* A fixed description of the errors a cancel request meets (strerror is
 * not async-signal-safe). */
const char *errnoText(int err)
{
    switch (err) {
    case ECONNREFUSED:
        return "Connection refused";
    case ENOENT:
        return "No such file or directory";
    case EACCES:
        return "Permission denied";
    case ETIMEDOUT:
        return "Connection timed out";
    case ECONNRESET:
        return "Connection reset by peer";
    case EHOSTUNREACH:
        return "No route to host";
    case ENETUNREACH:
        return "Network is unreachable";
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    case EPIPE:
        return "Broken pipe";
    default:
        return nullptr;
    }
}

int fail(char *errbuf, int errbufsize, const char *what, int err, int sock)
{
    if (sock >= 0)
        close(sock);
    int used = 0;
    appendText(errbuf, errbufsize, &used, "WZcancel() -- ");
    appendText(errbuf, errbufsize, &used, what);
    appendText(errbuf, errbufsize, &used, " failed: ");
    const char *text = errnoText(err);
    if (text != nullptr)
        appendText(errbuf, errbufsize, &used, text);
    else {
        appendText(errbuf, errbufsize, &used, "error ");
        appendNumber(errbuf, errbufsize, &used, err);
    }
    appendText(errbuf, errbufsize, &used, "\n");
    return 0;
}

} // namespace

extern "C" {

WZcancelHandle *WZgetCancel(WZconn *conn)
{
    if (conn == nullptr || conn->sock < 0)
        return nullptr;
    WZcancelHandle *cancel = malloc_object<WZcancelHandle>();
    if (cancel == nullptr)
        return nullptr;
    memcpy(&cancel->raddr, &conn->raddr, sizeof conn->raddr);
    cancel->raddr_len = conn->raddr_len;
    uint32_t words[4] = {htonl(16), htonl(WZ_CANCEL_REQUEST_CODE), htonl((uint32_t)conn->be_pid),
                         htonl((uint32_t)conn->be_key)};
    memcpy(cancel->packet, words, sizeof cancel->packet);
    return cancel;
}

void WZfreeCancel(WZcancelHandle *cancel)
{
    free(cancel);
}

int WZcancel(WZcancelHandle *cancel, char *errbuf, int errbufsize)
{
    int savedErrno = errno;
    if (errbuf == nullptr)
        errbufsize = 0;
    if (errbufsize > 0)
        errbuf[0] = '\0';
    if (cancel == nullptr) {
        int used = 0;
        appendText(errbuf, errbufsize, &used, "WZcancel() -- no cancel object supplied");
        errno = savedErrno;
        return 0;
    }
    int result = 1;
    int sock = socket(cancel->raddr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        result = fail(errbuf, errbufsize, "socket()", errno, -1);
        errno = savedErrno;
        return result;
    }
    int rc = connect(sock, (const struct sockaddr *)&cancel->raddr, cancel->raddr_len);
    if (rc < 0 && errno != EINTR) {
        result = fail(errbuf, errbufsize, "connect()", errno, sock);
        errno = savedErrno;
        return result;
    }
    if (rc < 0) {
        /* Interrupted: the connection goes on in the background. */
        struct pollfd pfd = {sock, POLLOUT, 0};
        while (poll(&pfd, 1, -1) < 0 && errno == EINTR)
            ;
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) < 0 || err != 0) {
            result = fail(errbuf, errbufsize, "connect()", err != 0 ? err : errno, sock);
            errno = savedErrno;
            return result;
        }
    }
    size_t sent = 0;
    while (sent < sizeof cancel->packet) {
        ssize_t n = send(sock, cancel->packet + sent, sizeof cancel->packet - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += (size_t)n;
    }
    if (sent < sizeof cancel->packet) {
        result = fail(errbuf, errbufsize, "send()", errno, sock);
        errno = savedErrno;
        return result;
    }
    /* The server closes the connection once it has read the request;
     * waiting for that keeps the request from being lost when this process
     * exits at once. */
    char c;
    while (recv(sock, &c, 1, 0) < 0 && errno == EINTR)
        ;
    close(sock);
    errno = savedErrno;
    return result;
}

} // extern "C"
