/*
 * A loadable module for the SQL tests of user-defined functions and
 * languages: a plain C function, and the call handler and validator of a
 * tiny procedural language whose function bodies are integers (a call
 * returns the body's number plus the sum of its integer arguments; the
 * validator refuses a body that is not a number).
 */
#include <cstdlib>

#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"

namespace
{

/* The function's body as text. */
char *function_body(Oid funcOid)
{
    HeapTuple tup = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(funcOid), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for function %u", funcOid);
    bool isnull;
    Datum src = SysCacheGetAttr(CACHE_PROC_BY_OID, tup, Anum_zq_proc_prosrc, &isnull);
    char *body = isnull ? nullptr : DatumGetCString(DirectFunctionCall1(textout, src));
    ReleaseSysCache(tup);
    return body;
}

bool parse_body(const char *body, long *value)
{
    if (body == nullptr || *body == '\0')
        return false;
    char *end;
    *value = strtol(body, &end, 10);
    return *end == '\0';
}

} // namespace

ZQ_FUNCTION_INFO_V1(defrem_times_ten)
extern "C" Datum defrem_times_ten(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(ZQ_GETARG_INT32(0) * 10);
}

ZQ_FUNCTION_INFO_V1(defrem_plhandler)
extern "C" Datum defrem_plhandler(ZQ_FUNCTION_ARGS)
{
    long value = 0;
    if (!parse_body(function_body(fcinfo->flinfo->fn_oid), &value))
        elog(ERROR, "function body is not a number");
    for (int i = 0; i < fcinfo->nargs; i++)
        if (!fcinfo->argnull[i])
            value += ZQ_GETARG_INT32(i);
    ZQ_RETURN_INT32((int32)value);
}

ZQ_FUNCTION_INFO_V1(defrem_plvalidator)
extern "C" Datum defrem_plvalidator(ZQ_FUNCTION_ARGS)
{
    long value;
    if (!parse_body(function_body(ZQ_GETARG_OID(0)), &value))
        ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("function body must be an integer")));
    ZQ_RETURN_VOID();
}
