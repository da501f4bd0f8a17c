/*
 * Least version of the coercion lookups, until type resolution exists:
 * they say that the feature is not there yet, rather than guessing.
 * Binary coercibility is the same type or a cast without a function
 * (domains and polymorphic types are not considered).
 */
#include "server/parser/parse_coerce.h"

#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"

bool find_coercion_pathway(Oid targetTypeId, Oid sourceTypeId, CoercionContext ccontext,
                           Oid *funcid)
{
    (void)targetTypeId;
    (void)sourceTypeId;
    (void)ccontext;
    *funcid = InvalidOid;
    ereport(ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("type coercion is not available yet")));
}

Oid find_typmod_coercion_function(Oid typeId)
{
    (void)typeId;
    ereport(ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("type coercion is not available yet")));
}

bool IsBinaryCoercible(Oid srctype, Oid targettype)
{
    if (srctype == targettype)
        return true;
    HeapTuple tuple = SearchSysCache(CACHE_CAST_BY_SOURCE_TARGET, ObjectIdGetDatum(srctype),
                                     ObjectIdGetDatum(targettype), 0, 0);
    if (!HeapTupleIsValid(tuple))
        return false;
    bool result = ((Form_zq_cast)GETSTRUCT(tuple))->castfunc == InvalidOid;
    ReleaseSysCache(tuple);
    return result;
}
