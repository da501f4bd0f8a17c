/*
 * oid, an unsigned 32-bit object identifier travelling by value, and
 * oidvector, the catalogs' list of oids (argument types of a function, the
 * operator classes of an index).
 *
 * An oidvector is a one-dimensional oid array with lower bound 0 (24 bytes
 * of header, then the oids), so generic array code reads it; its text form
 * is the oids separated by blanks, its binary form the array one.  Text
 * input takes at most 100 oids (the function-argument limit); vectors built
 * in C or received in binary form are not limited.  Oid comparisons are
 * unsigned; vectors order by length first, then element by element.
 */
#include "server/types/oid.h"

#include <cctype>
#include <cstdio>

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/wzformat.h"
#include "server/types/array.h"
#include "server/types/numutils.h"
#include "server/types/varlena.h"

/* The most oids oidvector text may hold. */
static const int OIDVECTOR_TEXT_MAX = FUNC_MAX_ARGS;

static const Oid OIDOID_ELEMENT = 26;

/* ---- oid ---- */

[[noreturn]] static void oid_syntax_error(const char *s)
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for type oid: \"%s\"", s)));
}

/*
 * Reads one oid at s: optional white space, an optional sign (a minus
 * negates modulo 2^32, so "-1" is 4294967295), decimal digits of at most
 * 32 bits.  With endloc the position after the number is stored there and
 * the rest is the caller's; without, only white space may follow.
 * funcname names the caller (not used in messages).
 */
static Oid oidin_subr(const char *funcname, const char *s, char **endloc)
{
    (void)funcname;
    if (*s == '\0')
        oid_syntax_error(s);
    const char *p = s;
    while (isspace((unsigned char)*p))
        p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    if (!isdigit((unsigned char)*p))
        oid_syntax_error(s);
    uint64 magnitude = 0;
    bool overflow = false;
    for (; isdigit((unsigned char)*p); p++) {
        magnitude = magnitude * 10 + (uint64)(*p - '0');
        if (magnitude > 0xFFFFFFFFu) {
            overflow = true;
            magnitude = 0xFFFFFFFFu; /* keeps the product in range */
        }
    }
    if (overflow)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                        errmsg("value \"%s\" is out of range for type oid", s)));
    Oid result = (Oid)(negative ? (uint32)(0u - (uint32)magnitude) : (uint32)magnitude);
    if (endloc != nullptr) {
        *endloc = (char *)p;
        return result;
    }
    while (isspace((unsigned char)*p))
        p++;
    if (*p != '\0')
        oid_syntax_error(s);
    return result;
}

Datum oidin(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_OID(oidin_subr("oidin", ZQ_GETARG_CSTRING(0), nullptr));
}

Datum oidout(ZQ_FUNCTION_ARGS)
{
    char *result = (char *)palloc(12);
    snprintf(result, 12, "%u", ZQ_GETARG_OID(0));
    ZQ_RETURN_CSTRING(result);
}

Datum oidrecv(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_OID((Oid)wz_getmsgint((StringInfo)ZQ_GETARG_POINTER(0), 4));
}

Datum oidsend(ZQ_FUNCTION_ARGS)
{
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendint(&buf, (int)ZQ_GETARG_OID(0), 4);
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

/* Defines an oid comparison: arg1 and arg2 compared unsigned. */
#define OID_COMPARISON(fname, op)                                                                  \
    Datum fname(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        Oid arg1 = ZQ_GETARG_OID(0);                                                               \
        Oid arg2 = ZQ_GETARG_OID(1);                                                               \
        ZQ_RETURN_BOOL(arg1 op arg2);                                                              \
    }

OID_COMPARISON(oideq, ==)
OID_COMPARISON(oidne, !=)
OID_COMPARISON(oidlt, <)
OID_COMPARISON(oidle, <=)
OID_COMPARISON(oidgt, >)
OID_COMPARISON(oidge, >=)

Datum oidlarger(ZQ_FUNCTION_ARGS)
{
    Oid arg1 = ZQ_GETARG_OID(0);
    Oid arg2 = ZQ_GETARG_OID(1);
    ZQ_RETURN_OID(arg1 > arg2 ? arg1 : arg2);
}

Datum oidsmaller(ZQ_FUNCTION_ARGS)
{
    Oid arg1 = ZQ_GETARG_OID(0);
    Oid arg2 = ZQ_GETARG_OID(1);
    ZQ_RETURN_OID(arg1 < arg2 ? arg1 : arg2);
}

Datum oid_text(ZQ_FUNCTION_ARGS)
{
    char *s = DatumGetCString(DirectFunctionCall1(oidout, ZQ_GETARG_DATUM(0)));
    text *result = text_from_bytes(s, (int)strlen(s));
    pfree(s);
    ZQ_RETURN_TEXT_P(result);
}

Datum text_oid(ZQ_FUNCTION_ARGS)
{
    char *s = numtext_to_cstring(ZQ_GETARG_DATUM(0));
    Oid result = oidin_subr("text_oid", s, nullptr);
    pfree(s);
    ZQ_RETURN_OID(result);
}

/* ---- oidvector ---- */

/* A zeroed vector with room for capacity oids, header set for n. */
static oidvector *alloc_oidvector(int capacity, int n)
{
    oidvector *result =
        palloc0_sized<oidvector>(palloc_flex_size<Oid>(sizeof(oidvector), capacity));
    result->size = (int32)(sizeof(oidvector) + (Size)n * sizeof(Oid));
    result->ndim = 1;
    result->flags = 0;
    result->elemtype = OIDOID_ELEMENT;
    result->dim1 = n;
    result->lbound1 = 0;
    return result;
}

oidvector *buildoidvector(const Oid *oids, int n)
{
    if ((Size)n > (MaxArraySize - sizeof(oidvector)) / sizeof(Oid))
        array_size_error();
    oidvector *result = alloc_oidvector(n, n);
    if (n > 0 && oids != nullptr)
        memcpy(result->values, oids, n * sizeof(Oid));
    return result;
}

Datum oidvectorin(ZQ_FUNCTION_ARGS)
{
    char *s = ZQ_GETARG_CSTRING(0);
    oidvector *result = alloc_oidvector(OIDVECTOR_TEXT_MAX, 0);
    int n;
    for (n = 0; n < OIDVECTOR_TEXT_MAX; n++) {
        while (isspace((unsigned char)*s))
            s++;
        if (*s == '\0')
            break;
        result->values[n] = oidin_subr("oidvectorin", s, &s);
    }
    while (isspace((unsigned char)*s))
        s++;
    if (*s != '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("oidvector has too many elements")));
    result->size = (int32)(sizeof(oidvector) + n * sizeof(Oid));
    result->dim1 = n;
    ZQ_RETURN_POINTER(result);
}

Datum oidvectorout(ZQ_FUNCTION_ARGS)
{
    oidvector *v = (oidvector *)ZQ_GETARG_VARLENA_P(0);
    int n = v->dim1;
    char *result = (char *)palloc((Size)n * 11 + 1);
    char *rp = result;
    for (int i = 0; i < n; i++) {
        if (i > 0)
            *rp++ = ' ';
        rp += sprintf(rp, "%u", v->values[i]);
    }
    *rp = '\0';
    ZQ_RETURN_CSTRING(result);
}

Datum oidvectorrecv(ZQ_FUNCTION_ARGS)
{
    oidvector *result = (oidvector *)DatumGetPointer(DirectFunctionCall3(
        array_recv, ZQ_GETARG_DATUM(0), ObjectIdGetDatum(OIDOID_ELEMENT), Int32GetDatum(-1)));
    if (result->ndim != 1 || result->flags != 0 || result->elemtype != OIDOID_ELEMENT)
        ereport(ERROR,
                (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION), errmsg("invalid oidvector data")));
    ZQ_RETURN_POINTER(result);
}

Datum oidvectorsend(ZQ_FUNCTION_ARGS)
{
    return array_send(fcinfo);
}

/* Fewer oids first, then the first differing oid (unsigned). */
static int oidvector_cmp(const oidvector *a, const oidvector *b)
{
    if (a->dim1 != b->dim1)
        return a->dim1 - b->dim1;
    for (int i = 0; i < a->dim1; i++)
        if (a->values[i] != b->values[i])
            return a->values[i] > b->values[i] ? 1 : -1;
    return 0;
}

Datum btoidvectorcmp(ZQ_FUNCTION_ARGS)
{
    oidvector *a = (oidvector *)ZQ_GETARG_VARLENA_P(0);
    oidvector *b = (oidvector *)ZQ_GETARG_VARLENA_P(1);
    ZQ_RETURN_INT32(oidvector_cmp(a, b));
}

/* Defines an oidvector comparison: btoidvectorcmp's result against 0. */
#define OIDVECTOR_COMPARISON(fname, op)                                                            \
    Datum fname(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        ZQ_RETURN_BOOL(DatumGetInt32(btoidvectorcmp(fcinfo)) op 0);                                \
    }

OIDVECTOR_COMPARISON(oidvectoreq, ==)
OIDVECTOR_COMPARISON(oidvectorne, !=)
OIDVECTOR_COMPARISON(oidvectorlt, <)
OIDVECTOR_COMPARISON(oidvectorle, <=)
OIDVECTOR_COMPARISON(oidvectorge, >=)
OIDVECTOR_COMPARISON(oidvectorgt, >)
