/*
 * xid and cid: transaction ids (the type of xmin and xmax) and command ids
 * within a transaction (the type of cmin and cmax), 32-bit values passed
 * by value; their text and binary forms, equality, and the age of a
 * transaction id.
 *
 * Equality is of the plain 32-bit values, not the circular order in which
 * transaction ids compare.  The text readers never fail: they keep the
 * lenient 32-bit readings of the catalogs' text form (see xidin, cidin).
 */
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/foundation/wzformat.h"
#include "server/transam/xact.h"

/* Ids below this are special (invalid, bootstrap, frozen). */
static constexpr TransactionId FIRST_NORMAL_XID = 3;

/*
 * strtoul as a 32-bit unsigned long reads: an optional sign, base 0
 * (decimal, octal after "0", hexadecimal after "0x"), trailing text
 * ignored, nothing readable is 0, a value beyond 32 bits is 4294967295,
 * and a minus sign negates modulo 2^32.
 */
static uint32 strtoul32(const char *s)
{
    while (isspace((unsigned char)*s))
        s++;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = (*s == '-');
        s++;
        if (*s == '+' || *s == '-' || isspace((unsigned char)*s))
            return 0;
    }
    errno = 0;
    unsigned long long v = strtoull(s, nullptr, 0);
    if (errno == ERANGE || v > UINT32_MAX)
        return UINT32_MAX;
    return negative ? (uint32)(0 - (uint32)v) : (uint32)v;
}

/*
 * Text output, binary form and equality, the same for both: "%u", a 4-byte
 * integer, and equality of the plain values.
 */
#define ID32_FUNCTIONS(out_fn, recv_fn, send_fn, eq_fn)                                            \
    Datum out_fn(ZQ_FUNCTION_ARGS)                                                                 \
    {                                                                                              \
        char *result = (char *)palloc(16);                                                         \
        snprintf(result, 16, "%u", (unsigned int)ZQ_GETARG_UINT32(0));                             \
        ZQ_RETURN_CSTRING(result);                                                                 \
    }                                                                                              \
    Datum recv_fn(ZQ_FUNCTION_ARGS)                                                                \
    {                                                                                              \
        ZQ_RETURN_UINT32(wz_getmsgint((StringInfo)ZQ_GETARG_POINTER(0), sizeof(uint32)));          \
    }                                                                                              \
    Datum send_fn(ZQ_FUNCTION_ARGS)                                                                \
    {                                                                                              \
        StringInfoData buf;                                                                        \
        wz_begintypsend(&buf);                                                                     \
        wz_sendint(&buf, (int)ZQ_GETARG_UINT32(0), sizeof(uint32));                                \
        ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));                                                    \
    }                                                                                              \
    Datum eq_fn(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        ZQ_RETURN_BOOL(ZQ_GETARG_UINT32(0) == ZQ_GETARG_UINT32(1));                                \
    }

ID32_FUNCTIONS(xidout, xidrecv, xidsend, xideq)
ID32_FUNCTIONS(cidout, cidrecv, cidsend, cideq)

/* ---- xid ---- */

Datum xidin(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_UINT32(strtoul32(ZQ_GETARG_CSTRING(0)));
}

/* How many transactions ago the id began, by the circular 32-bit
 * difference from the current top-level id; the special ids are as old as
 * can be. */
Datum xid_age(ZQ_FUNCTION_ARGS)
{
    TransactionId xid = ZQ_GETARG_UINT32(0);
    if (xid < FIRST_NORMAL_XID)
        ZQ_RETURN_INT32(INT_MAX);
    ZQ_RETURN_INT32((int32)(GetTopTransactionId() - xid));
}

/* ---- cid ---- */

/* The decimal value as a 32-bit int reads it (saturating), as unsigned. */
Datum cidin(ZQ_FUNCTION_ARGS)
{
    long v = strtol(ZQ_GETARG_CSTRING(0), nullptr, 10);
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    ZQ_RETURN_UINT32((CommandId)(int32)v);
}
