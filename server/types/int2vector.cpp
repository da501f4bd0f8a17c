/*
 * int2vector, the catalogs' short list of 16-bit integers (chiefly column
 * numbers, such as the key columns of an index).
 *
 * It is a one-dimensional int2 array with lower bound 0 (24 bytes of header,
 * then the values, nothing after them), so generic array code reads it; its
 * text form is the numbers separated by blanks, its binary form the array
 * one.  Text input takes at most 100 values, each range-checked;
 * buildint2vector and binary input are not limited.
 */
#include <cctype>
#include <climits>

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc_typed.h"
#include "server/types/array.h"
#include "server/types/numutils.h"
#include "server/types/oid.h"

/* The most values int2vector text may hold. */
static const int INT2VECTOR_TEXT_MAX = 100;

static const Oid INT2OID_ELEMENT = 21;

/* A zeroed vector with room for capacity values, header set for n. */
static int2vector *alloc_int2vector(int capacity, int n)
{
    int2vector *result =
        palloc0_sized<int2vector>(palloc_flex_size<int16>(sizeof(int2vector), capacity));
    result->size = (int32)(sizeof(int2vector) + (Size)n * sizeof(int16));
    result->ndim = 1;
    result->flags = 0;
    result->elemtype = INT2OID_ELEMENT;
    result->dim1 = n;
    result->lbound1 = 0;
    return result;
}

int2vector *buildint2vector(const int16 *int2s, int n)
{
    if ((Size)n > (MaxArraySize - sizeof(int2vector)) / sizeof(int16))
        array_size_error();
    int2vector *result = alloc_int2vector(n, n);
    if (n > 0 && int2s != nullptr)
        memcpy(result->values, int2s, n * sizeof(int16));
    return result;
}

/*
 * Reads the number that begins the token at *p (after white space): a sign
 * and decimal digits; whatever else the token holds is skipped.  False when
 * the token does not begin with a number.
 */
static bool read_int2_token(const char **p, int16 *value)
{
    const char *s = *p;
    while (isspace((unsigned char)*s))
        s++;
    const char *token = s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    if (!isdigit((unsigned char)*s))
        return false;
    int64 v = 0;
    for (; isdigit((unsigned char)*s) && v <= INT_MAX; s++)
        v = v * 10 + (*s - '0');
    v = negative ? -v : v;
    while (*s != '\0' && !isspace((unsigned char)*s))
        s++;
    if (v < SHRT_MIN || v > SHRT_MAX) {
        char *shown = pnstrdup(token, s - token);
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                        errmsg("value \"%s\" is out of range for type smallint", shown)));
    }
    *value = (int16)v;
    *p = s;
    return true;
}

Datum int2vectorin(ZQ_FUNCTION_ARGS)
{
    const char *s = ZQ_GETARG_CSTRING(0);
    int2vector *result = alloc_int2vector(INT2VECTOR_TEXT_MAX, 0);
    int n;
    for (n = 0; *s != '\0' && n < INT2VECTOR_TEXT_MAX; n++) {
        if (!read_int2_token(&s, &result->values[n]))
            break;
        while (isspace((unsigned char)*s))
            s++;
    }
    while (isspace((unsigned char)*s))
        s++;
    if (*s != '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("int2vector has too many elements")));
    result->size = (int32)(sizeof(int2vector) + n * sizeof(int16));
    result->dim1 = n;
    ZQ_RETURN_POINTER(result);
}

Datum int2vectorout(ZQ_FUNCTION_ARGS)
{
    int2vector *v = (int2vector *)ZQ_GETARG_VARLENA_P(0);
    int n = v->dim1;
    char *result = (char *)palloc((Size)n * 7 + 1);
    char *rp = result;
    for (int i = 0; i < n; i++) {
        if (i > 0)
            *rp++ = ' ';
        zq_itoa(v->values[i], rp);
        while (*++rp != '\0')
            ;
    }
    *rp = '\0';
    ZQ_RETURN_CSTRING(result);
}

Datum int2vectorrecv(ZQ_FUNCTION_ARGS)
{
    int2vector *result = (int2vector *)DatumGetPointer(DirectFunctionCall3(
        array_recv, ZQ_GETARG_DATUM(0), ObjectIdGetDatum(INT2OID_ELEMENT), Int32GetDatum(-1)));
    if (result->ndim != 1 || result->flags != 0 || result->elemtype != INT2OID_ELEMENT)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid int2vector data")));
    ZQ_RETURN_POINTER(result);
}

Datum int2vectorsend(ZQ_FUNCTION_ARGS)
{
    return array_send(fcinfo);
}

Datum int2vectoreq(ZQ_FUNCTION_ARGS)
{
    int2vector *a = (int2vector *)ZQ_GETARG_VARLENA_P(0);
    int2vector *b = (int2vector *)ZQ_GETARG_VARLENA_P(1);
    ZQ_RETURN_BOOL(a->dim1 == b->dim1 &&
                   memcmp(a->values, b->values, a->dim1 * sizeof(int16)) == 0);
}
