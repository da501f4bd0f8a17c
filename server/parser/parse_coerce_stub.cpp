/*
 * Least version of the coercion lookups, until type resolution exists:
 * they say that the feature is not there yet, rather than guessing.
 */
#include "server/parser/parse_coerce.h"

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
