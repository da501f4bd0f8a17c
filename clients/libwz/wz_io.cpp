/*
 * The connection's byte buffers: reading and writing protocol values
 * (network byte order), framing messages, filling the input buffer from the
 * socket, sending the output buffer, and waiting on the socket.
 *
 * Get routines return 0 on success and EOF when the message in the buffer
 * is shorter than what is asked (the caller then treats the message as
 * malformed, because framing guarantees the whole message is present).
 * Put routines return 0, or EOF when memory runs out.
 */
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "clients/libwz/wz_int.h"

#include <openssl/ssl.h>

namespace
{

/* Smallest free space worth a read call. */
constexpr size_t READ_CHUNK = 8192;
/* A message longer than this cannot be valid: the server never sends one. */
constexpr size_t MAX_MESSAGE_LENGTH = 0x3FFFFFFF;

// Grows the input buffer to hold at least needed bytes in total, not needed more bytes. Doubling
// keeps repeated growth cheap: with 8192 bytes allocated and 20000 needed, the size goes to 16384,
// then 32768.
bool enlargeInput(WZconn *conn, size_t needed)
{
    if (needed <= conn->inBufSize)
        return true;
    size_t newsize = conn->inBufSize > 0 ? conn->inBufSize : READ_CHUNK;
    while (newsize < needed)
        newsize *= 2;
    // The result goes into a separate pointer because a failed realloc leaves the old block valid,
    // and conn must go on owning it.
    char *newbuf = (char *)realloc(conn->inBuffer, newsize);
    if (newbuf == nullptr)
        return false;
    conn->inBuffer = newbuf;
    conn->inBufSize = newsize;
    return true;
}

// Makes room for bytes more after outCount, growing as enlargeInput does. Growth may move the
// buffer, so callers keep offsets into it, never pointers.
bool enlargeOutput(WZconn *conn, size_t bytes)
{
    size_t needed = conn->outCount + bytes;
    // The first test catches size_t wrap-around. The second limits everything still queued, not
    // just the message being built.
    if (needed < conn->outCount || needed > MAX_MESSAGE_LENGTH)
        return false;
    if (needed <= conn->outBufSize)
        return true;
    size_t newsize = conn->outBufSize > 0 ? conn->outBufSize : READ_CHUNK;
    while (newsize < needed)
        newsize *= 2;
    char *newbuf = (char *)realloc(conn->outBuffer, newsize);
    if (newbuf == nullptr)
        return false;
    conn->outBuffer = newbuf;
    conn->outBufSize = newsize;
    return true;
}

/* Moves unread input to the start of the buffer. */
void compactInput(WZconn *conn)
{
    if (conn->inStart == 0)
        return;
    size_t unread = conn->inEnd - conn->inStart;
    if (unread > 0)
        memmove(conn->inBuffer, conn->inBuffer + conn->inStart, unread);
    // The cursor and message end are offsets into the same buffer, so they shift with the data and
    // a half-read message stays readable.
    conn->inCursor -= conn->inStart;
    // inMsgEnd may lie behind inStart once its message is consumed; a plain subtraction would then
    // wrap to a huge bound.
    conn->inMsgEnd = conn->inMsgEnd >= conn->inStart ? conn->inMsgEnd - conn->inStart : 0;
    conn->inEnd = unread;
    conn->inStart = 0;
}

} // namespace

int wzGetc(char *result, WZconn *conn)
{
    // The bound is the end of the framed message, not inEnd, so a short message cannot make a
    // getter read into the next one.
    if (conn->inCursor >= conn->inMsgEnd)
        return EOF;
    *result = conn->inBuffer[conn->inCursor++];
    return 0;
}

int wzGets(WZExpBuffer buf, WZconn *conn)
{
    const char *start = conn->inBuffer + conn->inCursor;
    // The terminator must lie inside the message. If it does not, neither buf nor the cursor has
    // been touched.
    const char *nul = (const char *)memchr(start, '\0', conn->inMsgEnd - conn->inCursor);
    if (nul == nullptr)
        return EOF;
    resetWZExpBuffer(buf);
    appendBinaryWZExpBuffer(buf, start, (size_t)(nul - start));
    // Steps over the terminator too: reading "abc" advances the cursor by 4.
    conn->inCursor += (size_t)(nul - start) + 1;
    return 0;
}

int wzGetnchar(char *s, size_t len, WZconn *conn)
{
    if (len > conn->inMsgEnd - conn->inCursor)
        return EOF;
    memcpy(s, conn->inBuffer + conn->inCursor, len);
    conn->inCursor += len;
    return 0;
}

int wzGetInt(int *result, size_t bytes, WZconn *conn)
{
    WzAssert(bytes == 2 || bytes == 4);
    // Comparing against the remaining length avoids overflow in the sum, but relies on inCursor
    // never passing inMsgEnd.
    if (bytes > conn->inMsgEnd - conn->inCursor)
        return EOF;
    // Unsigned bytes keep values above 127 from being sign-extended in the shifts. The casts
    // through int16_t and int32_t then restore the sign: FF FF reads as -1, 01 02 as 258.
    const unsigned char *p = (const unsigned char *)conn->inBuffer + conn->inCursor;
    if (bytes == 2)
        *result = (int)(int16_t)(uint16_t)((p[0] << 8) | p[1]);
    else
        *result = (int)(int32_t)((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 |
                                 (uint32_t)p[3]);
    conn->inCursor += bytes;
    return 0;
}

int wzPutMsgStart(char msg_type, WZconn *conn)
{
    size_t header = msg_type ? 5 : 4;
    if (!enlargeOutput(conn, header))
        return EOF;
    // Stored as an offset because later puts may reallocate the buffer before wzPutMsgEnd comes
    // back to it.
    conn->outMsgStart = conn->outCount;
    conn->outMsgTyped = msg_type != 0;
    if (msg_type)
        conn->outBuffer[conn->outCount] = msg_type;
    conn->outCount += header; /* the length word is filled in at the end */
    return 0;
}

int wzPutnchar(const char *s, size_t len, WZconn *conn)
{
    if (!enlargeOutput(conn, len))
        return EOF;
    memcpy(conn->outBuffer + conn->outCount, s, len);
    conn->outCount += len;
    return 0;
}

int wzPutc(char c, WZconn *conn)
{
    return wzPutnchar(&c, 1, conn);
}

int wzPuts(const char *s, WZconn *conn)
{
    // The terminating NUL is sent as well, since it marks the end of the string on the wire.
    return wzPutnchar(s, strlen(s) + 1, conn);
}

int wzPutInt(int value, size_t bytes, WZconn *conn)
{
    WzAssert(bytes == 2 || bytes == 4);
    unsigned char b[4];
    // Only the low 16 bits survive a two-byte put, so the caller must pass a value that fits.
    uint32_t v = (uint32_t)value;
    if (bytes == 2) {
        b[0] = (unsigned char)(v >> 8);
        b[1] = (unsigned char)v;
    } else {
        b[0] = (unsigned char)(v >> 24);
        b[1] = (unsigned char)(v >> 16);
        b[2] = (unsigned char)(v >> 8);
        b[3] = (unsigned char)v;
    }
    return wzPutnchar((const char *)b, bytes, conn);
}

int wzPutMsgEnd(WZconn *conn)
{
    // The length counts itself but not the type byte. A typed message holding "abc" occupies 9
    // bytes with its NUL, and its length word says 8.
    size_t lenPos = conn->outMsgStart + (conn->outMsgTyped ? 1 : 0);
    uint32_t len = htonl((uint32_t)(conn->outCount - lenPos));
    memcpy(conn->outBuffer + lenPos, &len, 4);
    return 0;
}

void wzCloseSocket(WZconn *conn)
{
    wzCloseSsl(conn);
    if (conn->sock >= 0)
        close(conn->sock);
    // Marks the socket closed for wzReadData, wzWait and wzFlush, and keeps a second call from
    // closing a descriptor number that has since been reused.
    conn->sock = -1;
}

namespace
{

/* Notes the connection as lost: closes the socket, sets the message. */
void wzConnectionLost(WZconn *conn, const char *why)
{
    conn->status = CONNECTION_BAD;
    wzCloseSocket(conn);
    // Unsent output is useless now, but unread input is left alone. The reason is appended, so
    // text already in errorMessage survives.
    conn->outCount = 0;
    appendWZExpBufferStr(&conn->errorMessage, why);
}

} // namespace

int wzReadData(WZconn *conn)
{
    if (conn->sock < 0) {
        printfWZExpBuffer(&conn->errorMessage, "connection not open\n");
        return -1;
    }
    compactInput(conn);
    bool gotData = false;
    for (;;) {
        // Guarantees READ_CHUNK bytes of space before each read. With 16384 allocated and 10000 in
        // use, 18192 are needed and the buffer grows to 32768.
        if (conn->inBufSize - conn->inEnd < READ_CHUNK &&
            !enlargeInput(conn, conn->inEnd + READ_CHUNK)) {
            if (gotData)
                return 1;
            printfWZExpBuffer(&conn->errorMessage, "out of memory\n");
            return -1;
        }
        size_t room = conn->inBufSize - conn->inEnd;
        ssize_t n = wzSecureRead(conn, conn->inBuffer + conn->inEnd, room);
        if (n > 0) {
            conn->inEnd += (size_t)n;
            gotData = true;
            // Anything left after a short read is picked up by the next call; wzWait checks
            // SSL_pending for bytes that poll would not show.
            if ((size_t)n < room)
                return 1;
            continue; /* the buffer filled: there may be more */
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return gotData ? 1 : 0;
        if (gotData)
            return 1; /* report the end of the stream next time */
        // Zero means the server closed the stream; errno is meaningless then, so n is tested
        // first.
        if (n == 0 || errno == ECONNRESET || errno == EPIPE)
            wzConnectionLost(conn, WZ_LOST_CONNECTION_TEXT);
        else {
            char text[256];
            // The text is formatted before wzConnectionLost runs, because closing the socket may
            // change errno.
            snprintf(text, sizeof text, "could not receive data from server: %s\n",
                     strerror(errno));
            wzConnectionLost(conn, text);
        }
        return -1;
    }
}

int wzWait(bool forRead, bool forWrite, WZconn *conn)
{
    if (conn->sock < 0) {
        printfWZExpBuffer(&conn->errorMessage, "socket not open\n");
        return -1;
    }
    /* SSL may hold decrypted bytes that the socket no longer shows. */
    if (forRead && conn->ssl != nullptr && SSL_pending(conn->ssl) > 0)
        return 0;
    struct pollfd pfd;
    pfd.fd = conn->sock;
    pfd.events = (short)((forRead ? POLLIN : 0) | (forWrite ? POLLOUT : 0));
    for (;;) {
        pfd.revents = 0;
        int rc = poll(&pfd, 1, -1);
        // An error or hang-up on the socket also counts as ready; the read or write that follows
        // reports it.
        if (rc > 0)
            return 0;
        if (rc < 0 && errno != EINTR) {
            appendWZExpBuffer(&conn->errorMessage, "select() failed: %s\n", strerror(errno));
            return -1;
        }
    }
}

// Call this only between whole messages: sent bytes are removed from the front of the buffer
// without adjusting outMsgStart, so wzPutMsgEnd would patch the wrong place.
int wzFlush(WZconn *conn)
{
    size_t sent = 0;
    int result = 0;
    while (sent < conn->outCount) {
        if (conn->sock < 0) {
            printfWZExpBuffer(&conn->errorMessage, "connection not open\n");
            result = -1;
            break;
        }
        ssize_t n = wzSecureWrite(conn, conn->outBuffer + sent, conn->outCount - sent);
        if (n > 0) {
            sent += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (conn->nonblocking) {
                result = 1;
                break;
            }
            /* Wait, but keep reading: a server blocked on sending to us
             * would otherwise never read what we send. */
            if (wzWait(true, true, conn) < 0 || wzReadData(conn) < 0) {
                result = -1;
                break;
            }
            continue;
        }
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
            wzConnectionLost(conn, WZ_LOST_CONNECTION_TEXT);
        } else {
            char text[256];
            snprintf(text, sizeof text, "could not send data to server: %s\n",
                     n < 0 ? strerror(errno) : "connection closed");
            wzConnectionLost(conn, text);
        }
        // Returns directly because wzConnectionLost has zeroed outCount, and outCount - sent would
        // wrap below.
        return -1;
    }
    // Also runs when the socket is full in non-blocking mode: with 6000 of 10000 bytes sent, the
    // other 4000 move to the front for the next call.
    if (result >= 0 && sent > 0) {
        memmove(conn->outBuffer, conn->outBuffer + sent, conn->outCount - sent);
        conn->outCount -= sent;
    }
    return result;
}

int wzFlushBlocking(WZconn *conn)
{
    int rc;
    // Only non-blocking mode yields 1 here; otherwise wzFlush does its own waiting.
    while ((rc = wzFlush(conn)) > 0) {
        if (wzWait(false, true, conn) < 0)
            return -1;
    }
    return rc;
}

int wzPeekMessage(WZconn *conn, char *type, size_t *bodyLen)
{
    if (conn->inEnd - conn->inStart < 5)
        return 0;
    const unsigned char *p = (const unsigned char *)conn->inBuffer + conn->inStart;
    uint32_t len = (uint32_t)p[1] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 8 | p[4];
    // The length includes its own four bytes, so anything smaller is impossible.
    if (len < 4 || len > MAX_MESSAGE_LENGTH) {
        char text[128];
        snprintf(text, sizeof text,
                 "invalid message length %u from server (type 0x%02x): lost synchronization\n", len,
                 p[0]);
        wzConnectionLost(conn, text);
        // Without a trustworthy length the next message cannot be located, so the remaining input
        // is dropped, unlike after an ordinary lost connection.
        conn->inStart = conn->inCursor = conn->inEnd = 0;
        return -1;
    }
    // The type byte is not counted in the length: a length of 20 means 21 bytes in all and a body
    // of 16.
    size_t total = 1 + (size_t)len;
    if (conn->inEnd - conn->inStart < total) {
        /* Make room for the whole message now, so one read can finish it. */
        compactInput(conn);
        if (!enlargeInput(conn, total)) {
            wzConnectionLost(conn, "out of memory for incoming message\n");
            conn->inStart = conn->inCursor = conn->inEnd = 0;
            return -1;
        }
        return 0;
    }
    *type = (char)p[0];
    *bodyLen = (size_t)len - 4;
    conn->inCursor = conn->inStart + 5;
    // Sets the limit that the get routines obey, so they may be used only after a return of 1.
    conn->inMsgEnd = conn->inStart + total;
    return 1;
}

void wzConsumeMessage(WZconn *conn, size_t bodyLen)
{
    // bodyLen must be the value wzPeekMessage gave. Until this call, peeking returns the same
    // message again; afterwards, body bytes the getters left unread are skipped.
    conn->inStart += 5 + bodyLen;
    conn->inCursor = conn->inStart;
}
