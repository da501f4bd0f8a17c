/*
 * Hash index scans: an equality scan finds its key's bucket, keeps that
 * bucket share-locked for its life, and walks the bucket's chain testing
 * each entry against the keys (equal hashes do not mean equal keys).
 * Between calls the scan keeps a pin on the page of its current entry;
 * the bucket lock keeps that page from changing under it.
 */
#include "server/access/hash/hash_internal.h"

#include "server/foundation/elog.h"
#include "server/process/zqstat.h"

namespace
{

HashScanState *scan_state(IndexScanDescriptor scan)
{
    return static_cast<HashScanState *>(scan->opaque);
}

void set_heap_tid(IndexScanDescriptor scan, Buffer buf)
{
    Page page = BufferGetPage(buf);
    IndexTuple itup =
        HashPageGetItem(page, ItemPointerGetOffsetNumber(&scan->currentItemData));
    scan->xs_ctup.t_self = itup->t_tid;
}

} // namespace

namespace
{

void _hash_readnext(Relation rel, Buffer *bufp, Page *pagep, HashPageTrailer **opaquep)
{
    BlockNumber blkno = (*opaquep)->next_block;
    _hash_relbuf(rel, *bufp);
    *bufp = InvalidBuffer;
    if (blkno != HASH_NO_BLOCK) {
        *bufp = _hash_getbuf(rel, blkno, HASH_READ);
        *pagep = BufferGetPage(*bufp);
        *opaquep = HashPageGetTrailer(*pagep);
    }
}

void _hash_readprev(Relation rel, Buffer *bufp, Page *pagep, HashPageTrailer **opaquep)
{
    BlockNumber blkno = (*opaquep)->prev_block;
    _hash_relbuf(rel, *bufp);
    *bufp = InvalidBuffer;
    if (blkno != HASH_NO_BLOCK) {
        *bufp = _hash_getbuf(rel, blkno, HASH_READ);
        *pagep = BufferGetPage(*bufp);
        *opaquep = HashPageGetTrailer(*pagep);
    }
}

bool _hash_step(IndexScanDescriptor scan, Buffer *bufP, ScanDirection dir)
{
    Relation rel = scan->indexRelation;
    HashScanState *so = scan_state(scan);
    ItemPointer current = &scan->currentItemData;
    Buffer buf = *bufP;
    Page page = BufferGetPage(buf);
    HashPageTrailer *opaque = HashPageGetTrailer(page);
    bool forward = dir != BackwardScanDirection;
    /* The bucket's lock keeps splits and compaction out of the chain. */
    Assert(so->bucket_block != 0 && _hash_haslock(rel, so->bucket_block, HASH_SHARE));
    Assert(opaque->bucket == so->bucket);

    int maxoff = PageGetMaxOffsetNumber(page);
    int offnum;
    if (ItemPointerIsValid(current))
        offnum = ItemPointerGetOffsetNumber(current);
    else
        offnum = forward ? 0 : maxoff + 1;
    for (;;) {
        offnum += forward ? 1 : -1;
        /* Past this page's end (start): the next (previous) page of the
         * chain, passing over empty ones. */
        while (offnum < FirstOffsetNumber || offnum > maxoff) {
            if (forward)
                _hash_readnext(rel, &buf, &page, &opaque);
            else
                _hash_readprev(rel, &buf, &page, &opaque);
            if (!BufferIsValid(buf)) {
                *bufP = so->current_buffer = InvalidBuffer;
                ItemPointerSetInvalid(current);
                return false;
            }
            maxoff = PageGetMaxOffsetNumber(page);
            offnum = forward ? FirstOffsetNumber : maxoff;
        }
        if (_hash_checkqual(scan, HashPageGetItem(page, OffsetNumber(offnum)))) {
            ItemPointerSet(current, BufferGetBlockNumber(buf), OffsetNumber(offnum));
            *bufP = so->current_buffer = buf;
            return true;
        }
    }
}

} // namespace

bool _hash_first(IndexScanDescriptor scan, ScanDirection dir)
{
    Relation rel = scan->indexRelation;
    HashScanState *so = scan_state(scan);
    if (zqstat_collect_tuplelevel && scan->xs_pgstat_info != nullptr)
        scan->xs_pgstat_info->numscans++;
    ItemPointerSetInvalid(&scan->currentItemData);

    if (scan->numberOfKeys < 1)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("hash indexes do not support whole-index scans")));
    if (scan->keyData[0].sk_flags & SK_ISNULL)
        return false;

    uint32 hashkey = _hash_datum2hashkey(rel, scan->keyData[0].sk_argument);

    /* A scan run again after reaching its end still holds its bucket. */
    if (so->bucket_block != 0) {
        _hash_droplock(rel, so->bucket_block, HASH_SHARE);
        so->bucket_block = 0;
        so->bucket_set = false;
    }
    _hash_getlock(rel, HASH_METAPAGE, HASH_SHARE);
    Buffer metabuf = _hash_getbuf(rel, HASH_METAPAGE, HASH_READ);
    Page metapage = BufferGetPage(metabuf);
    _hash_checkpage(rel, metapage, HASH_META_PAGE);
    HashMetaData *metap = HashPageGetMeta(metapage);
    uint32 bucket =
        _hash_hashkey2bucket(hashkey, metap->max_bucket, metap->high_mask, metap->low_mask);
    BlockNumber blkno = _hash_bucket_block(metap, bucket);
    _hash_relbuf(rel, metabuf);
    _hash_getlock(rel, blkno, HASH_SHARE);
    _hash_droplock(rel, HASH_METAPAGE, HASH_SHARE);
    so->bucket = bucket;
    so->bucket_set = true;
    so->bucket_block = blkno;

    Buffer buf = _hash_getbuf(rel, blkno, HASH_READ);
    if (dir == BackwardScanDirection) {
        for (;;) {
            BlockNumber next = HashPageGetTrailer(BufferGetPage(buf))->next_block;
            if (next == HASH_NO_BLOCK)
                break;
            _hash_relbuf(rel, buf);
            buf = _hash_getbuf(rel, next, HASH_READ);
        }
    }
    if (!_hash_step(scan, &buf, dir))
        return false;
    set_heap_tid(scan, buf);
    return true;
}

bool _hash_next(IndexScanDescriptor scan, ScanDirection dir)
{
    Buffer buf = scan_state(scan)->current_buffer;
    if (!_hash_step(scan, &buf, dir))
        return false;
    set_heap_tid(scan, buf);
    return true;
}
