/*
 * Least version of the coercion lookups, until type resolution exists:
 * they say that the feature is not there yet, rather than guessing.
 * Binary coercibility is the same type or a cast without a function
 * (domains and polymorphic types are not considered).
 */
#include "server/parser/parse_coerce.h"

#include "server/catalog/syscache.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/types/format_type.h"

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

/* The element type of an array type given as the actual type of an
 * anyarray argument. */
static Oid element_of_anyarray_actual(Oid actual)
{
    Oid elem = get_element_type(actual);
    if (!OidIsValid(elem))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("argument declared \"anyarray\" is not an array but type %s",
                               format_type_be(actual))));
    return elem;
}

Oid resolve_generic_type(Oid declared_type, Oid context_actual_type, Oid context_declared_type)
{
    if (declared_type == ANYARRAYOID) {
        if (context_declared_type == ANYARRAYOID) {
            (void)element_of_anyarray_actual(context_actual_type);
            return context_actual_type;
        }
        if (context_declared_type == ANYELEMENTOID) {
            Oid array_typeid = get_array_type(context_actual_type);
            if (!OidIsValid(array_typeid))
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                                errmsg("could not find array type for data type %s",
                                       format_type_be(context_actual_type))));
            return array_typeid;
        }
    } else if (declared_type == ANYELEMENTOID) {
        if (context_declared_type == ANYARRAYOID)
            return element_of_anyarray_actual(context_actual_type);
        if (context_declared_type == ANYELEMENTOID)
            return context_actual_type;
    } else {
        return declared_type; /* not polymorphic */
    }
    elog(ERROR, "could not determine ANYARRAY/ANYELEMENT type because context isn't polymorphic");
    return InvalidOid;
}
