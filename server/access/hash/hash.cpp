/*
 * The hash method's procedures, named in its zq_am row (access method 405)
 * and called through the function manager by the generic index interface:
 * build, insert, equality scans (one tid at a time or in batches), mark and
 * restore, and VACUUM's bulk delete (which also removes the copies a split
 * cut short by a crash left behind).  There is no cleanup procedure.
 *
 * A build writes no WAL: it fills fresh storage, writes its pages out and
 * syncs the file before it returns (logging each page as a whole when WAL
 * archiving needs it), so a committed index survives a crash without its
 * rows in the log.
 */
#include "server/access/hash/hash_internal.h"
#include "server/access/index/bufscan.h"

#include "server/access/heap/heapxlog.h"
#include "server/catalog/index.h"
#include "server/commands/vacuum.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/smgr/smgr.h"

using namespace zq_hash;

namespace
{

HashScanState *scan_state(IndexScanDescriptor scan)
{
    return static_cast<HashScanState *>(scan->opaque);
}

struct HashBuildState {
    double indtuples;
};

void hashbuildCallback(Relation index, HeapTuple htup, Datum *values, bool *isnull, bool,
                       void *state)
{
    auto *buildstate = static_cast<HashBuildState *>(state);
    if (isnull[0])
        return;
    _hash_check_values_size(index, values, isnull);
    IndexTuple itup = index_form_tuple(RelationGetDescr(index), values, isnull);
    itup->t_tid = htup->t_self;
    _hash_doinsert(index, itup);
    buildstate->indtuples += 1;
    pfree(itup);
}

/* Writes the built index out and syncs it; with archiving on, each page
 * also goes to the WAL as a whole. */
void make_build_durable(Relation index)
{
    if (index->isTemp)
        return;
    FlushRelationBuffers(index);
    if (XLogArchivingActive()) {
        BlockNumber nblocks = RelationGetNumberOfBlocks(index);
        for (BlockNumber blkno = 0; blkno < nblocks; blkno++) {
            Buffer buf = _hash_getbuf(index, blkno, HASH_WRITE);
            Page page = BufferGetPage(buf);
            if (!PageIsNew(page)) {
                START_CRIT_SECTION();
                XLogRecPtr recptr = log_newpage(&index->node, blkno, page);
                PageSetLSN(page, recptr);
                PageSetTLI(page, ThisTimeLineID);
                END_CRIT_SECTION();
            }
            _hash_wrtbuf(index, buf);
        }
        FlushRelationBuffers(index);
    }
    RelationOpenSmgr(index);
    smgrimmedsync(index->smgr);
}

/* Steps on past entries marked dead when the scan ignores them. */
bool skip_killed(IndexScanDescriptor scan, bool res, ScanDirection dir)
{
    if (scan->ignore_killed_tuples)
        while (res &&
               bufscan_item_is_dead(scan_state(scan)->current_buffer, &scan->currentItemData))
            res = _hash_next(scan, dir);
    return res;
}

/* Drops pins and the bucket lock. */
void release_scan_resources(IndexScanDescriptor scan, HashScanState *so)
{
    bufscan_release_pin(&so->current_buffer);
    bufscan_release_pin(&so->mark_buffer);
    if (so->bucket_block != 0) {
        _hash_droplock(scan->indexRelation, so->bucket_block, HASH_SHARE);
        so->bucket_block = 0;
    }
}

/* The bucket whose chain a bulk delete is in, and the numbering it read. */
struct ChainOwner {
    Relation rel;
    uint32 bucket;
    const HashMetaData *meta;
};

/* An entry in the chain that maps to another bucket is a copy that a split
 * cut short by a crash left behind: the bucket it maps to holds it too (a
 * split copies before it publishes the new bucket), and no search finds
 * this one.  An entry that belongs here maps here under any numbering that
 * has the bucket (splits only move entries to new buckets), so the one the
 * bulk delete read last will do. */
bool left_by_split(IndexTuple itup, void *state)
{
    const auto *owner = static_cast<const ChainOwner *>(state);
    const HashMetaData *m = owner->meta;
    return _hash_item_bucket(owner->rel, itup, m->max_bucket, m->high_mask, m->low_mask) !=
           owner->bucket;
}

} // namespace

/* ---- Build and insert ---- */

Datum hashbuild(ZQ_FUNCTION_ARGS)
{
    auto heap = (Relation)ZQ_GETARG_POINTER(0);
    auto index = (Relation)ZQ_GETARG_POINTER(1);
    auto *indexInfo = (IndexInfo *)ZQ_GETARG_POINTER(2);

    if (RelationGetNumberOfBlocks(index) != 0)
        elog(ERROR, "index \"%s\" already contains data", RelationGetRelationName(index));

    HashBuildState buildstate{0};
    double reltuples = 0;
    begin_build_without_wal(index);
    ZQ_TRY();
    {
        _hash_metapinit(index);
        reltuples = IndexBuildHeapScan(heap, index, indexInfo, hashbuildCallback, &buildstate);
    }
    ZQ_CATCH();
    {
        end_build_without_wal();
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    end_build_without_wal();
    make_build_durable(index);
    IndexCloseAndUpdateStats(heap, reltuples, index, buildstate.indtuples);
    ZQ_RETURN_VOID();
}

Datum hashinsert(ZQ_FUNCTION_ARGS)
{
    auto rel = (Relation)ZQ_GETARG_POINTER(0);
    auto *values = (Datum *)ZQ_GETARG_POINTER(1);
    auto *isnull = (bool *)ZQ_GETARG_POINTER(2);
    auto ht_ctid = (ItemPointer)ZQ_GETARG_POINTER(3);

    /* Null keys are not indexed. */
    if (isnull[0])
        ZQ_RETURN_BOOL(false);
    _hash_check_values_size(rel, values, isnull);
    IndexTuple itup = index_form_tuple(RelationGetDescr(rel), values, isnull);
    itup->t_tid = *ht_ctid;
    IndexTuple item = _hash_formitem(itup);
    _hash_doinsert(rel, item);
    pfree(item);
    pfree(itup);
    ZQ_RETURN_BOOL(true);
}

/* ---- Scans ---- */

Datum hashbeginscan(ZQ_FUNCTION_ARGS)
{
    auto rel = (Relation)ZQ_GETARG_POINTER(0);
    int keysz = ZQ_GETARG_INT32(1);
    auto scankey = (ScanKey)ZQ_GETARG_POINTER(2);
    IndexScanDescriptor scan = RelationGetIndexScan(rel, keysz, scankey);
    _hash_regscan(scan);
    ZQ_RETURN_POINTER(scan);
}

Datum hashrescan(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    auto scankey = (ScanKey)ZQ_GETARG_POINTER(1);
    HashScanState *so = scan_state(scan);
    if (so == nullptr) {
        so = palloc0_object(HashScanState);
        so->current_buffer = so->mark_buffer = InvalidBuffer;
        scan->opaque = so;
    } else {
        release_scan_resources(scan, so);
    }
    ItemPointerSetInvalid(&scan->currentItemData);
    ItemPointerSetInvalid(&scan->currentMarkData);
    if (scankey != nullptr && scan->numberOfKeys > 0) {
        memmove(scan->keyData, scankey, scan->numberOfKeys * sizeof(ScanKeyData));
        so->bucket_set = false;
    }
    ZQ_RETURN_VOID();
}

Datum hashgettuple(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    auto dir = (ScanDirection)ZQ_GETARG_INT32(1);
    HashScanState *so = scan_state(scan);
    if (BufferIsValid(so->current_buffer))
        LockBuffer(so->current_buffer, HASH_READ);
    bool res;
    if (ItemPointerIsValid(&scan->currentItemData)) {
        if (scan->kill_prior_tuple) {
            /* The row it points to is dead for everybody. */
            bufscan_kill_item(so->current_buffer, &scan->currentItemData);
        }
        res = _hash_next(scan, dir);
    } else {
        bufscan_release_pin(&so->current_buffer);
        res = _hash_first(scan, dir);
    }
    res = skip_killed(scan, res, dir);
    if (BufferIsValid(so->current_buffer))
        LockBuffer(so->current_buffer, BUF_UNLOCK);
    ZQ_RETURN_BOOL(res);
}

Datum hashgetmulti(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    auto tids = (ItemPointer)ZQ_GETARG_POINTER(1);
    int32 max_tids = ZQ_GETARG_INT32(2);
    auto returned_tids = (int32 *)ZQ_GETARG_POINTER(3);
    HashScanState *so = scan_state(scan);
    if (BufferIsValid(so->current_buffer))
        LockBuffer(so->current_buffer, HASH_READ);
    bool res = true;
    int32 ntids = 0;
    while (ntids < max_tids) {
        if (ItemPointerIsValid(&scan->currentItemData)) {
            res = _hash_next(scan, ForwardScanDirection);
        } else {
            bufscan_release_pin(&so->current_buffer);
            res = _hash_first(scan, ForwardScanDirection);
        }
        res = skip_killed(scan, res, ForwardScanDirection);
        if (!res)
            break;
        tids[ntids++] = scan->xs_ctup.t_self;
    }
    if (BufferIsValid(so->current_buffer))
        LockBuffer(so->current_buffer, BUF_UNLOCK);
    *returned_tids = ntids;
    ZQ_RETURN_BOOL(res);
}

Datum hashendscan(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    _hash_dropscan(scan);
    HashScanState *so = scan_state(scan);
    if (so != nullptr) {
        release_scan_resources(scan, so);
        pfree(so);
        scan->opaque = nullptr;
    }
    ItemPointerSetInvalid(&scan->currentItemData);
    ItemPointerSetInvalid(&scan->currentMarkData);
    ZQ_RETURN_VOID();
}

Datum hashmarkpos(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    HashScanState *so = scan_state(scan);
    bufscan_markpos(scan, &so->current_buffer, &so->mark_buffer);
    ZQ_RETURN_VOID();
}

Datum hashrestrpos(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    HashScanState *so = scan_state(scan);
    bufscan_restrpos(scan, &so->current_buffer, &so->mark_buffer);
    ZQ_RETURN_VOID();
}

/* ---- Vacuum ---- */

Datum hashbulkdelete(ZQ_FUNCTION_ARGS)
{
    auto rel = (Relation)ZQ_GETARG_POINTER(0);
    auto callback = (IndexBulkDeleteCallback)ZQ_GETARG_POINTER(1);
    void *callback_state = ZQ_GETARG_POINTER(2);
    double tuples_removed = 0;
    double num_index_tuples = 0;

    Buffer metabuf = _hash_getbuf(rel, HASH_METAPAGE, HASH_READ);
    _hash_checkpage(rel, BufferGetPage(metabuf), HASH_META_PAGE);
    HashMetaData local_meta;
    memcpy(&local_meta, HashPageGetMeta(BufferGetPage(metabuf)), sizeof(local_meta));
    uint32 orig_maxbucket = local_meta.max_bucket;
    double orig_ntuples = hash_get_tuple_count(&local_meta);
    _hash_relbuf(rel, metabuf);

    uint32 cur_bucket = 0;
    uint32 cur_maxbucket = orig_maxbucket;
    for (;;) {
        for (; cur_bucket <= cur_maxbucket; cur_bucket++) {
            BlockNumber bucket_blkno = _hash_bucket_block(&local_meta, cur_bucket);
            bool bucket_dirty = false;
            _hash_getlock(rel, bucket_blkno, HASH_EXCLUSIVE);
            if (_hash_has_active_scan(rel, cur_bucket))
                elog(ERROR, "hash index has active scan during VACUUM");
            ChainOwner owner = {rel, cur_bucket, &local_meta};
            BlockNumber blkno = bucket_blkno;
            while (blkno != HASH_NO_BLOCK) {
                vacuum_delay_point();
                Buffer buf = _hash_getbuf(rel, blkno, HASH_WRITE);
                Page page = BufferGetPage(buf);
                OffsetNumber deletable[MaxOffsetNumber];
                int ndeletable = bufscan_deletable_items(page, FirstOffsetNumber, callback,
                                                         callback_state, deletable, &tuples_removed,
                                                         &num_index_tuples, left_by_split, &owner);
                blkno = HashPageGetTrailer(page)->next_block;
                if (ndeletable == 0) {
                    _hash_relbuf(rel, buf);
                    continue;
                }
                Assert(_hash_haslock(rel, bucket_blkno, HASH_EXCLUSIVE));
                START_CRIT_SECTION();
                for (int i = ndeletable - 1; i >= 0; i--)
                    PageIndexTupleDelete(page, deletable[i]);
                log_pages(rel, &buf, 1);
                END_CRIT_SECTION();
                _hash_wrtbuf(rel, buf);
                bucket_dirty = true;
            }
            if (bucket_dirty)
                _hash_squeezebucket(rel, cur_bucket, bucket_blkno);
            _hash_droplock(rel, bucket_blkno, HASH_EXCLUSIVE);
        }

        /* Buckets split off meanwhile are processed too. */
        metabuf = _hash_getbuf(rel, HASH_METAPAGE, HASH_WRITE);
        HashMetaData *metap = HashPageGetMeta(BufferGetPage(metabuf));
        if (metap->max_bucket == cur_maxbucket)
            break;
        cur_maxbucket = metap->max_bucket;
        memcpy(&local_meta, metap, sizeof(local_meta));
        _hash_relbuf(rel, metabuf);
    }

    HashMetaData *metap = HashPageGetMeta(BufferGetPage(metabuf));
    if (orig_maxbucket == metap->max_bucket && orig_ntuples == hash_get_tuple_count(metap)) {
        hash_set_tuple_count(metap, num_index_tuples);
    } else {
        double count = hash_get_tuple_count(metap);
        count = count < tuples_removed ? 0 : count - tuples_removed;
        hash_set_tuple_count(metap, count);
        num_index_tuples = count;
    }
    meta_hint(rel, metabuf);
    _hash_relbuf(rel, metabuf);

    auto *stats = palloc0_object(IndexBulkDeleteStats);
    stats->num_pages = RelationGetNumberOfBlocks(rel);
    stats->num_index_tuples = num_index_tuples;
    stats->tuples_removed = tuples_removed;
    ZQ_RETURN_POINTER(stats);
}
