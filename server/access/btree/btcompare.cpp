/*
 * Order procedures of the basic built-in types: support procedure 1 of
 * their B-tree operator classes.  Each takes two non-null values and
 * returns an int4 that is negative, zero or positive as the first is less
 * than, equal to or greater than the second; B-tree search, insertion and
 * sorting only look at the sign.
 *
 * Most answer -1, 0 or 1.  btint2cmp and btcharcmp return the difference
 * of their arguments instead (it cannot overflow 32 bits); "char" bytes
 * compare as unsigned.  The cross-type procedures (btint48cmp and the like)
 * widen the narrower argument first, so that equal values compare equal
 * whatever their types.  The oidvector one (btoidvectorcmp) lives with its
 * type.
 */
#include <cstring>

#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"

namespace
{

template <typename T> int32 three_way(T a, T b)
{
    if (a > b)
        return 1;
    if (a == b)
        return 0;
    return -1;
}

} // namespace

Datum btboolcmp(ZQ_FUNCTION_ARGS)
{
    int32 a = ZQ_GETARG_BOOL(0) ? 1 : 0;
    int32 b = ZQ_GETARG_BOOL(1) ? 1 : 0;
    ZQ_RETURN_INT32(a - b);
}

Datum btint2cmp(ZQ_FUNCTION_ARGS)
{
    int32 a = ZQ_GETARG_INT16(0);
    int32 b = ZQ_GETARG_INT16(1);
    ZQ_RETURN_INT32(a - b);
}

Datum btint4cmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(three_way(ZQ_GETARG_INT32(0), ZQ_GETARG_INT32(1)));
}

Datum btint8cmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(three_way(ZQ_GETARG_INT64(0), ZQ_GETARG_INT64(1)));
}

Datum btint48cmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(three_way<int64>(ZQ_GETARG_INT32(0), ZQ_GETARG_INT64(1)));
}

Datum btint84cmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(three_way<int64>(ZQ_GETARG_INT64(0), ZQ_GETARG_INT32(1)));
}

Datum btint24cmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(three_way<int32>(ZQ_GETARG_INT16(0), ZQ_GETARG_INT32(1)));
}

Datum btint42cmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(three_way<int32>(ZQ_GETARG_INT32(0), ZQ_GETARG_INT16(1)));
}

Datum btint28cmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(three_way<int64>(ZQ_GETARG_INT16(0), ZQ_GETARG_INT64(1)));
}

Datum btint82cmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(three_way<int64>(ZQ_GETARG_INT64(0), ZQ_GETARG_INT16(1)));
}

Datum btoidcmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(three_way(ZQ_GETARG_OID(0), ZQ_GETARG_OID(1)));
}

Datum btcharcmp(ZQ_FUNCTION_ARGS)
{
    int32 a = (uint8)ZQ_GETARG_CHAR(0);
    int32 b = (uint8)ZQ_GETARG_CHAR(1);
    ZQ_RETURN_INT32(a - b);
}

Datum btnamecmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(strncmp(NameStr(*ZQ_GETARG_NAME(0)), NameStr(*ZQ_GETARG_NAME(1)), NAMEDATALEN));
}

/* The whole fixed-size field, bytes after the terminator included: the
 * order of the pattern-matching operator class. */
Datum btname_pattern_cmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(memcmp(NameStr(*ZQ_GETARG_NAME(0)), NameStr(*ZQ_GETARG_NAME(1)), NAMEDATALEN));
}
