/*
 * Least version of compatible_oper_opid until operator resolution exists:
 * the operator of zq_catalog with exactly the given operand types; no
 * search path, no binary-compatible matches.  The default equality
 * operator of a type comes from the type cache (its B-tree or hash
 * operator class).
 */
#include "server/parser/parse_oper.h"

#include "server/access/common/heaptuple.h"
#include "server/access/htup.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/nodes/list.h"
#include "server/nodes/value.h"
#include "server/catalog/typcache.h"
#include "server/types/format_type.h"
#include "server/types/name.h"

// Looks for one catalog row by name, both operand types and the zq_catalog namespace. With noError
// a miss gives InvalidOid, otherwise an error.
Oid compatible_oper_opid(List *op, Oid arg1, Oid arg2, bool noError)
{
    // Only the last part of a qualified name is used; a schema written before it has no influence.
    const char *opername = strVal(llast(op));
    // The cache key for a name is a fixed-size NameData, so the C string is copied into one first.
    NameData oname;
    namestrcpy(&oname, opername);
    HeapTuple tup = SearchSysCache(CACHE_OPER_BY_NAME_ARGS_NSP, PointerGetDatum(&oname),
                                   ObjectIdGetDatum(arg1), ObjectIdGetDatum(arg2),
                                   ObjectIdGetDatum(ZQ_CATALOG_NAMESPACE));
    if (tup == nullptr) {
        if (!noError)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                            errmsg("operator does not exist: %s %s %s", format_type_be(arg1),
                                   opername, format_type_be(arg2))));
        return InvalidOid;
    }
    // The OID is read before the entry is released.
    Oid result = HeapTupleGetOid(tup);
    ReleaseSysCache(tup);
    return result;
}

// Returns a held cache entry that the caller must release, or null when noError is true and the
// type has no equality operator.
Operator equality_oper(Oid argtype, bool noError)
{
    TypeCacheEntry *typentry = lookup_type_cache(argtype, TYPECACHE_WANT_EQ);
    if (OidIsValid(typentry->eqOperator)) {
        HeapTuple tup = SearchSysCache(CACHE_OPER_BY_OID, ObjectIdGetDatum(typentry->eqOperator), 0,
                                       0, 0);
        // An operator OID without a catalog row is treated like no operator at all.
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
    // With noError false this cannot be null, so the result needs no test before use.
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
    // Reads the operator's function from the entry, which must still be held.
    return ((Form_zq_operator)GETSTRUCT(op))->oprcode;
}
