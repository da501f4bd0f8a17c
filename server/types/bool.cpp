/*
 * bool: text and binary forms, comparisons, the IS [NOT] TRUE/FALSE tests
 * and the transition steps of the logical-and and logical-or aggregates.
 *
 * A bool is 0 or 1 in a Datum; any non-zero Datum reads as true and every
 * function here returns exactly 0 or 1.
 */
#include "port/zq_strcasecmp.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/palloc.h"
#include "server/foundation/wzformat.h"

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
        if (zq_strncasecmp(b, "true", len) == 0 && len <= 4)
            ZQ_RETURN_BOOL(true);
        break;
    case 'f':
    case 'F':
        if (zq_strncasecmp(b, "false", len) == 0 && len <= 5)
            ZQ_RETURN_BOOL(false);
        break;
    case 'y':
    case 'Y':
        if (zq_strncasecmp(b, "yes", len) == 0 && len <= 3)
            ZQ_RETURN_BOOL(true);
        break;
    case 'n':
    case 'N':
        if (zq_strncasecmp(b, "no", len) == 0 && len <= 2)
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
