/*
 * Least version of the equality-operator look-ups: the type cache's
 * default equality operator (from the type's B-tree or hash operator
 * class).
 */
#include "server/parser/parse_oper.h"

#include "server/access/common/heaptuple.h"
#include "server/access/htup.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/syscache.h"
#include "server/catalog/typcache.h"
#include "server/foundation/elog.h"
#include "server/types/format_type.h"

Operator equality_oper(Oid argtype, bool noError)
{
    TypeCacheEntry *typentry = lookup_type_cache(argtype, TYPECACHE_WANT_EQ);
    if (OidIsValid(typentry->eqOperator)) {
        HeapTuple tup = SearchSysCache(CACHE_OPER_BY_OID, ObjectIdGetDatum(typentry->eqOperator), 0,
                                       0, 0);
        if (tup != nullptr)
            return tup;
    }
    if (!noError)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("could not identify an equality operator for type %s",
                               format_type_be(argtype))));
    return nullptr;
}

Oid equality_oper_funcid(Oid argtype)
{
    Operator optup = equality_oper(argtype, false);
    Oid result = oprfuncid(optup);
    ReleaseSysCache(optup);
    return result;
}

Oid oprid(Operator op)
{
    return HeapTupleGetOid(op);
}

Oid oprfuncid(Operator op)
{
    return ((Form_zq_operator)GETSTRUCT(op))->oprcode;
}
