/*
 * The backend side of the wire layer: buffered reading and writing of the
 * client connection, message framing, old-protocol COPY OUT and the TCP
 * keepalive settings (see wire.h).
 *
 * Invariants: 0 <= WzRecvPointer <= WzRecvLength <= WZ_BUFFER_SIZE, the
 * unread input being WzRecvBuffer[WzRecvPointer, WzRecvLength); WzSendPointer
 * bytes wait in WzSendBuffer.  WzCommBusy is set while output is being
 * written: an output call made meanwhile (an error report raised inside the
 * output code, a handler) returns success without touching the buffer, so
 * the stream is never corrupted by a half-written message.
 */
#include "server/process/wire.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "server/foundation/elog.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/process/be_secure.h"
#include "server/process/libzq_be.h"
#include "server/foundation/wzformat.h"
#include "server/storage/ipc.h"

namespace
{

constexpr int WZ_BUFFER_SIZE = 8192;

char WzSendBuffer[WZ_BUFFER_SIZE];
int WzSendPointer = 0;

char WzRecvBuffer[WZ_BUFFER_SIZE];
int WzRecvPointer = 0;
int WzRecvLength = 0;

bool WzCommBusy = false;
bool DoingCopyOut = false;

/* The errno of the last send failure reported, so that a dead client gives
 * one report rather than one per message. */
int last_reported_send_errno = 0;

/* Exit callback: SSL is shut down; the socket stays open until the process
 * ends, so the client sees the connection close only then. */
void wz_close(int, Datum)
{
    if (MyProcPort != nullptr) {
        secure_close(MyProcPort);
        MyProcPort->sock = -1;
    }
}

/* Reads more input after the unread bytes; 0, or EOF when the connection
 * failed (reported) or the client closed it (not reported). */
int wz_recvbuf(void)
{
    if (WzRecvPointer > 0) {
        if (WzRecvLength > WzRecvPointer) {
            memmove(WzRecvBuffer, WzRecvBuffer + WzRecvPointer,
                    (size_t)(WzRecvLength - WzRecvPointer));
            WzRecvLength -= WzRecvPointer;
        } else
            WzRecvLength = 0;
        WzRecvPointer = 0;
    }
    for (;;) {
        errno = 0;
        ssize_t r = secure_read(MyProcPort, WzRecvBuffer + WzRecvLength,
                                (size_t)(WZ_BUFFER_SIZE - WzRecvLength));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            ereport(COMMERROR, (errcode_for_socket_access(),
                                errmsg("could not receive data from client: %m")));
            return EOF;
        }
        if (r == 0)
            return EOF;
        WzRecvLength += (int)r;
        return 0;
    }
}

int internal_flush(void)
{
    char *bufptr = WzSendBuffer;
    char *bufend = WzSendBuffer + WzSendPointer;
    while (bufptr < bufend) {
        ssize_t r = secure_write(MyProcPort, bufptr, (size_t)(bufend - bufptr));
        if (r <= 0) {
            if (errno == EINTR)
                continue;
            if (errno != last_reported_send_errno) {
                last_reported_send_errno = errno;
                ereport(COMMERROR,
                        (errcode_for_socket_access(), errmsg("could not send data to client: %m")));
            }
            /* The client is gone: drop what is buffered, or the next flush
             * would try it again. */
            WzSendPointer = 0;
            return EOF;
        }
        last_reported_send_errno = 0;
        bufptr += r;
    }
    WzSendPointer = 0;
    return 0;
}

int internal_putbytes(const char *s, size_t len)
{
    while (len > 0) {
        if (WzSendPointer >= WZ_BUFFER_SIZE && internal_flush() != 0)
            return EOF;
        size_t amount = (size_t)(WZ_BUFFER_SIZE - WzSendPointer);
        if (amount > len)
            amount = len;
        memcpy(WzSendBuffer + WzSendPointer, s, amount);
        WzSendPointer += (int)amount;
        s += amount;
        len -= amount;
    }
    return 0;
}

} // namespace

void wz_init(void)
{
    WzSendPointer = WzRecvPointer = WzRecvLength = 0;
    WzCommBusy = false;
    DoingCopyOut = false;
    last_reported_send_errno = 0;
    static bool registered = false;
    if (!registered)
        on_proc_exit(wz_close, 0);
    registered = true;
}

void wz_comm_reset(void)
{
    WzCommBusy = false;
    wz_endcopyout(true);
}

/* ---- Reading ---- */

int wz_getbyte(void)
{
    while (WzRecvPointer >= WzRecvLength) {
        if (wz_recvbuf() != 0)
            return EOF;
    }
    return (unsigned char)WzRecvBuffer[WzRecvPointer++];
}

int wz_peekbyte(void)
{
    while (WzRecvPointer >= WzRecvLength) {
        if (wz_recvbuf() != 0)
            return EOF;
    }
    return (unsigned char)WzRecvBuffer[WzRecvPointer];
}

int wz_getbytes(char *s, size_t len)
{
    while (len > 0) {
        while (WzRecvPointer >= WzRecvLength) {
            if (wz_recvbuf() != 0)
                return EOF;
        }
        size_t amount = (size_t)(WzRecvLength - WzRecvPointer);
        if (amount > len)
            amount = len;
        memcpy(s, WzRecvBuffer + WzRecvPointer, amount);
        WzRecvPointer += (int)amount;
        s += amount;
        len -= amount;
    }
    return 0;
}

namespace
{

int wz_discardbytes(size_t len)
{
    while (len > 0) {
        while (WzRecvPointer >= WzRecvLength) {
            if (wz_recvbuf() != 0)
                return EOF;
        }
        size_t amount = (size_t)(WzRecvLength - WzRecvPointer);
        if (amount > len)
            amount = len;
        WzRecvPointer += (int)amount;
        len -= amount;
    }
    return 0;
}

} // namespace

int wz_getstring(StringInfo s)
{
    resetStringInfo(s);
    for (;;) {
        while (WzRecvPointer >= WzRecvLength) {
            if (wz_recvbuf() != 0)
                return EOF;
        }
        /* Copy up to and including the NUL, or everything there is. */
        int i = WzRecvPointer;
        while (i < WzRecvLength && WzRecvBuffer[i] != '\0')
            i++;
        bool found = i < WzRecvLength;
        int end = found ? i + 1 : i;
        appendBinaryStringInfo(s, WzRecvBuffer + WzRecvPointer, end - WzRecvPointer);
        WzRecvPointer = end;
        if (found)
            return 0;
    }
}

int wz_getmessage(StringInfo s, int maxlen)
{
    resetStringInfo(s);

    unsigned char lenbuf[4];
    if (wz_getbytes((char *)lenbuf, 4) == EOF) {
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                            errmsg("unexpected EOF within message length word")));
        return EOF;
    }
    uint32 len = ((uint32)lenbuf[0] << 24) | ((uint32)lenbuf[1] << 16) | ((uint32)lenbuf[2] << 8) |
                 (uint32)lenbuf[3];
    /* A length beyond what a StringInfo can hold is as out of step as one
     * below 4: the rest of the message is not read. */
    if (len < 4 || len - 4 >= (uint32)MaxAllocSize || (maxlen > 0 && len > (uint32)maxlen)) {
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid message length")));
        return EOF;
    }
    int bodylen = (int)(len - 4);
    if (bodylen > 0) {
        /* If the buffer cannot be had, skip the body first so that the
         * connection stays in step, then let the error go on. */
        bool failed = false;
        ZQ_TRY();
        {
            enlargeStringInfo(s, bodylen);
        }
        ZQ_CATCH();
        {
            failed = true;
        }
        ZQ_END_TRY();
        if (failed) {
            if (wz_discardbytes((size_t)bodylen) == EOF)
                ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                                    errmsg("incomplete message from client")));
            ZQ_RE_THROW();
        }
        if (wz_getbytes(s->data, (size_t)bodylen) == EOF) {
            ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                                errmsg("incomplete message from client")));
            return EOF;
        }
    }
    s->len = bodylen;
    s->data[bodylen] = '\0';
    return 0;
}

/* ---- Writing ---- */

int wz_putbytes(const char *s, size_t len)
{
    if (WzCommBusy)
        return 0;
    WzCommBusy = true;
    int res = internal_putbytes(s, len);
    WzCommBusy = false;
    return res;
}

int wz_flush(void)
{
    if (WzCommBusy)
        return 0;
    WzCommBusy = true;
    int res = internal_flush();
    WzCommBusy = false;
    return res;
}

int wz_putmessage(char msgtype, const char *s, size_t len)
{
    if (DoingCopyOut || WzCommBusy)
        return 0;
    WzCommBusy = true;
    int res = 0;
    if (msgtype != 0 && internal_putbytes(&msgtype, 1) != 0)
        res = EOF;
    if (res == 0 && ZQ_PROTOCOL_MAJOR(FrontendProtocol) >= 3) {
        uint32 n = (uint32)len + 4;
        char lenbuf[4] = {(char)(n >> 24), (char)(n >> 16), (char)(n >> 8), (char)n};
        if (internal_putbytes(lenbuf, 4) != 0)
            res = EOF;
    }
    if (res == 0 && len > 0 && internal_putbytes(s, len) != 0)
        res = EOF;
    WzCommBusy = false;
    return res;
}

void wz_startcopyout(void)
{
    DoingCopyOut = true;
}

void wz_endcopyout(bool errorAbort)
{
    if (!DoingCopyOut)
        return;
    /* An old-protocol client leaves copy mode at the marker line. */
    if (errorAbort)
        wz_putbytes("\n\n\\.\n", 5);
    DoingCopyOut = false;
}

/* ---- Message building ---- */

void wz_beginmessage(StringInfo buf, char msgtype)
{
    initStringInfo(buf);
    /* The type letter waits in the cursor field until wz_endmessage. */
    buf->cursor = (unsigned char)msgtype;
}

void wz_endmessage(StringInfo buf)
{
    (void)wz_putmessage((char)buf->cursor, buf->data, (size_t)buf->len);
    pfree(buf->data);
    buf->data = nullptr;
}

void wz_puttextmessage(char msgtype, const char *str)
{
    int slen = (int)strlen(str);
    char *p = zq_server_to_client(str, slen);
    if (p != str) {
        (void)wz_putmessage(msgtype, p, strlen(p) + 1);
        pfree(p);
        return;
    }
    (void)wz_putmessage(msgtype, str, (size_t)slen + 1);
}

void wz_putemptymessage(char msgtype)
{
    (void)wz_putmessage(msgtype, nullptr, 0);
}

/* ---- TCP keepalive ---- */

int tcp_keepalives_idle = 0;
int tcp_keepalives_interval = 0;
int tcp_keepalives_count = 0;

namespace
{

/* A port whose socket is a TCP one (keepalive does not apply otherwise). */
bool is_tcp_port(const Port *port)
{
    return port != nullptr && port->local_addr.addr.ss_family != AF_UNIX &&
           port->local_addr.addr.ss_family != 0;
}

/* The socket's own value of one option, read once and remembered in
 * *deflt (-1 when it could not be read). */
int keepalive_default(Port *port, int optname, const char *optlabel, int *deflt)
{
    if (*deflt != 0)
        return *deflt;
    int value = 0;
    socklen_t size = sizeof(value);
    if (getsockopt(port->sock, IPPROTO_TCP, optname, &value, &size) < 0) {
        elog(LOG, "getsockopt(%s) failed: %m", optlabel);
        *deflt = -1;
    } else
        *deflt = value;
    return *deflt;
}

int keepalive_get(Port *port, int optname, const char *optlabel, int current, int *deflt)
{
    if (!is_tcp_port(port))
        return 0;
    if (current != 0)
        return current;
    return keepalive_default(port, optname, optlabel, deflt);
}

int keepalive_set(int value, Port *port, int optname, const char *optlabel, int *current,
                  int *deflt)
{
    if (!is_tcp_port(port) || value == *current)
        return 0;
    if (*deflt <= 0) {
        if (keepalive_default(port, optname, optlabel, deflt) < 0)
            return value == 0 ? 0 : -1;
    }
    int applied = value == 0 ? *deflt : value;
    if (setsockopt(port->sock, IPPROTO_TCP, optname, &applied, sizeof(applied)) < 0) {
        elog(LOG, "setsockopt(%s) failed: %m", optlabel);
        return -1;
    }
    *current = value;
    return 0;
}

/* The two options the platform lets a socket set, with their fields. */
struct KeepaliveOption {
    int optname;
    const char *label;
    int Port::*current;
    int Port::*deflt;
};
const KeepaliveOption KEEPALIVE_IDLE = {TCP_KEEPIDLE, "TCP_KEEPIDLE", &Port::keepalives_idle,
                                        &Port::default_keepalives_idle};
const KeepaliveOption KEEPALIVE_INTERVAL = {
    TCP_KEEPINTVL, "TCP_KEEPINTVL", &Port::keepalives_interval, &Port::default_keepalives_interval};

int keepalive_get_option(Port *port, const KeepaliveOption &opt)
{
    if (port == nullptr)
        return 0;
    return keepalive_get(port, opt.optname, opt.label, port->*opt.current, &(port->*opt.deflt));
}

int keepalive_set_option(int value, Port *port, const KeepaliveOption &opt)
{
    if (port == nullptr)
        return 0;
    return keepalive_set(value, port, opt.optname, opt.label, &(port->*opt.current),
                         &(port->*opt.deflt));
}

} // namespace

int wz_getkeepalivesidle(Port *port)
{
    return keepalive_get_option(port, KEEPALIVE_IDLE);
}

int wz_setkeepalivesidle(int idle, Port *port)
{
    return keepalive_set_option(idle, port, KEEPALIVE_IDLE);
}

int wz_getkeepalivesinterval(Port *port)
{
    return keepalive_get_option(port, KEEPALIVE_INTERVAL);
}

int wz_setkeepalivesinterval(int interval, Port *port)
{
    return keepalive_set_option(interval, port, KEEPALIVE_INTERVAL);
}

/* The probe count stays the system's: only 0 (its default) is accepted. */
int wz_getkeepalivescount(Port *)
{
    return 0;
}

int wz_setkeepalivescount(int count, Port *port)
{
    if (!is_tcp_port(port) || count == 0)
        return 0;
    elog(LOG, "setsockopt(TCP_KEEPCNT) not supported");
    return -1;
}
