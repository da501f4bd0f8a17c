/*
 * A loadable module for the SQL tests of R-tree indexes: the union
 * procedure of a test operator class for boxes that fails on demand, so
 * that an insertion can be made to fail at any of its union calls.
 *
 *   rt_test_union(box, box) -> box: the union of the two boxes; raises an
 *     error at the call rt_test_fail_at chose
 *   rt_test_fail_at(int4) -> int4: counts union calls from 0 again and
 *     makes call n fail (0: none); returns n
 *   rt_test_union_calls() -> int4: the union calls counted since
 */
#include <cstring>

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"

namespace
{

int32 calls = 0;
int32 fail_at = 0;

} // namespace

ZQ_FUNCTION_INFO_V1(rt_test_union)
extern "C" Datum rt_test_union(ZQ_FUNCTION_ARGS)
{
    if (++calls == fail_at)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("the union of the test class fails here")));
    return rt_box_union(fcinfo);
}

ZQ_FUNCTION_INFO_V1(rt_test_fail_at)
extern "C" Datum rt_test_fail_at(ZQ_FUNCTION_ARGS)
{
    calls = 0;
    fail_at = ZQ_GETARG_INT32(0);
    ZQ_RETURN_INT32(fail_at);
}

ZQ_FUNCTION_INFO_V1(rt_test_union_calls)
extern "C" Datum rt_test_union_calls(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_INT32(calls);
}
