/*
 * The R-tree method's build, insertion and bulk-delete procedures.
 *
 * A build inserts the heap's rows one by one into a tree whose root starts
 * as an empty leaf, writing no WAL; at its end the index's pages are
 * written out and the file synced (and, when the WAL is archived, every
 * page logged as a heap newpage record), as the B-tree build does.  Later
 * insertions are logged (rtinsert.cpp), except in temporary indexes.
 *
 * The bulk delete reads every leaf of the file once and removes the
 * entries of dead rows from each in one step, logged with the page's
 * image; parent keys are never narrowed.
 */
#include "server/access/rtree/rtree_internal.h"

#include "server/access/heap/heapxlog.h"
#include "server/catalog/index.h"
#include "server/commands/vacuum.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/smgr/smgr.h"

namespace
{

struct RTBuildState {
    Rtstate rtstate;
    double indtuples;
    MemoryContext tmpCtx;
};

MemoryContext temp_context(const char *name)
{
    return AllocSetContextCreate(CurrentMemoryContext, name, ALLOCSET_DEFAULT_MINSIZE,
                                 ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
}

/* The entry of a row's key, pointing at its heap tid. */
IndexTuple form_entry(Relation index, Datum *values, bool *isnull, ItemPointer tid)
{
    IndexTuple itup = index_form_tuple(RelationGetDescr(index), values, isnull);
    itup->t_tid = *tid;
    return itup;
}

void rtbuildCallback(Relation index, HeapTuple htup, Datum *values, bool *isnull,
                     bool /*tupleIsAlive*/, void *state)
{
    auto *buildstate = static_cast<RTBuildState *>(state);
    /* Rows with a null key are not indexed. */
    if (isnull[0])
        return;
    MemoryContext oldCtx = MemoryContextSwitchTo(buildstate->tmpCtx);
    rtdoinsert(index, form_entry(index, values, isnull, &htup->t_self), &buildstate->rtstate,
               false);
    buildstate->indtuples += 1;
    MemoryContextSwitchTo(oldCtx);
    MemoryContextReset(buildstate->tmpCtx);
}

/* After a build without WAL: the pages logged when the WAL is archived,
 * then written out and synced. */
void finish_build(Relation index)
{
    if (index->isTemp)
        return;
    if (XLogArchivingActive()) {
        BlockNumber nblocks = RelationGetNumberOfBlocks(index);
        for (BlockNumber blkno = 0; blkno < nblocks; blkno++) {
            Buffer buffer = ReadBuffer(index, blkno);
            LockBuffer(buffer, BUF_EXCLUSIVE);
            START_CRIT_SECTION();
            Page page = BufferGetPage(buffer);
            zq_rtree::stamp_page(page, log_newpage(&index->node, blkno, page));
            END_CRIT_SECTION();
            LockBuffer(buffer, BUF_UNLOCK);
            WriteBuffer(buffer);
        }
    }
    FlushRelationBuffers(index);
    RelationOpenSmgr(index);
    smgrimmedsync(index->smgr);
}

} // namespace

Datum rtbuild(ZQ_FUNCTION_ARGS)
{
    auto heap = (Relation)ZQ_GETARG_POINTER(0);
    auto index = (Relation)ZQ_GETARG_POINTER(1);
    auto *indexInfo = (IndexInfo *)ZQ_GETARG_POINTER(2);

    if (RelationGetNumberOfBlocks(index) != 0)
        elog(ERROR, "index \"%s\" already contains data", RelationGetRelationName(index));

    RTBuildState buildstate;
    initRtstate(&buildstate.rtstate, index);
    buildstate.indtuples = 0;

    /* The root: an empty leaf. */
    Buffer buffer = ReadBuffer(index, P_NEW);
    Assert(BufferGetBlockNumber(buffer) == RT_ROOT_BLKNO);
    RTInitPage(BufferGetPage(buffer), RT_LEAF);
    WriteBuffer(buffer);

    buildstate.tmpCtx = temp_context("R-tree build context");
    double reltuples = IndexBuildHeapScan(heap, index, indexInfo, rtbuildCallback, &buildstate);
    MemoryContextDelete(buildstate.tmpCtx);
    finish_build(index);

    IndexCloseAndUpdateStats(heap, reltuples, index, buildstate.indtuples);
    ZQ_RETURN_VOID();
}

Datum rtinsert(ZQ_FUNCTION_ARGS)
{
    auto r = (Relation)ZQ_GETARG_POINTER(0);
    auto *values = (Datum *)ZQ_GETARG_POINTER(1);
    auto *isnull = (bool *)ZQ_GETARG_POINTER(2);
    auto ht_ctid = (ItemPointer)ZQ_GETARG_POINTER(3);

    /* Rows with a null key are not indexed. */
    if (isnull[0])
        ZQ_RETURN_BOOL(false);

    MemoryContext insertCtx = temp_context("R-tree insertion context");
    MemoryContext oldCtx = MemoryContextSwitchTo(insertCtx);
    Rtstate rtstate;
    initRtstate(&rtstate, r);
    rtdoinsert(r, form_entry(r, values, isnull, ht_ctid), &rtstate, !r->isTemp);
    MemoryContextSwitchTo(oldCtx);
    MemoryContextDelete(insertCtx);
    ZQ_RETURN_BOOL(true);
}

Datum rtbulkdelete(ZQ_FUNCTION_ARGS)
{
    auto rel = (Relation)ZQ_GETARG_POINTER(0);
    auto callback = (IndexBulkDeleteCallback)ZQ_GETARG_POINTER(1);
    void *callback_state = ZQ_GETARG_POINTER(2);

    auto *stats = palloc0_object(IndexBulkDeleteStats);
    BlockNumber nblocks = RelationGetNumberOfBlocks(rel);
    /* More entries than line pointers fit on a page there cannot be. */
    OffsetNumber *todelete = palloc_array(OffsetNumber, BLCKSZ / sizeof(ItemIdData));
    for (BlockNumber blkno = 0; blkno < nblocks; blkno++) {
        vacuum_delay_point();
        Buffer buffer = ReadBuffer(rel, blkno);
        Page page = BufferGetPage(buffer);
        /* Inner pages, and blocks an insertion took and then failed. */
        if (PageIsNew(page) || !RTPageIsLeaf(page)) {
            ReleaseBuffer(buffer);
            continue;
        }
        int ntodelete = 0;
        OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
        for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++) {
            if (callback(&RTPageGetItem(page, off)->t_tid, callback_state)) {
                todelete[ntodelete++] = off;
                stats->tuples_removed += 1;
            } else {
                stats->num_index_tuples += 1;
            }
        }
        if (ntodelete == 0) {
            ReleaseBuffer(buffer);
            continue;
        }
        XLogDataPiece *pieces = rel->isTemp ? nullptr : rtxlog_form_page(rel, buffer);
        LockBuffer(buffer, BUF_EXCLUSIVE);
        START_CRIT_SECTION();
        for (int i = ntodelete - 1; i >= 0; i--)
            PageIndexTupleDelete(page, todelete[i]);
        if (pieces != nullptr)
            zq_rtree::stamp_page(page, rtxlog_insert_record(XLOG_RTREE_PAGES, pieces));
        END_CRIT_SECTION();
        LockBuffer(buffer, BUF_UNLOCK);
        WriteBuffer(buffer);
        /* Open scans of this backend: from the highest offset down, as the
         * entries went. */
        for (int i = ntodelete - 1; i >= 0; i--)
            rtadjscans(rel, RTOP_DEL, blkno, todelete[i], InvalidBlockNumber);
    }
    pfree(todelete);
    stats->num_pages = nblocks;
    ZQ_RETURN_POINTER(stats);
}
