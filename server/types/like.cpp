/*
 * LIKE and ILIKE for text and name subjects, LIKE for bytea, and
 * like_escape, which rewrites a pattern with a chosen escape character
 * into the internal form.
 *
 * Internal pattern form: "%" matches any run of characters, "_" exactly one
 * character, a backslash makes the next character literal; every other
 * character matches itself.  One recursive routine (like_match) does the
 * matching, instantiated for each way of stepping over and comparing
 * characters: bytes (single-byte encodings and bytea), bytes folded with
 * tolower, multibyte characters, and multibyte characters folded.
 *
 * The routine answers LIKE_TRUE, LIKE_FALSE or LIKE_ABORT; the last means
 * that no later start in the subject can match the rest of the pattern
 * either, which ends every enclosing scan at once.  Recursion happens only
 * after a run of "%", so its depth is bounded by the number of such runs;
 * each level checks the stack depth (54001 instead of a crash on a hostile
 * pattern) and each scan step services a query cancel.
 */
#include <cctype>

#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/types/varlena.h"

namespace
{

constexpr int LIKE_TRUE = 1;
constexpr int LIKE_FALSE = 0;
constexpr int LIKE_ABORT = -1;

/* ---- How characters are stepped over and compared ---- */

/* Bytes, compared as they are (MatchText, MatchBytea). */
struct ByteChars {
    static int len(const char *, int) { return 1; }
    static bool eq(const char *t, int, const char *p, int) { return *t == *p; }
};

/* Bytes, compared after the C library's tolower (MatchTextIC). */
struct ByteCharsIC : ByteChars {
    static bool eq(const char *t, int, const char *p, int)
    {
        return tolower((unsigned char)*t) == tolower((unsigned char)*p);
    }
};

/* Characters of the database encoding (MBMatchText). */
struct MBChars {
    static int len(const char *p, int left)
    {
        int l = zq_mblen(p);
        return l < left ? l : left;
    }
    static bool eq(const char *t, int tleft, const char *p, int pleft)
    {
        int l = len(t, tleft);
        return *t == *p && l == len(p, pleft) && memcmp(t, p, l) == 0;
    }
};

/* A character's value lower-cased: the C library's tolower below 256. */
zq_wchar fold_wchar(const char *s, int len)
{
    zq_wchar w[2] = {0, 0};
    zq_mb2wchar_with_len(s, w, len);
    return w[0] < 256 ? (zq_wchar)tolower((int)w[0]) : w[0];
}

/* Characters of the database encoding, folded (MBMatchTextIC).  An ASCII
 * character never equals a non-ASCII one. */
struct MBCharsIC : MBChars {
    static bool eq(const char *t, int tleft, const char *p, int pleft)
    {
        bool tascii = (unsigned char)*t < 0x80, pascii = (unsigned char)*p < 0x80;
        if (tascii && pascii)
            return tolower((unsigned char)*t) == tolower((unsigned char)*p);
        if (tascii != pascii)
            return false;
        return fold_wchar(t, len(t, tleft)) == fold_wchar(p, len(p, pleft));
    }
};

/* ---- The matching routine ---- */

template <class C> int like_match(const char *t, int tlen, const char *p, int plen)
{
    check_stack_depth();

    if (plen == 1 && *p == '%')
        return LIKE_TRUE;

    while (tlen > 0 && plen > 0) {
        if (*p == '\\') {
            /* The next pattern character is literal. */
            p++;
            plen--;
            if (plen <= 0)
                return LIKE_FALSE;
        } else if (*p == '%') {
            while (plen > 0 && *p == '%') {
                p++;
                plen--;
            }
            if (plen <= 0)
                return LIKE_TRUE;
            /* Try the rest of the pattern at every subject position whose
             * character can start it. */
            while (tlen > 0) {
                if (*p == '\\' || *p == '_' || C::eq(t, tlen, p, plen)) {
                    int matched = like_match<C>(t, tlen, p, plen);
                    if (matched != LIKE_FALSE)
                        return matched;
                }
                int step = C::len(t, tlen);
                t += step;
                tlen -= step;
                CHECK_FOR_INTERRUPTS();
            }
            return LIKE_ABORT;
        } else if (*p == '_') {
            int step = C::len(t, tlen);
            t += step;
            tlen -= step;
            p++;
            plen--;
            continue;
        }
        if (!C::eq(t, tlen, p, plen))
            return LIKE_FALSE;
        int tstep = C::len(t, tlen), pstep = C::len(p, plen);
        t += tstep;
        tlen -= tstep;
        p += pstep;
        plen -= pstep;
    }

    if (tlen > 0)
        return LIKE_FALSE;
    while (plen > 0 && *p == '%') {
        p++;
        plen--;
    }
    return plen <= 0 ? LIKE_TRUE : LIKE_ABORT;
}

int MatchText(const char *t, int tlen, const char *p, int plen)
{
    return like_match<ByteChars>(t, tlen, p, plen);
}
int MatchTextIC(const char *t, int tlen, const char *p, int plen)
{
    return like_match<ByteCharsIC>(t, tlen, p, plen);
}
int MBMatchText(const char *t, int tlen, const char *p, int plen)
{
    return like_match<MBChars>(t, tlen, p, plen);
}
int MBMatchTextIC(const char *t, int tlen, const char *p, int plen)
{
    return like_match<MBCharsIC>(t, tlen, p, plen);
}
/* bytea: bytes compared as they are. */
int MatchBytea(const char *t, int tlen, const char *p, int plen)
{
    return like_match<ByteChars>(t, tlen, p, plen);
}

bool like(const char *s, int slen, const text *pat, bool icase)
{
    const char *p = VARDATA((text *)pat);
    int plen = VARDATA_LEN(pat);
    int result;
    if (zq_database_encoding_max_length() == 1)
        result = icase ? MatchTextIC(s, slen, p, plen) : MatchText(s, slen, p, plen);
    else
        result = icase ? MBMatchTextIC(s, slen, p, plen) : MBMatchText(s, slen, p, plen);
    return result == LIKE_TRUE;
}

bool text_like(FunctionCallInfo fcinfo, bool icase)
{
    text *str = ZQ_GETARG_TEXT_P(0);
    text *pat = ZQ_GETARG_TEXT_P(1);
    return like(VARDATA(str), VARDATA_LEN(str), pat, icase);
}

bool name_like(FunctionCallInfo fcinfo, bool icase)
{
    Name str = ZQ_GETARG_NAME(0);
    text *pat = ZQ_GETARG_TEXT_P(1);
    return like(NameStr(*str), (int)strlen(NameStr(*str)), pat, icase);
}

bool bytea_like(FunctionCallInfo fcinfo)
{
    bytea *str = ZQ_GETARG_BYTEA_P(0);
    bytea *pat = ZQ_GETARG_BYTEA_P(1);
    return MatchBytea(VARDATA(str), VARDATA_LEN(str), VARDATA(pat), VARDATA_LEN(pat)) ==
           LIKE_TRUE;
}

/* ---- Escape characters ---- */

[[noreturn]] void invalid_escape_string()
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_ESCAPE_SEQUENCE), errmsg("invalid escape string"),
                    errhint("Escape string must be empty or one character.")));
    __builtin_unreachable();
}

/*
 * The internal form of pattern pat written with escape character esc:
 * characters are whole database-encoding characters, or bytes when
 * by_bytes is set (single-byte encodings, bytea).  An empty escape means
 * none, so every backslash becomes literal.
 */
struct varlena *do_like_escape(const struct varlena *pat, const struct varlena *esc,
                               bool by_bytes)
{
    const char *p = VARDATA((struct varlena *)pat);
    int plen = VARDATA_LEN(pat);
    const char *e = VARDATA((struct varlena *)esc);
    int elen = VARDATA_LEN(esc);

    struct varlena *result = palloc_sized<struct varlena>((int64)plen * 2 + VARHDRSZ);
    char *r = VARDATA(result);
    const char *pend = p + plen;

    if (elen == 0) {
        for (; p < pend; p++) {
            if (*p == '\\')
                *r++ = '\\';
            *r++ = *p;
        }
    } else {
        int esc_char_len = by_bytes ? 1 : zq_mblen(e);
        if (elen != esc_char_len)
            invalid_escape_string();
        if (elen == 1 && *e == '\\') {
            memcpy(r, p, plen);
            r += plen;
        } else {
            bool afterescape = false;
            while (p < pend) {
                int clen = by_bytes ? 1 : text_char_len(p, pend);
                if (!afterescape && clen == elen && memcmp(p, e, elen) == 0) {
                    *r++ = '\\';
                    afterescape = true;
                } else if (*p == '\\') {
                    *r++ = '\\';
                    if (!afterescape)
                        *r++ = '\\';
                    afterescape = false;
                } else {
                    memcpy(r, p, clen);
                    r += clen;
                    afterescape = false;
                }
                p += clen;
            }
        }
    }
    SET_VARSIZE(result, (int32)(r - VARDATA(result)) + VARHDRSZ);
    return result;
}

} // namespace

Datum textlike(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(text_like(fcinfo, false));
}

Datum textnlike(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(!text_like(fcinfo, false));
}

Datum texticlike(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(text_like(fcinfo, true));
}

Datum texticnlike(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(!text_like(fcinfo, true));
}

Datum namelike(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(name_like(fcinfo, false));
}

Datum namenlike(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(!name_like(fcinfo, false));
}

Datum nameiclike(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(name_like(fcinfo, true));
}

Datum nameicnlike(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(!name_like(fcinfo, true));
}

Datum bytealike(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(bytea_like(fcinfo));
}

Datum byteanlike(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(!bytea_like(fcinfo));
}

Datum like_escape(ZQ_FUNCTION_ARGS)
{
    bool by_bytes = zq_database_encoding_max_length() == 1;
    ZQ_RETURN_TEXT_P(do_like_escape(ZQ_GETARG_TEXT_P(0), ZQ_GETARG_TEXT_P(1), by_bytes));
}

Datum like_escape_bytea(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BYTEA_P(do_like_escape(ZQ_GETARG_BYTEA_P(0), ZQ_GETARG_BYTEA_P(1), true));
}
