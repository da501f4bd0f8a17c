/*
 * Least version of index definition until CREATE INDEX exists: defining an
 * index is refused, and the default operator class of a type is the
 * method's class marked default whose input type is exactly the type
 * (classes of binary-compatible types are not considered).
 */
#include "server/commands/indexcmds.h"

#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"

void DefineIndex(RangeVar *, char *, Oid, char *, char *, List *, Expr *, List *, bool, bool, bool,
                 bool, bool, bool, bool)
{
    ereport(ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("indexes are not available yet")));
}

Oid GetDefaultOpClass(Oid type_id, Oid am_id)
{
    CatCacheList *catlist =
        SearchSysCacheList(CACHE_OPCLASS_BY_AM_NAME_NSP, 1, ObjectIdGetDatum(am_id), 0, 0, 0);
    Oid result = InvalidOid;
    for (int i = 0; i < catlist->memberCount; i++) {
        HeapTuple tuple = &catlist->members[i]->tuple;
        auto *opclass = (Form_zq_opclass)GETSTRUCT(tuple);
        if (opclass->opcdefault && opclass->opcintype == type_id) {
            result = HeapTupleGetOid(tuple);
            break;
        }
    }
    ReleaseCatCacheList(catlist);
    return result;
}
