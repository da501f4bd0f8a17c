/*
 * Hash index helpers: bucket and block numbering, the hash of a key, item
 * copies and the key test of scans.
 */
#include "server/access/hash/hash_internal.h"

#include "server/access/heap/tuptoaster.h"
#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"

uint32 _hash_log2(uint32 num)
{
    uint32 i = 0;
    uint32 limit = 1;
    while (limit < num) {
        limit <<= 1;
        i++;
    }
    return i;
}

uint32 _hash_hashkey2bucket(uint32 key, uint32 maxbucket, uint32 highmask, uint32 lowmask)
{
    uint32 bucket = key & highmask;
    if (bucket > maxbucket)
        bucket = bucket & lowmask;
    return bucket;
}

BlockNumber _hash_bucket_block(const HashMetaData *metap, uint32 bucket)
{
    return bucket + 1 + (bucket > 0 ? metap->overflow_counts[_hash_log2(bucket + 1) - 1] : 0);
}

uint32 _hash_datum2hashkey(Relation rel, Datum key)
{
    FmgrInfo *procinfo = index_getprocinfo(rel, 1, HASHPROC);
    /* Hash results are 32 bits; whatever lies above is not part of them. */
    return uint32(FunctionCall1(procinfo, key) & 0xFFFFFFFFu);
}

uint32 _hash_item_bucket(Relation rel, IndexTuple itup, uint32 maxbucket, uint32 highmask,
                         uint32 lowmask)
{
    bool isnull;
    Datum key = index_getattr(itup, 1, RelationGetDescr(rel), &isnull);
    return _hash_hashkey2bucket(_hash_datum2hashkey(rel, key), maxbucket, highmask, lowmask);
}

IndexTuple _hash_formitem(IndexTuple itup)
{
    if (IndexTupleHasNulls(itup))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("hash indexes cannot contain null keys")));
    return CopyIndexTuple(itup);
}

bool _hash_checkqual(IndexScanDescriptor scan, IndexTuple itup)
{
    return index_keytest(itup, RelationGetDescr(scan->indexRelation), scan->numberOfKeys,
                         scan->keyData);
}

uint16 _hash_fill_factor(Relation rel)
{
    Form_zq_attribute att = RelationGetDescr(rel)->attrs[0];
    int32 width = get_typavgwidth(att->atttypid, att->atttypmod);
    int32 item_width = int32(sizeof(IndexTupleData)) + int32(MAXALIGN(width)) + int32(sizeof(ItemIdData));
    int32 ffactor = (BLCKSZ * 3 / 4) / item_width;
    return uint16(ffactor < 10 ? 10 : ffactor);
}

void _hash_check_values_size(Relation rel, Datum *values, bool *isnull)
{
    /* Only a long value can come out too large; it is sized as forming
     * the entry would store it, so the method's own limit is reported
     * before the generic one of forming the entry. */
    Form_zq_attribute att = RelationGetDescr(rel)->attrs[0];
    if (isnull[0] || att->attlen != -1 ||
        toast_raw_datum_size(values[0]) <= HashMaxItemSize - sizeof(IndexTupleData))
        return;
    _hash_check_itemsize(index_form_tuple_size(RelationGetDescr(rel), values, isnull));
}
