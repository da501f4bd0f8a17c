/*
 * Insertion of one hash index entry: find its bucket under the split lock,
 * append it to the first page of the bucket's chain with room (adding an
 * overflow page at the end when none has), count it in the metapage and
 * expand the table when the average bucket passed the fill factor.
 */
#include "server/access/hash/hash_internal.h"

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"

using namespace zq_hash;

void _hash_doinsert(Relation rel, IndexTuple itup)
{
    TupleDesc desc = RelationGetDescr(rel);
    if (desc->natts != 1)
        elog(ERROR, "hash indexes support only one index key");
    /* Hash before any lock is taken. */
    bool isnull;
    Datum datum = index_getattr(itup, 1, desc, &isnull);
    uint32 hashkey = _hash_datum2hashkey(rel, datum);
    Size itemsz = MAXALIGN(IndexTupleSize(itup));

    _hash_getlock(rel, HASH_METAPAGE, HASH_SHARE);
    Buffer metabuf = _hash_getbuf(rel, HASH_METAPAGE, HASH_READ);
    Page metapage = BufferGetPage(metabuf);
    _hash_checkpage(rel, metapage, HASH_META_PAGE);
    HashMetaData *metap = HashPageGetMeta(metapage);
    _hash_check_itemsize(itemsz);
    uint32 bucket =
        _hash_hashkey2bucket(hashkey, metap->max_bucket, metap->high_mask, metap->low_mask);
    BlockNumber blkno = _hash_bucket_block(metap, bucket);
    _hash_chgbufaccess(rel, metabuf, HASH_READ, HASH_NOLOCK);
    _hash_getlock(rel, blkno, HASH_SHARE);
    _hash_droplock(rel, HASH_METAPAGE, HASH_SHARE);

    Buffer buf = _hash_getbuf(rel, blkno, HASH_WRITE);
    Page page = BufferGetPage(buf);
    while (PageGetFreeSpace(page) < itemsz) {
        BlockNumber nextblkno = HashPageGetTrailer(page)->next_block;
        if (nextblkno != HASH_NO_BLOCK) {
            _hash_relbuf(rel, buf);
            buf = _hash_getbuf(rel, nextblkno, HASH_WRITE);
        } else {
            /* Unchanged, so unlocked without marking it dirty. */
            _hash_chgbufaccess(rel, buf, HASH_READ, HASH_NOLOCK);
            buf = _hash_addovflpage(rel, metabuf, buf);
        }
        page = BufferGetPage(buf);
    }

    /* The chain is the one of the bucket whose lock is held. */
    Assert(_hash_haslock(rel, blkno, HASH_SHARE));
    Assert(HashPageGetTrailer(page)->bucket == bucket);
    START_CRIT_SECTION();
    OffsetNumber offnum = _hash_pageaddtup(rel, buf, itemsz, itup);
    log_insert(rel, buf, offnum, itup, itemsz);
    END_CRIT_SECTION();
    _hash_wrtbuf(rel, buf);
    _hash_droplock(rel, blkno, HASH_SHARE);

    _hash_chgbufaccess(rel, metabuf, HASH_NOLOCK, HASH_WRITE);
    hash_set_tuple_count(metap, hash_get_tuple_count(metap) + 1);
    bool do_expand =
        hash_get_tuple_count(metap) > double(metap->fill_factor) * (metap->max_bucket + 1);
    meta_hint(rel, metabuf);
    _hash_chgbufaccess(rel, metabuf, HASH_READ, HASH_NOLOCK);
    if (do_expand)
        _hash_expandtable(rel, metabuf);
    _hash_dropbuf(rel, metabuf);
}

void _hash_check_itemsize(Size itemsz)
{
    if (itemsz > HashMaxItemSize)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("index row size %lu exceeds hash maximum %lu",
                               (unsigned long)itemsz, (unsigned long)HashMaxItemSize),
                        errhint("Values larger than a buffer page cannot be indexed.")));
}

OffsetNumber _hash_pageaddtup(Relation rel, Buffer buf, Size itemsize, IndexTuple itup)
{
    Page page = BufferGetPage(buf);
    OffsetNumber itup_off = OffsetNumber(PageGetMaxOffsetNumber(page) + 1);
    if (PageAddItem(page, (Item)itup, itemsize, itup_off, ITEM_USED) == InvalidOffsetNumber)
        elog(ERROR, "failed to add index item to \"%s\"", RelationGetRelationName(rel));
    return itup_off;
}
