/*
 * tinterval: a closed range of absolute time, two abstime bounds with a
 * status word.  Its text form is ["start" "end"] (spaces allowed between
 * the parts), or ["Undefined Range"] for an invalid range, which input
 * refuses.
 *
 * Invariants: a valid range (status 1) has real or infinite bounds with
 * start <= end; a range made invalid here (an "invalid" bound on input or
 * in mktinterval) has status 0 and both bounds "invalid", so its binary
 * form is defined.  Bounds are compared in the abstime order, where
 * "invalid" is above everything.  Ranges order by their length, computed
 * in 64 bits so long ranges compare right.
 */
#include <climits>
#include <cstdlib>
#include <cstring>

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/stringinfo.h"
#include "server/foundation/wzformat.h"
#include "server/types/nabstime.h"
#include "server/types/numutils.h"
#include "server/types/timestamp.h"

/* A range of the bounds t1 and t2 in either order; invalid when either
 * bound is. */
static TInterval make_tinterval(AbsoluteTime t1, AbsoluteTime t2)
{
    if (t1 == INVALID_ABSTIME || t2 == INVALID_ABSTIME)
        return TInterval{T_INTERVAL_INVAL, INVALID_ABSTIME, INVALID_ABSTIME};
    if (abstime_cmp_internal(t1, t2) <= 0)
        return TInterval{T_INTERVAL_VALID, t1, t2};
    return TInterval{T_INTERVAL_VALID, t2, t1};
}

/* ---- Text form ---- */

[[noreturn]] static void tinterval_syntax_error(const char *str)
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                    errmsg("invalid input syntax for type tinterval: \"%s\"", str)));
    abort();
}

static const char *skip_spaces(const char *p)
{
    while (*p == ' ')
        p++;
    return p;
}

/* Reads a double-quoted abstime text at *pp (the quote itself) and moves
 * *pp past its closing quote. */
static AbsoluteTime read_quoted_abstime(const char **pp, const char *str)
{
    const char *p = *pp;
    if (*p != '"')
        tinterval_syntax_error(str);
    const char *end = strchr(p + 1, '"');
    if (end == nullptr)
        tinterval_syntax_error(str);
    char *bound = pnstrdup(p + 1, end - (p + 1));
    AbsoluteTime t = DatumGetAbsoluteTime(DirectFunctionCall1(abstimein, CStringGetDatum(bound)));
    pfree(bound);
    *pp = end + 1;
    return t;
}

/* [ "t1" "t2" ]: the two bounds as written. */
static void parsetinterval(const char *str, AbsoluteTime *t1, AbsoluteTime *t2)
{
    const char *p = skip_spaces(str);
    if (*p != '[')
        tinterval_syntax_error(str);
    p = skip_spaces(p + 1);
    /* The text of an invalid range is output only. */
    if (*p == '"' && strncmp(p + 1, "Undefined Range", 15) == 0)
        tinterval_syntax_error(str);
    *t1 = read_quoted_abstime(&p, str);
    p = skip_spaces(p);
    *t2 = read_quoted_abstime(&p, str);
    p = skip_spaces(p);
    if (*p != ']' || p[1] != '\0')
        tinterval_syntax_error(str);
}

Datum tintervalin(ZQ_FUNCTION_ARGS)
{
    AbsoluteTime t1, t2;
    parsetinterval(ZQ_GETARG_CSTRING(0), &t1, &t2);
    ZQ_RETURN_TINTERVAL(make_tinterval(t1, t2));
}

static const char *abstime_text(AbsoluteTime t)
{
    return DatumGetCString(DirectFunctionCall1(abstimeout, AbsoluteTimeGetDatum(t)));
}

Datum tintervalout(ZQ_FUNCTION_ARGS)
{
    TInterval range = ZQ_GETARG_TINTERVAL(0);
    StringInfoData buf;
    initStringInfo(&buf);
    if (range.status == T_INTERVAL_INVAL)
        appendStringInfoString(&buf, "[\"Undefined Range\"]");
    else
        appendStringInfo(&buf, "[\"%s\" \"%s\"]", abstime_text(range.start),
                         abstime_text(range.end));
    ZQ_RETURN_CSTRING(buf.data);
}

Datum tinterval_text(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(numtext_call_output(tintervalout, ZQ_GETARG_DATUM(0)));
}

Datum text_tinterval(ZQ_FUNCTION_ARGS)
{
    return numtext_call_input(tintervalin, ZQ_GETARG_DATUM(0));
}

/* ---- Binary form ---- */

Datum tintervalrecv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    TInterval range;
    range.status = (int32)wz_getmsgint(buf, 4);
    if (range.status != T_INTERVAL_INVAL && range.status != T_INTERVAL_VALID)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid status in external \"tinterval\" value")));
    range.start = (AbsoluteTime)wz_getmsgint(buf, 4);
    range.end = (AbsoluteTime)wz_getmsgint(buf, 4);
    ZQ_RETURN_TINTERVAL(range);
}

Datum tintervalsend(ZQ_FUNCTION_ARGS)
{
    TInterval range = ZQ_GETARG_TINTERVAL(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendint(&buf, range.status, 4);
    wz_sendint(&buf, range.start, 4);
    wz_sendint(&buf, range.end, 4);
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

/* ---- Construction and accessors ---- */

Datum mktinterval(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TINTERVAL(make_tinterval(ZQ_GETARG_ABSOLUTETIME(0), ZQ_GETARG_ABSOLUTETIME(1)));
}

/* end - start for a valid range with real bounds, else the invalid
 * reltime (also when the length does not fit 32 bits). */
static RelTime tinterval_length(const TInterval &range)
{
    if (range.status != T_INTERVAL_VALID || !AbsoluteTimeIsReal(range.start) ||
        !AbsoluteTimeIsReal(range.end))
        return INVALID_RELTIME;
    int64 length = (int64)range.end - range.start;
    if (length >= INVALID_RELTIME)
        return INVALID_RELTIME;
    return (RelTime)length;
}

Datum tintervalrel(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_RELATIVETIME(tinterval_length(ZQ_GETARG_TINTERVAL(0)));
}

Datum tintervalstart(ZQ_FUNCTION_ARGS)
{
    TInterval range = ZQ_GETARG_TINTERVAL(0);
    ZQ_RETURN_ABSOLUTETIME(range.status == T_INTERVAL_INVAL ? INVALID_ABSTIME : range.start);
}

Datum tintervalend(ZQ_FUNCTION_ARGS)
{
    TInterval range = ZQ_GETARG_TINTERVAL(0);
    ZQ_RETURN_ABSOLUTETIME(range.status == T_INTERVAL_INVAL ? INVALID_ABSTIME : range.end);
}

/* ---- Containment and overlap ---- */

/* abstime <?> tinterval: the time lies within the range. */
Datum intinterval(ZQ_FUNCTION_ARGS)
{
    AbsoluteTime t = ZQ_GETARG_ABSOLUTETIME(0);
    TInterval range = ZQ_GETARG_TINTERVAL(1);
    ZQ_RETURN_BOOL(range.status == T_INTERVAL_VALID && t != INVALID_ABSTIME &&
                   abstime_cmp_internal(t, range.start) >= 0 &&
                   abstime_cmp_internal(t, range.end) <= 0);
}

Datum tintervalsame(ZQ_FUNCTION_ARGS)
{
    TInterval a = ZQ_GETARG_TINTERVAL(0), b = ZQ_GETARG_TINTERVAL(1);
    ZQ_RETURN_BOOL(a.status != T_INTERVAL_INVAL && b.status != T_INTERVAL_INVAL &&
                   abstime_cmp_internal(a.start, b.start) == 0 &&
                   abstime_cmp_internal(a.end, b.end) == 0);
}

/* a << b: a contains b. */
Datum tintervalct(ZQ_FUNCTION_ARGS)
{
    TInterval a = ZQ_GETARG_TINTERVAL(0), b = ZQ_GETARG_TINTERVAL(1);
    ZQ_RETURN_BOOL(a.status != T_INTERVAL_INVAL && b.status != T_INTERVAL_INVAL &&
                   abstime_cmp_internal(a.start, b.start) <= 0 &&
                   abstime_cmp_internal(a.end, b.end) >= 0);
}

Datum tintervalov(ZQ_FUNCTION_ARGS)
{
    TInterval a = ZQ_GETARG_TINTERVAL(0), b = ZQ_GETARG_TINTERVAL(1);
    ZQ_RETURN_BOOL(a.status != T_INTERVAL_INVAL && b.status != T_INTERVAL_INVAL &&
                   abstime_cmp_internal(a.end, b.start) >= 0 &&
                   abstime_cmp_internal(a.start, b.end) <= 0);
}

/* ---- Order by length ---- */

static bool tinterval_is_invalid(const TInterval &range)
{
    return range.status == T_INTERVAL_INVAL || range.start == INVALID_ABSTIME ||
           range.end == INVALID_ABSTIME;
}

/* Invalid ranges are equal to each other and above every valid one;
 * valid ranges compare by end - start. */
static int tinterval_cmp_internal(const TInterval &a, const TInterval &b)
{
    bool a_invalid = tinterval_is_invalid(a), b_invalid = tinterval_is_invalid(b);
    if (a_invalid || b_invalid)
        return a_invalid == b_invalid ? 0 : (a_invalid ? 1 : -1);
    int64 a_len = (int64)a.end - a.start;
    int64 b_len = (int64)b.end - b.start;
    return a_len < b_len ? -1 : (a_len > b_len ? 1 : 0);
}

static int compare_tintervals(FunctionCallInfo fcinfo)
{
    return tinterval_cmp_internal(ZQ_GETARG_TINTERVAL(0), ZQ_GETARG_TINTERVAL(1));
}

DATETIME_CMP_FAMILY(compare_tintervals, tintervaleq, tintervalne, tintervallt, tintervalle,
                    tintervalgt, tintervalge)

Datum bttintervalcmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(compare_tintervals(fcinfo));
}

/* ---- Length against a reltime: false whenever either is invalid ---- */

/* The three-way comparison of the range's length with the reltime, or
 * false in *known when there is nothing to compare. */
static int compare_length(FunctionCallInfo fcinfo, bool *known)
{
    TInterval range = ZQ_GETARG_TINTERVAL(0);
    RelTime t = ZQ_GETARG_RELATIVETIME(1);
    RelTime length = tinterval_length(range);
    *known = range.status != T_INTERVAL_INVAL && t != INVALID_RELTIME && length != INVALID_RELTIME;
    return length < t ? -1 : (length > t ? 1 : 0);
}

#define TINTERVAL_LENGTH_TEST(fn, op)                                                              \
    Datum fn(ZQ_FUNCTION_ARGS)                                                                     \
    {                                                                                              \
        bool known;                                                                                \
        int cmp = compare_length(fcinfo, &known);                                                  \
        ZQ_RETURN_BOOL(known &&cmp op 0);                                                          \
    }

TINTERVAL_LENGTH_TEST(tintervalleneq, ==)
TINTERVAL_LENGTH_TEST(tintervallenne, !=)
TINTERVAL_LENGTH_TEST(tintervallenlt, <)
TINTERVAL_LENGTH_TEST(tintervallengt, >)
TINTERVAL_LENGTH_TEST(tintervallenle, <=)
TINTERVAL_LENGTH_TEST(tintervallenge, >=)
