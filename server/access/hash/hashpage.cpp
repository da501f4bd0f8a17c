/*
 * Hash index pages: buffer access, the split and bucket locks, creation of
 * the metapage and the first buckets, and expansion of the table by one
 * bucket.
 *
 * An expansion is logged so that no prefix of the WAL holds the new
 * bucket in the metapage without the entries that belong to it: the
 * entries that map to the new bucket are first copied into it while the
 * split lock is held exclusively, then the metapage publishes the bucket,
 * and only then are they deleted from the old chain.  A copy a crash
 * leaves in the old chain never matches a search (equal keys hash to one
 * bucket); VACUUM's bulk delete removes it, as an entry that maps to
 * another bucket, without counting it.
 */
#include "server/access/hash/hash_internal.h"

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/lmgr/lmgr.h"

using namespace zq_hash;

/* ---- Buffers ---- */

Buffer _hash_getbuf(Relation rel, BlockNumber blkno, int access)
{
    if (blkno == P_NEW)
        elog(ERROR, "hash AM does not use P_NEW");
    Buffer buf = ReadBuffer(rel, blkno);
    if (access != HASH_NOLOCK)
        LockBuffer(buf, access);
    return buf;
}

void _hash_relbuf(Relation, Buffer buf)
{
    LockBuffer(buf, BUF_UNLOCK);
    ReleaseBuffer(buf);
}

void _hash_dropbuf(Relation, Buffer buf)
{
    ReleaseBuffer(buf);
}

void _hash_wrtbuf(Relation, Buffer buf)
{
    LockBuffer(buf, BUF_UNLOCK);
    WriteBuffer(buf);
}

void _hash_wrtnorelbuf(Relation, Buffer buf)
{
    WriteNoReleaseBuffer(buf);
}

void _hash_chgbufaccess(Relation, Buffer buf, int from_access, int to_access)
{
    if (from_access != HASH_NOLOCK)
        LockBuffer(buf, BUF_UNLOCK);
    if (from_access == HASH_WRITE)
        WriteNoReleaseBuffer(buf);
    if (to_access != HASH_NOLOCK)
        LockBuffer(buf, to_access);
}

/* ---- Page locks ---- */

void _hash_getlock(Relation rel, BlockNumber whichlock, int access)
{
    if (!is_local_index(rel))
        LockPage(&rel->lockInfo, whichlock, access);
}

namespace
{

bool _hash_try_getlock(Relation rel, BlockNumber whichlock, int access)
{
    if (!is_local_index(rel))
        return ConditionalLockPage(&rel->lockInfo, whichlock, access);
    return true;
}

} // namespace

void _hash_droplock(Relation rel, BlockNumber whichlock, int access)
{
    if (!is_local_index(rel))
        UnlockPage(&rel->lockInfo, whichlock, access);
}

bool _hash_haslock(Relation rel, BlockNumber whichlock, int access)
{
    Assert(access == HASH_SHARE || access == HASH_EXCLUSIVE);
    if (is_local_index(rel))
        return true;
    return PageLockHeldByMe(&rel->lockInfo, whichlock, HASH_EXCLUSIVE) ||
           (access == HASH_SHARE && PageLockHeldByMe(&rel->lockInfo, whichlock, HASH_SHARE));
}

/* ---- Page formats ---- */

namespace
{

void _hash_pageinit(Page page, Size size)
{
    PageInit(page, size, sizeof(HashPageTrailer));
}

} // namespace

void _hash_formatpage(Page page, uint16 kind, uint32 bucket, BlockNumber prev, BlockNumber next)
{
    _hash_pageinit(page, BLCKSZ);
    HashPageTrailer *opaque = HashPageGetTrailer(page);
    opaque->prev_block = prev;
    opaque->next_block = next;
    opaque->bucket = bucket;
    opaque->page_kind = kind;
    opaque->marker = HASH_PAGE_MARKER;
}

void _hash_checkpage(Relation rel, Page page, int flags)
{
    if (flags != HASH_META_PAGE)
        return;
    HashMetaData *metap = HashPageGetMeta(page);
    if (metap->magic != HASH_MAGIC)
        ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                        errmsg("index \"%s\" is not a hash index", RelationGetRelationName(rel))));
    if (metap->version != HASH_VERSION)
        ereport(ERROR,
                (errcode(ERRCODE_INDEX_CORRUPTED),
                 errmsg("index \"%s\" has wrong hash version", RelationGetRelationName(rel)),
                 errhint("Please REINDEX it.")));
}

void _hash_metapinit(Relation rel)
{
    if (RelationGetNumberOfBlocks(rel) != 0)
        elog(ERROR, "cannot initialize non-empty hash index \"%s\"",
             RelationGetRelationName(rel));

    uint16 ffactor = _hash_fill_factor(rel);
    Buffer metabuf = _hash_getbuf(rel, HASH_METAPAGE, HASH_WRITE);
    Page pg = BufferGetPage(metabuf);
    _hash_formatpage(pg, HASH_META_PAGE, HASH_NO_BUCKET, HASH_NO_BLOCK, HASH_NO_BLOCK);

    HashMetaData *metap = HashPageGetMeta(pg);
    metap->magic = HASH_MAGIC;
    metap->version = HASH_VERSION;
    hash_set_tuple_count(metap, 0);
    metap->fill_factor = ffactor;
    metap->page_size = BLCKSZ;
    /* The largest power of two that fits a page's data area. */
    uint16 bitmap_size = 1;
    uint16 log2_bitmap = 0;
    while (uint32(bitmap_size) * 2 <= BLCKSZ - 40) {
        bitmap_size = uint16(bitmap_size * 2);
        log2_bitmap++;
    }
    metap->bitmap_size = bitmap_size;
    metap->bitmap_shift = uint16(log2_bitmap + 3);
    metap->max_bucket = 1;
    metap->high_mask = 3;
    metap->low_mask = 1;
    metap->overflow_point = 1;
    metap->first_free = 0;
    metap->bitmap_count = 0;
    metap->hash_proc = index_getprocid(rel, 1, HASHPROC);
    memset(metap->overflow_counts, 0, sizeof(metap->overflow_counts));
    memset(metap->bitmaps, 0, sizeof(metap->bitmaps));
    /* The first bitmap page takes bit 0 of split point 1: block 3. */
    metap->overflow_counts[1] = 1;

    for (uint32 i = 0; i <= 1; i++) {
        Buffer buf = _hash_getbuf(rel, _hash_bucket_block(metap, i), HASH_WRITE);
        _hash_formatpage(BufferGetPage(buf), HASH_BUCKET_PAGE, i, HASH_NO_BLOCK, HASH_NO_BLOCK);
        _hash_wrtbuf(rel, buf);
    }
    Buffer bitmapbuf;
    _hash_initbitmap(rel, metap, 3, &bitmapbuf);
    _hash_wrtbuf(rel, bitmapbuf);
    _hash_wrtbuf(rel, metabuf);
}

/* ---- Expansion ---- */

namespace
{

void log_page(Relation rel, Buffer buf)
{
    START_CRIT_SECTION();
    log_pages(rel, &buf, 1);
    END_CRIT_SECTION();
}

/*
 * Copies the entries of the old chain that map to the new bucket into a
 * freshly formatted new bucket, taking overflow pages as it fills.  The
 * new bucket is not published yet, so nothing finds these copies.
 */
void copy_to_new_bucket(Relation rel, Buffer metabuf, uint32 nbucket, BlockNumber start_oblkno,
                        BlockNumber start_nblkno, uint32 maxbucket, uint32 highmask,
                        uint32 lowmask)
{
    /* Nobody computes a bucket, and nobody else is in either chain. */
    Assert(_hash_haslock(rel, HASH_METAPAGE, HASH_EXCLUSIVE));
    Assert(_hash_haslock(rel, start_oblkno, HASH_EXCLUSIVE));
    Assert(_hash_haslock(rel, start_nblkno, HASH_EXCLUSIVE));
    Buffer nbuf = _hash_getbuf(rel, start_nblkno, HASH_WRITE);
    Page npage = BufferGetPage(nbuf);
    _hash_formatpage(npage, HASH_BUCKET_PAGE, nbucket, HASH_NO_BLOCK, HASH_NO_BLOCK);

    BlockNumber oblkno = start_oblkno;
    while (oblkno != HASH_NO_BLOCK) {
        Buffer obuf = _hash_getbuf(rel, oblkno, HASH_READ);
        Page opage = BufferGetPage(obuf);
        OffsetNumber maxoff = PageGetMaxOffsetNumber(opage);
        for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++) {
            IndexTuple itup = HashPageGetItem(opage, off);
            if (_hash_item_bucket(rel, itup, maxbucket, highmask, lowmask) != nbucket)
                continue;
            Size itemsz = MAXALIGN(IndexTupleSize(itup));
            if (PageGetFreeSpace(npage) < itemsz) {
                log_page(rel, nbuf);
                _hash_chgbufaccess(rel, nbuf, HASH_WRITE, HASH_NOLOCK);
                nbuf = _hash_addovflpage(rel, metabuf, nbuf);
                npage = BufferGetPage(nbuf);
            }
            _hash_pageaddtup(rel, nbuf, itemsz, itup);
        }
        oblkno = HashPageGetTrailer(opage)->next_block;
        _hash_relbuf(rel, obuf);
    }
    log_page(rel, nbuf);
    _hash_wrtbuf(rel, nbuf);
}

/* Deletes from the old chain the entries that now belong to the new
 * bucket, one logged page at a time, then compacts the chain. */
void remove_moved_entries(Relation rel, uint32 obucket, uint32 nbucket, BlockNumber start_oblkno,
                          uint32 maxbucket, uint32 highmask, uint32 lowmask)
{
    Assert(_hash_haslock(rel, start_oblkno, HASH_EXCLUSIVE));
    BlockNumber oblkno = start_oblkno;
    while (oblkno != HASH_NO_BLOCK) {
        Buffer obuf = _hash_getbuf(rel, oblkno, HASH_WRITE);
        Page opage = BufferGetPage(obuf);
        OffsetNumber moved[MaxOffsetNumber];
        int nmoved = 0;
        OffsetNumber maxoff = PageGetMaxOffsetNumber(opage);
        for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++)
            if (_hash_item_bucket(rel, HashPageGetItem(opage, off), maxbucket, highmask, lowmask) ==
                nbucket)
                moved[nmoved++] = off;
        oblkno = HashPageGetTrailer(opage)->next_block;
        if (nmoved == 0) {
            _hash_relbuf(rel, obuf);
            continue;
        }
        START_CRIT_SECTION();
        for (int i = nmoved - 1; i >= 0; i--)
            PageIndexTupleDelete(opage, moved[i]);
        log_pages(rel, &obuf, 1);
        END_CRIT_SECTION();
        _hash_wrtbuf(rel, obuf);
    }
    _hash_squeezebucket(rel, obucket, start_oblkno);
}

} // namespace

void _hash_expandtable(Relation rel, Buffer metabuf)
{
    _hash_getlock(rel, HASH_METAPAGE, HASH_EXCLUSIVE);
    _hash_chgbufaccess(rel, metabuf, HASH_NOLOCK, HASH_WRITE);
    Page metapage = BufferGetPage(metabuf);
    _hash_checkpage(rel, metapage, HASH_META_PAGE);
    HashMetaData *metap = HashPageGetMeta(metapage);

    if (hash_get_tuple_count(metap) <= double(metap->fill_factor) * (metap->max_bucket + 1)) {
        _hash_chgbufaccess(rel, metabuf, HASH_READ, HASH_NOLOCK);
        _hash_droplock(rel, HASH_METAPAGE, HASH_EXCLUSIVE);
        return;
    }
    uint32 new_bucket = metap->max_bucket + 1;
    uint32 old_bucket = new_bucket & metap->low_mask;
    BlockNumber start_oblkno = _hash_bucket_block(metap, old_bucket);
    if (_hash_has_active_scan(rel, old_bucket) ||
        !_hash_try_getlock(rel, start_oblkno, HASH_EXCLUSIVE)) {
        _hash_chgbufaccess(rel, metabuf, HASH_READ, HASH_NOLOCK);
        _hash_droplock(rel, HASH_METAPAGE, HASH_EXCLUSIVE);
        return;
    }

    /* The numbering once the bucket is published. */
    uint32 maxbucket = new_bucket;
    uint32 highmask = metap->high_mask;
    uint32 lowmask = metap->low_mask;
    if (new_bucket > highmask) {
        lowmask = highmask;
        highmask = new_bucket | lowmask;
    }

    /* A new split point starts before anything is copied, so that the
     * overflow pages the new chain takes lie past its buckets' blocks. */
    uint32 spare_ndx = _hash_log2(new_bucket + 1);
    if (spare_ndx > metap->overflow_point) {
        START_CRIT_SECTION();
        metap->overflow_counts[spare_ndx] = metap->overflow_counts[metap->overflow_point];
        metap->overflow_point = spare_ndx;
        log_pages(rel, &metabuf, 1);
        END_CRIT_SECTION();
    }
    BlockNumber start_nblkno = _hash_bucket_block(metap, new_bucket);
    if (!_hash_try_getlock(rel, start_nblkno, HASH_EXCLUSIVE))
        elog(PANIC, "could not get lock on supposedly new bucket");

    /* Overflow pages for the new chain lock the metapage themselves. */
    _hash_chgbufaccess(rel, metabuf, HASH_WRITE, HASH_NOLOCK);
    copy_to_new_bucket(rel, metabuf, new_bucket, start_oblkno, start_nblkno, maxbucket, highmask,
                       lowmask);

    _hash_chgbufaccess(rel, metabuf, HASH_NOLOCK, HASH_WRITE);
    /* The numbering changes under the split lock held exclusively. */
    Assert(_hash_haslock(rel, HASH_METAPAGE, HASH_EXCLUSIVE));
    START_CRIT_SECTION();
    metap->max_bucket = maxbucket;
    metap->high_mask = highmask;
    metap->low_mask = lowmask;
    log_pages(rel, &metabuf, 1);
    END_CRIT_SECTION();
    _hash_chgbufaccess(rel, metabuf, HASH_WRITE, HASH_NOLOCK);
    _hash_droplock(rel, HASH_METAPAGE, HASH_EXCLUSIVE);

    remove_moved_entries(rel, old_bucket, new_bucket, start_oblkno, maxbucket, highmask,
                         lowmask);
    _hash_droplock(rel, start_oblkno, HASH_EXCLUSIVE);
    _hash_droplock(rel, start_nblkno, HASH_EXCLUSIVE);
}
