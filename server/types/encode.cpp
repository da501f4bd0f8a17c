/*
 * encode and decode: bytea to text in a named encoding (hex, base64,
 * escape) and back.
 *
 * Each encoding is a row of a small table: its name, an upper bound of the
 * encoded and decoded size, and the two routines that fill a buffer of that
 * size and return the bytes written.  Bounds are computed in 64 bits, so an
 * input near the largest value gives the allocator's size error rather than
 * a wrapped size.  The escape form is the one of bytea input (the
 * escape_decode routines serve byteain too).
 *
 * The escape form is text of the session: where that is read by
 * characters of the client encoding (a SQL_ASCII database,
 * zq_text_encoding), a multibyte character is written and read whole, so
 * that a later byte 0x5C is neither doubled nor read as an escape.
 */
#include <climits>

#include "port/zq_strcasecmp.h"
#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/types/varlena.h"

namespace
{

struct zq_encoding {
    const char *name;
    uint64 (*encode_len)(const char *data, int dlen);
    uint64 (*decode_len)(const char *data, int dlen);
    uint64 (*encode)(const char *data, int dlen, char *res);
    uint64 (*decode)(const char *data, int dlen, char *res);
};

inline bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

[[noreturn]] void bad_data(const char *fmt, char c = 0)
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg(fmt, c)));
    __builtin_unreachable();
}

/* ---- hex ---- */

const char hextbl[] = "0123456789abcdef";

uint64 hex_encode(const char *src, int len, char *dst)
{
    for (int i = 0; i < len; i++) {
        unsigned char c = (unsigned char)src[i];
        *dst++ = hextbl[c >> 4];
        *dst++ = hextbl[c & 0xF];
    }
    return (uint64)len * 2;
}

/* The value of a hexadecimal digit (character codes 1 to 126 only). */
int get_hex(char c)
{
    unsigned char u = (unsigned char)c;
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    bad_data("invalid hexadecimal digit: \"%c\"", c);
}

uint64 hex_decode(const char *src, int len, char *dst)
{
    const char *s = src, *srcend = src + len;
    char *p = dst;
    while (s < srcend) {
        if (is_blank(*s)) {
            s++;
            continue;
        }
        int v1 = get_hex(*s++) << 4;
        if (s >= srcend)
            bad_data("invalid hexadecimal data: odd number of digits");
        *p++ = (char)(v1 | get_hex(*s++));
    }
    return (uint64)(p - dst);
}

uint64 hex_enc_len(const char *, int len)
{
    return (uint64)len * 2;
}

uint64 hex_dec_len(const char *, int len)
{
    return (uint64)len / 2;
}

/* ---- base64 ---- */

const char b64chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/* Lines of 76 characters (57 input bytes), each ended by a newline. */
uint64 b64_encode(const char *src, int len, char *dst)
{
    char *p = dst, *lend = dst + 76;
    const unsigned char *s = (const unsigned char *)src, *end = s + len;
    int pos = 2;
    uint32 buf = 0;
    while (s < end) {
        buf |= (uint32)*s << (pos << 3);
        pos--;
        s++;
        if (pos < 0) {
            *p++ = b64chars[(buf >> 18) & 0x3f];
            *p++ = b64chars[(buf >> 12) & 0x3f];
            *p++ = b64chars[(buf >> 6) & 0x3f];
            *p++ = b64chars[buf & 0x3f];
            pos = 2;
            buf = 0;
        }
        if (p >= lend) {
            *p++ = '\n';
            lend = p + 76;
        }
    }
    if (pos != 2) {
        *p++ = b64chars[(buf >> 18) & 0x3f];
        *p++ = b64chars[(buf >> 12) & 0x3f];
        *p++ = (pos == 0) ? b64chars[(buf >> 6) & 0x3f] : '=';
        *p++ = '=';
    }
    return (uint64)(p - dst);
}

int b64_value(unsigned char c)
{
    if (c == 0 || c >= 127)
        return -1;
    const char *hit = strchr(b64chars, c);
    return hit != nullptr ? (int)(hit - b64chars) : -1;
}

/*
 * Blanks are skipped; = counts as 0, and the first = decides how many bytes
 * every group yields from then on: at the third place of a group one, at
 * the fourth two.
 */
uint64 b64_decode(const char *src, int len, char *dst)
{
    const unsigned char *s = (const unsigned char *)src, *srcend = s + len;
    char *p = dst;
    uint32 buf = 0;
    int pos = 0, end = 0;
    while (s < srcend) {
        unsigned char c = *s++;
        if (is_blank((char)c))
            continue;
        int b = 0;
        if (c == '=') {
            if (end == 0) {
                if (pos == 2)
                    end = 1;
                else if (pos == 3)
                    end = 2;
                else
                    bad_data("unexpected \"=\"");
            }
        } else if ((b = b64_value(c)) < 0) {
            bad_data("invalid symbol");
        }
        buf = (buf << 6) + (uint32)b;
        if (++pos == 4) {
            *p++ = (char)((buf >> 16) & 255);
            if (end == 0 || end > 1)
                *p++ = (char)((buf >> 8) & 255);
            if (end == 0 || end > 2)
                *p++ = (char)(buf & 255);
            buf = 0;
            pos = 0;
        }
    }
    if (pos != 0)
        bad_data("invalid end sequence");
    return (uint64)(p - dst);
}

uint64 b64_enc_len(const char *, int len)
{
    return ((uint64)len + 2) * 4 / 3 + (uint64)len / 57;
}

uint64 b64_dec_len(const char *, int len)
{
    return (uint64)len * 3 / 4;
}

/* ---- escape ---- */

/* A zero byte as backslash 000, a backslash doubled, all else as it is
 * (a multibyte character of the session's text whole). */
uint64 esc_encode(const char *src, int len, char *dst)
{
    int encoding = zq_text_encoding();
    char *p = dst;
    for (int i = 0; i < len;) {
        int l = zq_text_char_len(encoding, src + i, (size_t)(len - i));
        if (l > 1) {
            memcpy(p, src + i, (size_t)l);
            p += l;
        } else if (src[i] == '\0') {
            memcpy(p, "\\000", 4);
            p += 4;
        } else if (src[i] == '\\') {
            *p++ = '\\';
            *p++ = '\\';
        } else {
            *p++ = src[i];
        }
        i += l;
    }
    return (uint64)(p - dst);
}

uint64 esc_enc_len(const char *src, int len)
{
    /* Every byte of a multibyte character counts 1; the bound holds. */
    uint64 n = 0;
    for (int i = 0; i < len; i++)
        n += src[i] == '\0' ? 4 : src[i] == '\\' ? 2 : 1;
    return n;
}

uint64 esc_decode_any(const char *src, int len, char *dst)
{
    return (uint64)esc_decode(src, len, dst);
}

uint64 esc_dec_len_any(const char *src, int len)
{
    return (uint64)esc_dec_len(src, len);
}

const zq_encoding encodings[] = {
    {"hex", hex_enc_len, hex_dec_len, hex_encode, hex_decode},
    {"base64", b64_enc_len, b64_dec_len, b64_encode, b64_decode},
    {"escape", esc_enc_len, esc_dec_len_any, esc_encode, esc_decode_any},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const zq_encoding *zq_find_encoding(const char *name)
{
    for (const zq_encoding *e = encodings; e->name != nullptr; e++)
        if (zq_strcasecmp(e->name, name) == 0)
            return e;
    return nullptr;
}

/* Runs the chosen routine of the format's row over data into a new value
 * of the estimated size. */
struct varlena *convert_by_format(FunctionCallInfo fcinfo, bool encoding)
{
    struct varlena *data = ZQ_GETARG_VARLENA_P(0);
    char *name = DatumGetCString(DirectFunctionCall1(textout, ZQ_GETARG_DATUM(1)));
    const zq_encoding *enc = zq_find_encoding(name);
    if (enc == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("unrecognized encoding: \"%s\"", name)));

    int dlen = VARDATA_LEN(data);
    uint64 estimate = (encoding ? enc->encode_len : enc->decode_len)(VARDATA(data), dlen);
    struct varlena *result = palloc_sized<struct varlena>(estimate + VARHDRSZ);
    uint64 reslen = (encoding ? enc->encode : enc->decode)(VARDATA(data), dlen, VARDATA(result));
    if (reslen > estimate)
        elog(FATAL, encoding ? "overflow - encode estimate too small"
                             : "overflow - decode estimate too small");
    SET_VARSIZE(result, (int32)reslen + VARHDRSZ);
    return result;
}

} // namespace

/* ---- The bytea escape form, also read by byteain ---- */

static inline bool is_oct_first(char c)
{
    return c >= '0' && c <= '3';
}
static inline bool is_oct(char c)
{
    return c >= '0' && c <= '7';
}

/* Bytes taken by the escape sequence at s (len bytes left, s[0] a
 * backslash), or 0 when it is malformed. */
static int escape_length(const char *s, int len)
{
    if (len >= 4 && is_oct_first(s[1]) && is_oct(s[2]) && is_oct(s[3]))
        return 4;
    if (len >= 2 && s[1] == '\\')
        return 2;
    return 0;
}

[[noreturn]] static void bytea_syntax_error()
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for type bytea")));
    __builtin_unreachable();
}

int esc_dec_len(const char *src, int len)
{
    int encoding = zq_text_encoding();
    int n = 0;
    for (int i = 0; i < len;) {
        if (src[i] != '\\') {
            int l = zq_text_char_len(encoding, src + i, (size_t)(len - i));
            i += l;
            n += l;
            continue;
        }
        int step = escape_length(src + i, len - i);
        if (step == 0)
            bytea_syntax_error();
        i += step;
        n++;
    }
    return n;
}

int esc_decode(const char *src, int len, char *dst)
{
    int encoding = zq_text_encoding();
    char *p = dst;
    for (int i = 0; i < len;) {
        if (src[i] != '\\') {
            int l = zq_text_char_len(encoding, src + i, (size_t)(len - i));
            memcpy(p, src + i, (size_t)l);
            p += l;
            i += l;
            continue;
        }
        int step = escape_length(src + i, len - i);
        if (step == 4)
            *p++ = (char)(((src[i + 1] - '0') << 6) | ((src[i + 2] - '0') << 3) | (src[i + 3] - '0'));
        else if (step == 2)
            *p++ = '\\';
        else
            bytea_syntax_error();
        i += step;
    }
    return (int)(p - dst);
}

Datum binary_encode(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(convert_by_format(fcinfo, true));
}

Datum binary_decode(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BYTEA_P(convert_by_format(fcinfo, false));
}
