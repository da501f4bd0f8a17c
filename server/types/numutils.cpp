/*
 * Decimal text of the narrow integer types.
 *
 * zq_atoi converts with strtol, whose long is 64 bits here: it never reports
 * a range error at 2^31, so every width is checked against its own limits
 * explicitly.  The range is judged before trailing characters, so "99999 x"
 * read as int2 is out of range rather than bad syntax.
 */
#include "server/types/numutils.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/palloc.h"
#include "server/nodes/execnodes.h"
#include "server/nodes/nodes.h"
#include "server/types/varlena.h"

int32 zq_atoi(const char *s, int size, int c)
{
    if (s == nullptr)
        elog(ERROR, "NULL pointer");

    if (*s == '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for integer: \"%s\"", s)));

    char *badp;
    errno = 0;
    long l = strtol(s, &badp, 10);

    if (badp == s)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for integer: \"%s\"", s)));

    switch (size) {
    case sizeof(int32):
        if (errno == ERANGE || l < INT_MIN || l > INT_MAX)
            ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                            errmsg("value \"%s\" is out of range for type integer", s)));
        break;
    case sizeof(int16):
        if (errno == ERANGE || l < SHRT_MIN || l > SHRT_MAX)
            ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                            errmsg("value \"%s\" is out of range for type smallint", s)));
        break;
    case sizeof(int8):
        if (errno == ERANGE || l < SCHAR_MIN || l > SCHAR_MAX)
            ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                            errmsg("value \"%s\" is out of range for 8-bit integer", s)));
        break;
    default:
        elog(ERROR, "unsupported result size: %d", size);
    }

    /* Trailing blanks are allowed; anything else before the end is not. */
    while (*badp && *badp != c && isspace((unsigned char)*badp))
        badp++;
    if (*badp && *badp != c)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for integer: \"%s\"", s)));

    return (int32)l;
}

void zq_itoa(int16 i, char *a)
{
    snprintf(a, 7, "%hd", i);
}

void zq_ltoa(int32 l, char *a)
{
    snprintf(a, 12, "%d", l);
}

char *numtext_to_cstring(Datum textval)
{
    text *t = ZQ_DETOAST_DATUM(textval);
    int len = (int)VARSIZE(t) - VARHDRSZ;
    char *s = (char *)palloc(len + 1);
    memcpy(s, VARDATA(t), len);
    s[len] = '\0';
    if ((Pointer)t != DatumGetPointer(textval))
        pfree(t);
    return s;
}

bool called_by_aggregate(FunctionCallInfo fcinfo)
{
    return fcinfo->context != nullptr && IsA(fcinfo->context, AggState);
}

void zq_division_by_zero()
{
    ereport(ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero")));
    __builtin_unreachable();
}

Datum numtext_call_input(ZQFunction input, Datum textval)
{
    char *str = numtext_to_cstring(textval);
    Datum result = DirectFunctionCall1(input, CStringGetDatum(str));
    pfree(str);
    return result;
}

text *numtext_call_output(ZQFunction output, Datum value)
{
    char *s = DatumGetCString(DirectFunctionCall1(output, value));
    text *result = text_from_bytes(s, (int)strlen(s));
    pfree(s);
    return result;
}
