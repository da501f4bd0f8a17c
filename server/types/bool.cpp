/*
 * bool: text and binary forms, comparisons, the IS [NOT] TRUE/FALSE tests
 * and the transition steps of the logical-and and logical-or aggregates.
 *
 * A bool is 0 or 1 in a Datum; any non-zero Datum reads as true and every
 * function here returns exactly 0 or 1.
 */
#include <cctype>

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/palloc.h"
#include "server/process/wzformat.h"

/* Case-insensitive comparison of at most n bytes, stopping at a NUL: ASCII
 * letters folded directly, other bytes through the C library's tolower
 * when the library classes them as upper case. */
static int bool_strncasecmp(const char *s1, const char *s2, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        unsigned char ch1 = (unsigned char)*s1++;
        unsigned char ch2 = (unsigned char)*s2++;
        if (ch1 != ch2) {
            if (ch1 >= 'A' && ch1 <= 'Z')
                ch1 += 'a' - 'A';
            else if (ch1 >= 0x80 && isupper(ch1))
                ch1 = (unsigned char)tolower(ch1);
            if (ch2 >= 'A' && ch2 <= 'Z')
                ch2 += 'a' - 'A';
            else if (ch2 >= 0x80 && isupper(ch2))
                ch2 = (unsigned char)tolower(ch2);
            if (ch1 != ch2)
                return (int)ch1 - (int)ch2;
        }
        if (ch1 == 0)
            break;
    }
    return 0;
}

/*
 * The first character picks the word; the whole input must then be a
 * prefix of that word (without regard to case).  Blanks are not skipped.
 */
Datum boolin(ZQ_FUNCTION_ARGS)
{
    const char *b = ZQ_GETARG_CSTRING(0);
    size_t len = strlen(b);

    switch (*b) {
    case 't':
    case 'T':
        if (bool_strncasecmp(b, "true", len) == 0 && len <= 4)
            ZQ_RETURN_BOOL(true);
        break;
    case 'f':
    case 'F':
        if (bool_strncasecmp(b, "false", len) == 0 && len <= 5)
            ZQ_RETURN_BOOL(false);
        break;
    case 'y':
    case 'Y':
        if (bool_strncasecmp(b, "yes", len) == 0 && len <= 3)
            ZQ_RETURN_BOOL(true);
        break;
    case 'n':
    case 'N':
        if (bool_strncasecmp(b, "no", len) == 0 && len <= 2)
            ZQ_RETURN_BOOL(false);
        break;
    case '1':
        if (len == 1)
            ZQ_RETURN_BOOL(true);
        break;
    case '0':
        if (len == 1)
            ZQ_RETURN_BOOL(false);
        break;
    default:
        break;
    }

    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for type boolean: \"%s\"", b)));
    ZQ_RETURN_BOOL(false);
}

Datum boolout(ZQ_FUNCTION_ARGS)
{
    bool b = ZQ_GETARG_BOOL(0);
    char *result = (char *)palloc(2);
    result[0] = b ? 't' : 'f';
    result[1] = '\0';
    ZQ_RETURN_CSTRING(result);
}

Datum boolrecv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    ZQ_RETURN_BOOL(wz_getmsgbyte(buf) != 0);
}

Datum boolsend(ZQ_FUNCTION_ARGS)
{
    bool arg1 = ZQ_GETARG_BOOL(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendbyte(&buf, arg1 ? 1 : 0);
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

/* ---- Comparisons: false < true ---- */

#define BOOL_CMP(name, op)                                                                         \
    Datum name(ZQ_FUNCTION_ARGS)                                                                   \
    {                                                                                              \
        bool a = ZQ_GETARG_BOOL(0);                                                                \
        bool b = ZQ_GETARG_BOOL(1);                                                                \
        ZQ_RETURN_BOOL(a op b);                                                                    \
    }

BOOL_CMP(booleq, ==)
BOOL_CMP(boolne, !=)
BOOL_CMP(boollt, <)
BOOL_CMP(boolgt, >)
BOOL_CMP(boolle, <=)
BOOL_CMP(boolge, >=)

/* ---- IS [NOT] TRUE / FALSE: non-strict, a null argument is a value ---- */

Datum istrue(ZQ_FUNCTION_ARGS)
{
    if (ZQ_ARGISNULL(0))
        ZQ_RETURN_BOOL(false);
    ZQ_RETURN_BOOL(ZQ_GETARG_BOOL(0));
}

Datum isfalse(ZQ_FUNCTION_ARGS)
{
    if (ZQ_ARGISNULL(0))
        ZQ_RETURN_BOOL(false);
    ZQ_RETURN_BOOL(!ZQ_GETARG_BOOL(0));
}

Datum isnottrue(ZQ_FUNCTION_ARGS)
{
    if (ZQ_ARGISNULL(0))
        ZQ_RETURN_BOOL(true);
    ZQ_RETURN_BOOL(!ZQ_GETARG_BOOL(0));
}

Datum isnotfalse(ZQ_FUNCTION_ARGS)
{
    if (ZQ_ARGISNULL(0))
        ZQ_RETURN_BOOL(true);
    ZQ_RETURN_BOOL(ZQ_GETARG_BOOL(0));
}

/* ---- Aggregate transition steps ---- */

Datum booland_statefunc(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(ZQ_GETARG_BOOL(0) && ZQ_GETARG_BOOL(1));
}

Datum boolor_statefunc(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(ZQ_GETARG_BOOL(0) || ZQ_GETARG_BOOL(1));
}
