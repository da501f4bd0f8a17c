/*
 * Least version of the B-tree scan keys an index sort needs, until the
 * B-tree method reads an index's operator classes: each column is compared
 * with the default B-tree comparison function of its type.
 */
#include "server/access/btree/btree.h"

#include "server/catalog/typcache.h"
#include "server/foundation/elog.h"

ScanKey _bt_mkscankey_nodata(Relation rel)
{
    TupleDesc desc = RelationGetDescr(rel);
    ScanKey skey = palloc_array(ScanKeyData, desc->natts);
    for (int i = 0; i < desc->natts; i++) {
        TypeCacheEntry *type = lookup_type_cache(desc->attrs[i]->atttypid, TYPECACHE_WANT_CMP);
        if (!OidIsValid(type->cmpProc))
            elog(ERROR, "missing support function %d for attribute %d of index \"%s\"",
                 BTORDER_PROC, i + 1, RelationGetRelationName(rel));
        ScanKeyEntryInitialize(&skey[i], SK_ISNULL, AttrNumber(i + 1), InvalidStrategy, InvalidOid,
                               RegProcedure(type->cmpProc), Datum(0));
    }
    return skey;
}
