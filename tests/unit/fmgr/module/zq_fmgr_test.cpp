/*
 * A loadable module for the function manager's tests: functions of both
 * calling conventions and info functions that misbehave.
 */
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/miscadmin.h"

ZQ_FUNCTION_INFO_V1(fmgrtest_add)
extern "C" Datum fmgrtest_add(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(ZQ_GETARG_INT32(0) + ZQ_GETARG_INT32(1));
}

ZQ_FUNCTION_INFO_V1(fmgrtest_null)
extern "C" Datum fmgrtest_null(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NULL();
}

/* The user the function runs as; raises an error when asked to. */
ZQ_FUNCTION_INFO_V1(fmgrtest_whoami)
extern "C" Datum fmgrtest_whoami(ZQ_FUNCTION_ARGS)
{
    if (ZQ_GETARG_INT32(0) != 0)
        elog(ERROR, "whoami failed as %u", GetUserId());
    ZQ_RETURN_OID(GetUserId());
}

/* Found by name (dlsym) without the info macro's declaration: declared
 * here so that they keep their external linkage on purpose. */
extern "C" {
Datum fmgrtest_old_add(Datum a, Datum b);
Datum fmgrtest_old_one(Datum a, bool *isnull);
const Zq_finfo_record *zq_finfo_fmgrtest_v2(void);
Datum fmgrtest_v2(ZQ_FUNCTION_ARGS);
const Zq_finfo_record *zq_finfo_fmgrtest_nullinfo(void);
Datum fmgrtest_nullinfo(ZQ_FUNCTION_ARGS);
}

/* Old convention: no info function, plain word arguments. */
extern "C" Datum fmgrtest_old_add(Datum a, Datum b)
{
    return (Datum)((int32)a + (int32)b);
}

extern "C" Datum fmgrtest_old_one(Datum a, bool *isnull)
{
    *isnull = (int32)a < 0;
    return a;
}

/* An info function that reports an unknown convention. */
extern "C" const Zq_finfo_record *zq_finfo_fmgrtest_v2(void)
{
    static const Zq_finfo_record rec = {2};
    return &rec;
}
extern "C" Datum fmgrtest_v2(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_INT32(2);
}

/* An info function without a record. */
extern "C" const Zq_finfo_record *zq_finfo_fmgrtest_nullinfo(void)
{
    return nullptr;
}
extern "C" Datum fmgrtest_nullinfo(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_INT32(0);
}
