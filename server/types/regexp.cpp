/*
 * Regular expressions in SQL: the match operators (~, ~*, !~, !~* for text,
 * name and bpchar), the regular-expression substring, regexp_replace,
 * similar_escape (SQL SIMILAR TO patterns in the engine's syntax), the
 * setting regex_flavor, and a per-process cache of compiled patterns.
 *
 * Patterns and subjects reach the engine as wide characters
 * (zq_mb2wchar_with_len, which stops at a zero byte).  The cache holds up
 * to 32 (pattern, flags) pairs, the most recently used first; patterns are
 * kept as malloc'd copies of the whole text value and compiled programs
 * live in malloc'd memory too, so both outlive transactions.  A cache entry
 * moves as a whole (handle and program pointer); the engine keeps no
 * pointer to the handle.  A failed compilation leaves the cache unchanged.
 *
 * The engine never raises a server error: its codes are turned into
 * errors here.  While it runs, its cancel hook reports a pending query
 * cancel, so a long compilation or match ends with the cancel error.
 */
#include "server/types/regexp.h"

#include <cstdlib>

#include "port/zq_strcasecmp.h"
#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/stringinfo.h"
#include "server/types/varlena.h"

int regex_flavor = ZQ_REG_ADVANCED;
char *regex_flavor_string = nullptr;

const char *assign_regex_flavor(const char *value, bool doit, GucSource)
{
    int flavor;
    if (zq_strcasecmp(value, "advanced") == 0)
        flavor = ZQ_REG_ADVANCED;
    else if (zq_strcasecmp(value, "extended") == 0)
        flavor = ZQ_REG_EXTENDED;
    else if (zq_strcasecmp(value, "basic") == 0)
        flavor = ZQ_REG_BASIC;
    else
        return nullptr;
    if (doit)
        regex_flavor = flavor;
    return value;
}

namespace
{

constexpr int MAX_CACHED_RES = 32;

struct CachedRegex {
    text *cre_pat; /* malloc'd copy of the pattern value, length word included */
    int cre_pat_len;
    int cre_flags;
    zq_regex_t cre_re;
};

CachedRegex re_array[MAX_CACHED_RES];
int num_res = 0;

/* The engine's cancel hook: true when a cancel (or termination) is pending
 * and CHECK_FOR_INTERRUPTS would act on it now.  Never throws. */
bool regex_cancel_pending()
{
    return InterruptPending && (QueryCancelPending || ProcDiePending) &&
           InterruptHoldoffCount == 0 && CritSectionCount == 0;
}

void install_cancel_hook()
{
    zq_regex_cancel_hook = regex_cancel_pending;
}

/* Raises the error for an engine code: the query cancel for a cancelled
 * run; otherwise message (with the engine's text) under the SQLSTATE the
 * code calls for: out of memory, a pattern past the engine's size limits
 * (too complex, as for a statement too deeply nested), or an invalid
 * pattern. */
[[noreturn]] void report_regex_failure(int code, const char *message)
{
    if (code == ZQ_REG_CANCEL) {
        CHECK_FOR_INTERRUPTS();
        /* The hook saw the cancel, so it is serviced above; never here. */
        ereport(ERROR, (errcode(ERRCODE_QUERY_CANCELED),
                        errmsg("canceling statement due to user request")));
    }
    char errMsg[100];
    zq_regerror(code, errMsg, sizeof(errMsg));
    int sqlstate;
    switch (code) {
    case ZQ_REG_ESPACE:
        sqlstate = ERRCODE_OUT_OF_MEMORY;
        break;
    case ZQ_REG_ETOOBIG:
        sqlstate = ERRCODE_STATEMENT_TOO_COMPLEX;
        break;
    default:
        sqlstate = ERRCODE_INVALID_REGULAR_EXPRESSION;
        break;
    }
    ereport(ERROR, (errcode(sqlstate), errmsg(message, errMsg)));
    __builtin_unreachable();
}

/* A palloc'd wide-character copy of len bytes; its length in *wlen. */
zq_wchar *to_wide(const char *s, int len, int *wlen)
{
    zq_wchar *w = palloc_array(zq_wchar, (size_t)len + 1);
    *wlen = zq_mb2wchar_with_len(s, w, len);
    return w;
}

} // namespace

zq_regex_t *RE_compile_and_cache(const text *text_re, int cflags)
{
    int text_re_len = (int)VARSIZE(text_re);

    for (int i = 0; i < num_res; i++) {
        if (re_array[i].cre_pat_len == text_re_len && re_array[i].cre_flags == cflags &&
            memcmp(re_array[i].cre_pat, text_re, text_re_len) == 0) {
            if (i > 0) {
                CachedRegex found = re_array[i];
                memmove(&re_array[1], &re_array[0], i * sizeof(CachedRegex));
                re_array[0] = found;
            }
            return &re_array[0].cre_re;
        }
    }

    int pattern_len;
    zq_wchar *pattern = to_wide(VARDATA((text *)text_re), text_re_len - VARHDRSZ, &pattern_len);
    zq_regex_t re_temp;
    install_cancel_hook();
    int regcomp_result = zq_regcomp(&re_temp, pattern, pattern_len, cflags);
    pfree(pattern);
    if (regcomp_result != ZQ_REG_OKAY) {
        zq_regfree(&re_temp);
        report_regex_failure(regcomp_result, "invalid regular expression: %s");
    }

    text *copy = (text *)malloc(text_re_len);
    if (copy == nullptr) {
        zq_regfree(&re_temp);
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    }
    memcpy(copy, text_re, text_re_len);

    if (num_res >= MAX_CACHED_RES) {
        --num_res;
        zq_regfree(&re_array[num_res].cre_re);
        free(re_array[num_res].cre_pat);
    }
    if (num_res > 0)
        memmove(&re_array[1], &re_array[0], num_res * sizeof(CachedRegex));
    re_array[0] = {copy, text_re_len, cflags, re_temp};
    num_res++;
    Assert(num_res <= MAX_CACHED_RES);
    return &re_array[0].cre_re;
}

namespace
{

/* Whether the dat_len bytes of dat match the pattern; the first nmatch
 * positions (in characters) into pmatch. */
bool RE_compile_and_execute(const text *text_re, const char *dat, int dat_len, int cflags,
                            int nmatch, zq_regmatch_t *pmatch)
{
    int data_len;
    zq_wchar *data = to_wide(dat, dat_len, &data_len);
    zq_regex_t *re = RE_compile_and_cache(text_re, cflags);
    install_cancel_hook();
    int regexec_result = zq_regexec(re, data, data_len, 0, nmatch, pmatch, 0);
    pfree(data);
    if (regexec_result != ZQ_REG_OKAY && regexec_result != ZQ_REG_NOMATCH)
        report_regex_failure(regexec_result, "regular expression failed: %s");
    return regexec_result == ZQ_REG_OKAY;
}

} // namespace

int RE_cache_entries(void)
{
    return num_res;
}

const text *RE_cache_entry(int i, int *cflags)
{
    Assert(i >= 0 && i < num_res);
    *cflags = re_array[i].cre_flags;
    return re_array[i].cre_pat;
}

/* ---- Replacement ---- */

namespace
{

/* Maps increasing character offsets of a text to byte offsets. */
struct CharCursor {
    const char *s;
    int len;
    int chars = 0; /* characters before bytes */
    int bytes = 0;

    CharCursor(const text *t) : s(VARDATA((text *)t)), len(VARDATA_LEN(t)) {}

    int byte_of(int charpos)
    {
        Assert(charpos >= chars);
        bytes += text_chars_to_bytes(s + bytes, len - bytes, charpos - chars);
        chars = charpos;
        return bytes;
    }
};

/* Appends characters so..eo of src (nothing for a group that did not take
 * part). */
void append_chars(StringInfo buf, const text *src, int so, int eo)
{
    if (so < 0 || eo < 0)
        return;
    const char *s = VARDATA((text *)src);
    int len = VARDATA_LEN(src);
    int from = text_chars_to_bytes(s, len, so);
    int to = from + text_chars_to_bytes(s + from, len - from, eo - so);
    appendBinaryStringInfo(buf, s + from, to - from);
}

/* The byte length of the character at p of a replacement text: by
 * characters of the session's text, so that a character's later byte 0x5C
 * (a SQL_ASCII database read in SJIS and the like, zq_text_encoding) is no
 * escape; else of the database encoding. */
int replacement_char_len(int text_encoding, const char *p, const char *end)
{
    if (text_encoding != ZQ_SQL_ASCII)
        return zq_text_char_len(text_encoding, p, (size_t)(end - p));
    return text_char_len(p, end);
}

bool check_replace_text_has_escape_char(const text *replace_text)
{
    const char *p = VARDATA((text *)replace_text);
    const char *end = p + VARDATA_LEN(replace_text);
    int encoding = zq_text_encoding();
    for (; p < end; p += replacement_char_len(encoding, p, end))
        if (*p == '\\')
            return true;
    return false;
}

/* Appends the replacement with \1..\9, \& and \\ expanded; a backslash
 * before anything else stays, and what follows is ordinary text. */
void appendStringInfoRegexpSubstr(StringInfo buf, const text *replace_text,
                                  const zq_regmatch_t *pmatch, const text *src_text)
{
    const char *p = VARDATA((text *)replace_text);
    const char *end = p + VARDATA_LEN(replace_text);
    const char *copied = p; /* start of text not yet appended */
    int encoding = zq_text_encoding();
    while (p < end) {
        if (*p != '\\') {
            p += replacement_char_len(encoding, p, end);
            continue;
        }
        appendBinaryStringInfo(buf, copied, (int)(p - copied));
        p++;
        if (p >= end) {
            appendStringInfoChar(buf, '\\');
            copied = p;
            break;
        }
        if (*p >= '1' && *p <= '9') {
            int n = *p - '0';
            append_chars(buf, src_text, pmatch[n].rm_so, pmatch[n].rm_eo);
            p++;
        } else if (*p == '&') {
            append_chars(buf, src_text, pmatch[0].rm_so, pmatch[0].rm_eo);
            p++;
        } else if (*p == '\\') {
            appendStringInfoChar(buf, '\\');
            p++;
        } else {
            appendStringInfoChar(buf, '\\');
        }
        copied = p;
    }
    appendBinaryStringInfo(buf, copied, (int)(end - copied));
}

} // namespace

namespace
{

/* src_text with the first match of re (every match when glob) replaced by
 * replace_text, in which \1..\9 stand for the groups, \& for the whole
 * match and \\ for a backslash. */
text *replace_text_regexp(const text *src_text, zq_regex_t *re, const text *replace_text, bool glob)
{
    constexpr int REGEXP_REPLACE_BACKREF_CNT = 10;
    zq_regmatch_t pmatch[REGEXP_REPLACE_BACKREF_CNT];

    int data_len;
    zq_wchar *data = to_wide(VARDATA((text *)src_text), VARDATA_LEN(src_text), &data_len);
    bool have_escape = check_replace_text_has_escape_char(replace_text);
    CharCursor cursor(src_text);
    const char *src = VARDATA((text *)src_text);

    StringInfoData buf;
    initStringInfo(&buf);
    int data_pos = 0; /* characters before it are in buf */
    install_cancel_hook();
    for (int search_start = 0; search_start <= data_len;) {
        int regexec_result = zq_regexec(re, data, data_len, search_start,
                                        REGEXP_REPLACE_BACKREF_CNT, pmatch, 0);
        if (regexec_result == ZQ_REG_NOMATCH)
            break;
        if (regexec_result != ZQ_REG_OKAY) {
            pfree(data);
            report_regex_failure(regexec_result, "regular expression failed: %s");
        }
        int from = cursor.byte_of(data_pos);
        int to = cursor.byte_of(pmatch[0].rm_so);
        appendBinaryStringInfo(&buf, src + from, to - from);
        if (have_escape)
            appendStringInfoRegexpSubstr(&buf, replace_text, pmatch, src_text);
        else
            appendStringInfoText(&buf, replace_text);
        data_pos = pmatch[0].rm_eo;
        if (!glob)
            break;
        /* After an empty match, look one character further on. */
        search_start = data_pos + (pmatch[0].rm_so == pmatch[0].rm_eo ? 1 : 0);
    }
    int from = cursor.byte_of(data_pos);
    appendBinaryStringInfo(&buf, src + from, VARDATA_LEN(src_text) - from);
    pfree(data);

    text *result = text_from_bytes(buf.data, buf.len);
    pfree(buf.data);
    return result;
}

} // namespace

/* ---- Match operators ---- */

static bool text_regex_match(FunctionCallInfo fcinfo, int cflags)
{
    text *s = ZQ_GETARG_TEXT_P(0);
    text *p = ZQ_GETARG_TEXT_P(1);
    return RE_compile_and_execute(p, VARDATA(s), VARDATA_LEN(s), cflags, 0, nullptr);
}

static bool name_regex_match(FunctionCallInfo fcinfo, int cflags)
{
    Name n = ZQ_GETARG_NAME(0);
    text *p = ZQ_GETARG_TEXT_P(1);
    return RE_compile_and_execute(p, NameStr(*n), (int)strlen(NameStr(*n)), cflags, 0, nullptr);
}

Datum textregexeq(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(text_regex_match(fcinfo, regex_flavor));
}

Datum textregexne(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(!text_regex_match(fcinfo, regex_flavor));
}

Datum texticregexeq(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(text_regex_match(fcinfo, regex_flavor | ZQ_REG_ICASE));
}

Datum texticregexne(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(!text_regex_match(fcinfo, regex_flavor | ZQ_REG_ICASE));
}

Datum nameregexeq(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(name_regex_match(fcinfo, regex_flavor));
}

Datum nameregexne(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(!name_regex_match(fcinfo, regex_flavor));
}

Datum nameicregexeq(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(name_regex_match(fcinfo, regex_flavor | ZQ_REG_ICASE));
}

Datum nameicregexne(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(!name_regex_match(fcinfo, regex_flavor | ZQ_REG_ICASE));
}

/* ---- Substring and replacement ---- */

/* The part of the subject the first group matched, or the whole match when
 * the pattern has no group or the group took no part; null without a
 * match. */
Datum textregexsubstr(ZQ_FUNCTION_ARGS)
{
    text *s = ZQ_GETARG_TEXT_P(0);
    text *p = ZQ_GETARG_TEXT_P(1);
    zq_regmatch_t pmatch[2];
    if (!RE_compile_and_execute(p, VARDATA(s), VARDATA_LEN(s), regex_flavor, 2, pmatch))
        ZQ_RETURN_NULL();
    int so = pmatch[0].rm_so, eo = pmatch[0].rm_eo;
    if (pmatch[1].rm_so >= 0 && pmatch[1].rm_eo >= 0) {
        so = pmatch[1].rm_so;
        eo = pmatch[1].rm_eo;
    }
    ZQ_RETURN_TEXT_P(text_substring(PointerGetDatum(s), so + 1, eo - so, false));
}

Datum textregexreplace_noopt(ZQ_FUNCTION_ARGS)
{
    text *s = ZQ_GETARG_TEXT_P(0);
    text *p = ZQ_GETARG_TEXT_P(1);
    text *r = ZQ_GETARG_TEXT_P(2);
    zq_regex_t *re = RE_compile_and_cache(p, regex_flavor);
    ZQ_RETURN_TEXT_P(replace_text_regexp(s, re, r, false));
}

/* Options: g replaces every match, i ignores case. */
Datum textregexreplace(ZQ_FUNCTION_ARGS)
{
    text *s = ZQ_GETARG_TEXT_P(0);
    text *p = ZQ_GETARG_TEXT_P(1);
    text *r = ZQ_GETARG_TEXT_P(2);
    text *opt = ZQ_GETARG_TEXT_P(3);
    int cflags = regex_flavor;
    bool glob = false;
    for (int i = 0; i < VARDATA_LEN(opt); i++) {
        char c = VARDATA(opt)[i];
        if (c == 'g')
            glob = true;
        else if (c == 'i')
            cflags |= ZQ_REG_ICASE;
        else
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("invalid option of regexp_replace: %c", c)));
    }
    zq_regex_t *re = RE_compile_and_cache(p, cflags);
    ZQ_RETURN_TEXT_P(replace_text_regexp(s, re, r, glob));
}

/* ---- SIMILAR TO ---- */

/*
 * An SQL SIMILAR TO pattern as an anchored pattern of the advanced (or
 * extended) syntax: % becomes .*, _ becomes ., the escape character makes
 * the next byte literal (an escaped double quote opens and closes the
 * group a regular-expression substring returns), and the characters that
 * SIMILAR TO takes literally but the engine does not are escaped.  A null
 * escape means backslash, an empty one none.
 */
Datum similar_escape(ZQ_FUNCTION_ARGS)
{
    if (ZQ_ARGISNULL(0))
        ZQ_RETURN_NULL();
    text *pat_text = ZQ_GETARG_TEXT_P(0);
    const char *p = VARDATA(pat_text);
    int plen = VARDATA_LEN(pat_text);

    const char *e = "\\";
    if (!ZQ_ARGISNULL(1)) {
        text *esc_text = ZQ_GETARG_TEXT_P(1);
        int elen = VARDATA_LEN(esc_text);
        if (elen == 0)
            e = nullptr;
        else if (elen == 1)
            e = VARDATA(esc_text);
        else
            ereport(ERROR, (errcode(ERRCODE_INVALID_ESCAPE_SEQUENCE),
                            errmsg("invalid escape string"),
                            errhint("Escape string must be empty or one character.")));
    }

    text *result = palloc_sized<text>(VARHDRSZ + 2 + 2 * (int64)plen);
    char *r = VARDATA(result);
    bool afterescape = false;
    int nquotes = 0;
    *r++ = '^';
    for (int i = 0; i < plen; i++) {
        char pchar = p[i];
        if (afterescape) {
            if (pchar == '"') {
                *r++ = (nquotes++ % 2 == 0) ? '(' : ')';
            } else {
                *r++ = '\\';
                *r++ = pchar;
            }
            afterescape = false;
        } else if (e != nullptr && pchar == *e) {
            afterescape = true;
        } else if (pchar == '%') {
            *r++ = '.';
            *r++ = '*';
        } else if (pchar == '_') {
            *r++ = '.';
        } else if (pchar == '\\' || pchar == '.' || pchar == '?' || pchar == '{') {
            *r++ = '\\';
            *r++ = pchar;
        } else {
            *r++ = pchar;
        }
    }
    *r++ = '$';
    SET_VARSIZE(result, (int32)(r - VARDATA(result)) + VARHDRSZ);
    ZQ_RETURN_TEXT_P(result);
}
