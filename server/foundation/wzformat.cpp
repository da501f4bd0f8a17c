/*
 * Message and binary-value contents: see wzformat.h.
 *
 * Integers are assembled byte by byte rather than through htonl and a
 * memcpy so that the code says what the wire order is and has no alignment
 * requirement on the buffer.
 */
#include "server/foundation/wzformat.h"

#include "server/foundation/elog.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/palloc.h"

/* ---- Building ---- */

void wz_sendbyte(StringInfo buf, int byt)
{
    appendStringInfoChar(buf, (char)byt);
}

void wz_sendstring(StringInfo buf, const char *str)
{
    // The terminator is appended separately because conversion can change the length; strlen(str)
    // only describes the unconverted text.
    wz_sendtext(buf, str, (int)strlen(str));
    appendStringInfoChar(buf, '\0');
}

void wz_sendstring_escaped(StringInfo buf, const char *str)
{
    int slen = (int)strlen(str);
    char *p = zq_server_to_client_escaped(str, slen);
    // The converter returns str itself when nothing had to change, so pointer identity decides
    // both which length holds and whether there is a copy to free.
    appendBinaryStringInfo(buf, p, p != str ? (int)strlen(p) : slen);
    if (p != str)
        pfree(p);
    appendStringInfoChar(buf, '\0');
}

void wz_sendbytes(StringInfo buf, const char *data, int datalen)
{
    appendBinaryStringInfo(buf, data, datalen);
}

// The count goes out before the text, so conversion has to come first. With countincludesself,
// five bytes that need no conversion are sent as the count 9 followed by the five bytes.
void wz_sendcountedtext(StringInfo buf, const char *str, int slen, bool countincludesself)
{
    int extra = countincludesself ? 4 : 0;
    char *p = zq_server_to_client(str, slen);
    if (p != str) {
        slen = (int)strlen(p);
        wz_sendint(buf, slen + extra, 4);
        appendBinaryStringInfo(buf, p, slen);
        pfree(p);
    } else {
        wz_sendint(buf, slen + extra, 4);
        appendBinaryStringInfo(buf, str, slen);
    }
}

void wz_sendtext(StringInfo buf, const char *str, int slen)
{
    char *p = zq_server_to_client(str, slen);
    if (p != str) {
        appendBinaryStringInfo(buf, p, (int)strlen(p));
        pfree(p);
    } else {
        appendBinaryStringInfo(buf, str, slen);
    }
}

void wz_sendint(StringInfo buf, int i, int b)
{
    unsigned char bytes[4];
    // Shifting an unsigned value keeps the sign out of it. Bytes above the requested width are
    // dropped: 258 with b = 2 gives 01 02, while 300 with b = 1 gives only 2C.
    uint32 v = (uint32)i;

    switch (b) {
    case 1:
        bytes[0] = (unsigned char)v;
        break;
    case 2:
        bytes[0] = (unsigned char)(v >> 8);
        bytes[1] = (unsigned char)v;
        break;
    case 4:
        bytes[0] = (unsigned char)(v >> 24);
        bytes[1] = (unsigned char)(v >> 16);
        bytes[2] = (unsigned char)(v >> 8);
        bytes[3] = (unsigned char)v;
        break;
    default:
        elog(ERROR, "unsupported integer size %d", b);
    }
    appendBinaryStringInfo(buf, (const char *)bytes, b);
}

void wz_sendint64(StringInfo buf, int64 i)
{
    uint64 v = (uint64)i;
    wz_sendint(buf, (int)(uint32)(v >> 32), 4);
    wz_sendint(buf, (int)(uint32)v, 4);
}

void wz_sendfloat4(StringInfo buf, float4 f)
{
    uint32 bits;
    static_assert(sizeof(bits) == sizeof(f));
    // Copying the bytes keeps the bit pattern, where a cast would convert the number: 1.0 becomes
    // 0x3F800000 and is sent as 3F 80 00 00.
    memcpy(&bits, &f, sizeof(bits));
    wz_sendint(buf, (int)bits, 4);
}

void wz_sendfloat8(StringInfo buf, float8 f)
{
    int64 bits;
    static_assert(sizeof(bits) == sizeof(f));
    memcpy(&bits, &f, sizeof(bits));
    wz_sendint64(buf, bits);
}

void wz_begintypsend(StringInfo buf)
{
    initStringInfo(buf);
    /* Room for the length word of the finished value. */
    appendStringInfoCharMacro(buf, '\0');
    appendStringInfoCharMacro(buf, '\0');
    appendStringInfoCharMacro(buf, '\0');
    appendStringInfoCharMacro(buf, '\0');
}

bytea *wz_endtypsend(StringInfo buf)
{
    // The result is the buffer's own memory, not a copy, so freeing buf->data would free the value
    // too. The length counts the four reserved bytes: a value holding one 4-byte integer has
    // length 8.
    bytea *result = (bytea *)buf->data;
    /* The length word is in native order, like every stored length word. */
    SET_VARSIZE(result, buf->len);
    return result;
}

/* ---- Parsing ---- */

/* The next n bytes exist: n is not negative and no more than what is left. */
static void check_available(StringInfo msg, int n)
{
    // Comparing against the remainder avoids computing cursor + n, which could overflow for a
    // large n.
    if (n < 0 || n > msg->len - msg->cursor)
        ereport(ERROR,
                (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("insufficient data left in message")));
}

int wz_getmsgbyte(StringInfo msg)
{
    if (msg->cursor >= msg->len)
        ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("no data left in message")));
    // The cast makes byte FF come back as 255 rather than as a negative number where char is
    // signed.
    return (unsigned char)msg->data[msg->cursor++];
}

unsigned int wz_getmsgint(StringInfo msg, int b)
{
    if (b != 1 && b != 2 && b != 4)
        elog(ERROR, "unsupported integer size %d", b);
    check_available(msg, b);
    const unsigned char *p = (const unsigned char *)msg->data + msg->cursor;
    unsigned int result = 0;
    // Each step moves the earlier bytes up by eight bits: 01 02 gives 1, then 258.
    for (int k = 0; k < b; k++)
        result = (result << 8) | p[k];
    msg->cursor += b;
    return result;
}

int64 wz_getmsgint64(StringInfo msg)
{
    // Checking all eight bytes first means a message with only four to seven left fails before the
    // cursor moves.
    check_available(msg, 8);
    uint64 hi = wz_getmsgint(msg, 4);
    uint64 lo = wz_getmsgint(msg, 4);
    return (int64)((hi << 32) | lo);
}

float4 wz_getmsgfloat4(StringInfo msg)
{
    uint32 bits = wz_getmsgint(msg, 4);
    float4 f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

float8 wz_getmsgfloat8(StringInfo msg)
{
    int64 bits = wz_getmsgint64(msg);
    float8 f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

const char *wz_getmsgbytes(StringInfo msg, int datalen)
{
    check_available(msg, datalen);
    // The bytes are not terminated here, so the caller must go by datalen.
    const char *result = msg->data + msg->cursor;
    msg->cursor += datalen;
    return result;
}

void wz_copymsgbytes(StringInfo msg, char *buf, int datalen)
{
    check_available(msg, datalen);
    memcpy(buf, msg->data + msg->cursor, datalen);
    msg->cursor += datalen;
}

// The result never points into the message: it is either the converter's new string or a palloc'd
// copy, made because the raw bytes carry no terminator of their own.
char *wz_getmsgtext(StringInfo msg, int rawbytes, int *nbytes)
{
    check_available(msg, rawbytes);
    const char *str = msg->data + msg->cursor;
    msg->cursor += rawbytes;

    char *p = zq_client_to_server(str, rawbytes);
    if (p != str) {
        if (nbytes)
            *nbytes = (int)strlen(p);
        return p;
    }
    p = (char *)palloc(rawbytes + 1);
    memcpy(p, str, rawbytes);
    p[rawbytes] = '\0';
    if (nbytes)
        *nbytes = rawbytes;
    return p;
}

const char *wz_getmsgstring(StringInfo msg)
{
    // Even an empty string needs its NUL byte, so a cursor at the end is an error.
    if (msg->cursor < 0 || msg->cursor >= msg->len)
        ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid string in message")));
    const char *str = msg->data + msg->cursor;
    /* The terminator must lie inside the message, not in whatever follows. */
    const void *nul = memchr(str, '\0', (size_t)(msg->len - msg->cursor));
    if (nul == nullptr)
        ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid string in message")));
    int slen = (int)((const char *)nul - str);
    // The extra one skips the terminator: for "ab" slen is 2 and the cursor moves by 3.
    msg->cursor += slen + 1;
    // Without conversion this points into the message buffer, unlike wz_getmsgtext, so the string
    // lasts only as long as that buffer.
    return zq_client_to_server(str, slen);
}

void wz_getmsgend(StringInfo msg)
{
    if (msg->cursor != msg->len)
        ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid message format")));
}
