/*
 * Text helpers of the interface: quoting for SQL literals, bytea escaping,
 * encoding names and character lengths (from the shared tables), and the
 * signal installer.
 *
 * WZescapeString looks at single bytes, which is right only where no
 * character holds an ASCII byte after its first; WZescapeStringConn steps
 * over whole characters of the connection's client encoding, the encoding
 * the server reads the text in.
 */
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "clients/libwz/wz_encoding.h"
#include "clients/libwz/wz_int.h"
#include "port/zq_mbtext.h"

extern "C" {

size_t WZescapeString(char *to, const char *from, size_t length)
{
    char *target = to;
    for (size_t i = 0; i < length && from[i] != '\0'; i++) {
        char c = from[i];
        if (c == '\'' || c == '\\')
            *target++ = c;
        *target++ = c;
    }
    *target = '\0';
    return (size_t)(target - to);
}

size_t WZescapeStringConn(WZconn *conn, char *to, const char *from, size_t length, int *error)
{
    if (error != nullptr)
        *error = 0;
    if (conn == nullptr) {
        /* No connection, no encoding to read the text in. */
        *to = '\0';
        if (error != nullptr)
            *error = 1;
        return 0;
    }
    size_t bad;
    long n = zq_mb_escape_quotes(conn->client_encoding, to, from, length, &bad);
    if (n >= 0)
        return (size_t)n;
    char msg[ZQ_MB_MESSAGE_SIZE];
    zq_mb_invalid_message(conn->client_encoding, from + bad, strnlen(from, length) - bad, msg);
    printfWZExpBuffer(&conn->errorMessage, "%s\n", msg);
    if (error != nullptr)
        *error = 1;
    return 0;
}

unsigned char *WZescapeBytea(const unsigned char *from, size_t from_length, size_t *to_length)
{
    /* Inside a string literal: bytes outside 0x20..0x7e become \\ooo, a
     * quote \\047 and a backslash \\\\ (the literal halves the backslashes,
     * the bytea input halves them again). */
    size_t len = 1;
    for (size_t i = 0; i < from_length; i++) {
        unsigned char c = from[i];
        if (c < 0x20 || c > 0x7e || c == '\'')
            len += 5;
        else if (c == '\\')
            len += 4;
        else
            len += 1;
        if (len > SIZE_MAX / 2)
            return nullptr;
    }
    unsigned char *result = malloc_array<unsigned char>(len);
    if (result == nullptr)
        return nullptr;
    unsigned char *rp = result;
    for (size_t i = 0; i < from_length; i++) {
        unsigned char c = from[i];
        if (c < 0x20 || c > 0x7e || c == '\'') {
            rp[0] = '\\';
            rp[1] = '\\';
            rp[2] = (unsigned char)('0' + (c >> 6));
            rp[3] = (unsigned char)('0' + ((c >> 3) & 7));
            rp[4] = (unsigned char)('0' + (c & 7));
            rp += 5;
        } else if (c == '\\') {
            memcpy(rp, "\\\\\\\\", 4);
            rp += 4;
        } else {
            *rp++ = c;
        }
    }
    *rp = '\0';
    if (to_length != nullptr)
        *to_length = len;
    return result;
}

int WZmblen(const unsigned char *s, int encoding)
{
    return wzEncodingMblen(s, encoding);
}

int WZdsplen(const unsigned char *s, int encoding)
{
    return wzEncodingDsplen(s, encoding);
}

int zq_utf_mblen(const unsigned char *s)
{
    return wzUtfMblen(s);
}

int zq_char_to_encoding(const char *name)
{
    return name != nullptr ? wzEncodingId(name) : -1;
}

const char *zq_encoding_to_char(int encoding)
{
    return wzEncodingName(encoding);
}

int zq_valid_server_encoding(const char *name)
{
    return name != nullptr ? wzValidServerEncoding(name) : -1;
}

int WZenv2encoding(void)
{
    const char *name = getenv("ZQCLIENTENCODING");
    int enc = name != nullptr && name[0] != '\0' ? wzEncodingId(name) : -1;
    return enc >= 0 ? enc : 0;
}

wzsigfunc wzsignal(int signo, wzsigfunc func)
{
    struct sigaction act, oact;
    act.sa_handler = func;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;
    /* An alarm is meant to interrupt what is waiting. */
    if (signo != SIGALRM)
        act.sa_flags |= SA_RESTART;
    if (sigaction(signo, &act, &oact) < 0)
        return SIG_ERR;
    return oact.sa_handler;
}

} // extern "C"
