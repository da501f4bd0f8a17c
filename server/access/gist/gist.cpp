/*
 * GiST build and insertion.
 *
 * An insertion descends from the root, choosing at each inner page the
 * entry whose key grows least (gistchoose), to a leaf locked exclusively;
 * then it climbs back: each level is placed (gistplacetopage), splitting
 * the page when the entries do not fit, and the parent's entry for it is
 * replaced by the adjusted key or by the split's new parent entries, until
 * a level needs no change or the root has been written.  The root never
 * moves: a root split moves its entries to new pages and rewrites block 0
 * as their parent.
 *
 * Concurrency: only page locks.  The descent share-locks one page at a
 * time, the ascent holds a child and then its parent exclusively.  A
 * page split before its parent learns of it keeps its block, gets a
 * right_link to the new pages and a split_lsn newer than any parent LSN a
 * reader saw before; a descent that meets such a page goes back to the
 * parent and chooses again, and the ascent finds the parent's entry again
 * by following right links (or, past a root split, by a new search).
 *
 * A split whose parent does not know the new pages yet must not be left
 * that way by an error: from the page_split record until the insertion
 * reaches the root or writes complete_insert it runs as a critical section,
 * so that an error restarts the server and recovery completes it.
 */
#include "server/access/gist/gist_internal.h"

#include "server/catalog/index.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/transam/rmgr.h"

namespace
{
void gistdoinsert(Relation r, IndexTuple itup, GISTstate *giststate);
void gistFindCorrectParent(Relation r, GistPathEntry *child);
} // namespace

using namespace zq_gist;

namespace
{

/* The state of one build. */
struct GistBuildState {
    GISTstate giststate;
    int numindexattrs;
    double indtuples;
    MemoryContext tmpCtx;
};

/* One insertion. */
struct GistInsertJob {
    Relation r;
    IndexTuple *itup; /* what goes into the page of the current level */
    int ituplen;
    GistPathEntry *stack; /* the current level */
    bool needInsertComplete;
    bool inSplitSpan;
    ItemPointerData key; /* heap tid of the new leaf entry */
};

/* The key columns of a heap row compressed for a leaf entry. */
IndexTuple form_leaf_entry(GISTstate *giststate, Relation index, Datum *values, bool *isnull)
{
    Datum attdata[INDEX_MAX_KEYS];
    compress_columns(giststate, index, values, nullptr, isnull, attdata);
    return index_form_tuple(giststate->tupdesc, attdata, isnull);
}

void gistbuildCallback(Relation index, HeapTuple htup, Datum *values, bool *isnull,
                       bool /*tupleIsAlive*/, void *state)
{
    auto *buildstate = static_cast<GistBuildState *>(state);
    /* Rows whose first column is null are not indexed. */
    if (isnull[0])
        return;
    MemoryContext oldCtx = MemoryContextSwitchTo(buildstate->tmpCtx);
    IndexTuple itup = form_leaf_entry(&buildstate->giststate, index, values, isnull);
    itup->t_tid = htup->t_self;
    gistdoinsert(index, itup, &buildstate->giststate);
    buildstate->indtuples += 1;
    MemoryContextSwitchTo(oldCtx);
    MemoryContextReset(buildstate->tmpCtx);
}

void release_pin(GistPathEntry *entry)
{
    if (BufferIsValid(entry->buffer)) {
        ReleaseBuffer(entry->buffer);
        entry->buffer = InvalidBuffer;
    }
}

/* The offset on the page of the entry pointing at block child, or 0. */
OffsetNumber find_downlink(Page page, BlockNumber child)
{
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
        if (ItemPointerGetBlockNumber(&GistPageGetItem(page, i)->t_tid) == child)
            return i;
    return InvalidOffsetNumber;
}

/* Goes down to the leaf for the job's entry, leaving it locked
 * exclusively; every level of the path stays pinned. */
void gistfindleaf(GistInsertJob *state, GISTstate *giststate)
{
    Relation r = state->r;
    for (;;) {
        GistPathEntry *e = state->stack;
        if (!BufferIsValid(e->buffer))
            e->buffer = ReadBuffer(r, e->blkno);
        LockBuffer(e->buffer, BUF_SHARE);
        e->page = BufferGetPage(e->buffer);
        e->lsn = PageGetLSN(e->page);

        /* Split after the parent was read: the parent chooses again. */
        if (e->blkno != GIST_ROOT_BLKNO &&
            XLByteLT(e->parent->lsn, GistPageGetTrailer(e->page)->split_lsn)) {
            LockBuffer(e->buffer, BUF_UNLOCK);
            release_pin(e);
            state->stack = e->parent;
            continue;
        }

        if (!GistPageIsLeaf(e->page)) {
            e->childoffnum = gistchoose(r, e->page, state->itup[0], giststate);
            IndexTuple idxtuple = GistPageGetItem(e->page, e->childoffnum);
            auto *child = palloc0_object(GistPathEntry);
            child->blkno = ItemPointerGetBlockNumber(&idxtuple->t_tid);
            child->buffer = InvalidBuffer;
            child->parent = e;
            e->child = child;
            LockBuffer(e->buffer, BUF_UNLOCK);
            state->stack = child;
            continue;
        }

        LockBuffer(e->buffer, BUF_UNLOCK);
        LockBuffer(e->buffer, BUF_EXCLUSIVE);
        e->page = BufferGetPage(e->buffer);
        if (e->blkno == GIST_ROOT_BLKNO) {
            /* The root was split in between: descend from it again. */
            if (!GistPageIsLeaf(e->page)) {
                LockBuffer(e->buffer, BUF_UNLOCK);
                continue;
            }
        } else if (XLByteLT(e->parent->lsn, GistPageGetTrailer(e->page)->split_lsn)) {
            LockBuffer(e->buffer, BUF_UNLOCK);
            release_pin(e);
            state->stack = e->parent;
            continue;
        }
        e->lsn = PageGetLSN(e->page);
        return;
    }
}

/* The entries of the page except the one at skip (0: none), as pointers
 * into the page. */
IndexTuple *entries_except(Page page, OffsetNumber skip, int *len)
{
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    IndexTuple *itvec = palloc_array(IndexTuple, maxoff > 0 ? maxoff : 1);
    int n = 0;
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
        if (i != skip)
            itvec[n++] = GistPageGetItem(page, i);
    *len = n;
    return itvec;
}

/* Places the job's entries on the current level's page (exclusively
 * locked; an inner page loses its old entry for the child below); true
 * when the page was split. */
bool gistplacetopage(GistInsertJob *state, GISTstate *giststate)
{
    Relation r = state->r;
    GistPathEntry *e = state->stack;
    Page page = e->page;
    bool is_leaf = GistPageIsLeaf(page);
    OffsetNumber childoff = is_leaf ? InvalidOffsetNumber : e->childoffnum;

    /* Room is judged with the old child entry gone. */
    int tlen;
    IndexTuple *itvec = entries_except(page, childoff, &tlen);
    Size freespace = PageGetFreeSpace(page);
    if (childoff != InvalidOffsetNumber)
        freespace += IndexTupleSize(GistPageGetItem(page, childoff)) + sizeof(ItemIdData);
    Size needed = 0;
    for (int i = 0; i < state->ituplen; i++)
        needed += IndexTupleSize(state->itup[i]) + sizeof(ItemIdData);

    if (freespace < needed) {
        /* Split; the page itself is not touched before the record. */
        itvec = gistjoinvector(itvec, &tlen, state->itup, state->ituplen);
        GistSplitPage *dist = nullptr;
        IndexTuple *newitup = gistSplit(r, e->buffer, itvec, &tlen, &dist, giststate);
        if (!state->inSplitSpan) {
            begin_split_span();
            state->inSplitSpan = true;
        }
        log_split(r, e->blkno, &state->key, dist);
        state->itup = newitup;
        state->ituplen = tlen;

        if (e->blkno == GIST_ROOT_BLKNO) {
            gistnewroot(r, e->buffer, state->itup, state->ituplen, &state->key);
            state->needInsertComplete = false;
            for (GistSplitPage *ptr = dist; ptr != nullptr; ptr = ptr->next) {
                Page p = BufferGetPage(ptr->buffer);
                GistPageTrailer *opaque = GistPageGetTrailer(p);
                opaque->right_link = ptr->next != nullptr ? ptr->next->block : InvalidBlockNumber;
                opaque->split_lsn = PageGetLSN(p);
                LockBuffer(ptr->buffer, BUF_UNLOCK);
                WriteBuffer(ptr->buffer);
            }
        } else {
            /* The split page goes first; the chain of new pages ends with
             * its former right link and split LSN. */
            GistSplitPage **link = &dist;
            while ((*link)->block != e->blkno)
                link = &(*link)->next;
            GistSplitPage *ourpage = *link;
            *link = ourpage->next;
            ourpage->next = dist;
            dist = ourpage;

            GistPageTrailer *opaque = GistPageGetTrailer(page);
            BlockNumber oldrlink = opaque->right_link;
            XLogRecPtr oldnsn = opaque->split_lsn;
            opaque->split_lsn = PageGetLSN(page);
            opaque->right_link = ourpage->next->block;
            for (GistSplitPage *ptr = ourpage->next; ptr != nullptr; ptr = ptr->next) {
                GistPageTrailer *o = GistPageGetTrailer(BufferGetPage(ptr->buffer));
                o->right_link = ptr->next != nullptr ? ptr->next->block : oldrlink;
                o->split_lsn = ptr->next != nullptr ? opaque->split_lsn : oldnsn;
                LockBuffer(ptr->buffer, BUF_UNLOCK);
                WriteBuffer(ptr->buffer);
            }
        }
        WriteNoReleaseBuffer(e->buffer);
        return true;
    }

    XLogRecPtr oldlsn = PageGetLSN(page);
    XLogDataPiece *rdata = nullptr;
    if (needs_wal(r))
        rdata = formUpdateRdata(r->node, e->blkno, &childoff, childoff != InvalidOffsetNumber,
                                false, state->itup, state->ituplen, &state->key);
    START_CRIT_SECTION();
    if (childoff != InvalidOffsetNumber)
        PageIndexTupleDelete(page, childoff);
    gistfillbuffer(r, page, state->itup, state->ituplen, InvalidOffsetNumber);
    if (rdata != nullptr)
        stamp_page(page, insert_record(XLOG_GIST_ENTRY_UPDATE, rdata));
    else
        stamp_temp_page(page);
    END_CRIT_SECTION();
    if (e->blkno == GIST_ROOT_BLKNO)
        state->needInsertComplete = false;
    WriteNoReleaseBuffer(e->buffer);
    if (childoff != InvalidOffsetNumber)
        gistadjscans(r, GISTOP_DEL, e->blkno, childoff, PageGetLSN(page), oldlsn);

    if (state->ituplen > 1) {
        /* The level below split: the parent's key covers all its pages. */
        IndexTuple u = gistunion(r, state->itup, state->ituplen, giststate);
        GistTupleSetBlock(u, e->blkno);
        state->itup[0] = u;
        state->ituplen = 1;
    } else if (is_leaf) {
        /* The placed entry becomes the adjustment of the parent's key. */
        ItemPointerSet(&state->itup[0]->t_tid, e->blkno, GIST_TUPLE_VALID);
    }
    return false;
}

/* Climbs from the leaf until a level needs no change. */
void gistmakedeal(GistInsertJob *state, GISTstate *giststate)
{
    Relation r = state->r;
    for (;;) {
        if (state->stack->parent != nullptr)
            gistFindCorrectParent(r, state->stack);
        bool is_splitted = gistplacetopage(state, giststate);

        LockBuffer(state->stack->buffer, BUF_UNLOCK);
        release_pin(state->stack);
        state->stack = state->stack->parent;
        if (state->stack == nullptr)
            break;

        if (!is_splitted) {
            Page ppage = state->stack->page;
            IndexTuple oldtup = GistPageGetItem(ppage, state->stack->childoffnum);
            IndexTuple newtup = gistgetadjusted(r, oldtup, state->itup[0], giststate);
            if (newtup == nullptr) {
                /* The parent's key covers it already. */
                LockBuffer(state->stack->buffer, BUF_UNLOCK);
                break;
            }
            state->itup[0] = newtup;
        }
    }
    for (GistPathEntry *e = state->stack; e != nullptr; e = e->parent)
        release_pin(e);

    if (state->needInsertComplete && needs_wal(r))
        gistxlogInsertCompletion(r->node, &state->key, 1);
    if (state->inSplitSpan) {
        end_split_span();
        state->inSplitSpan = false;
    }
}

/* Adds a page of a split to the front of the list. */
void push_split_page(GistSplitPage **dist, BlockNumber block, IndexTuple *itup, int len,
                     Buffer buffer)
{
    auto *page = palloc_object(GistSplitPage);
    page->block = block;
    page->num = len;
    int32 total = 0;
    for (int i = 0; i < len; i++)
        total += int32(IndexTupleSize(itup[i]));
    page->tuples = static_cast<char *>(palloc(total > 0 ? Size(total) : 1));
    char *p = page->tuples;
    for (int i = 0; i < len; i++) {
        memcpy(p, itup[i], IndexTupleSize(itup[i]));
        p += IndexTupleSize(itup[i]);
    }
    page->lentuples = total;
    page->buffer = buffer;
    page->next = *dist;
    *dist = page;
}

/* The parent entry of one side of a split: its keys, or an invalid entry. */
IndexTuple side_parent_entry(Relation r, GISTstate *giststate, bool valid, Datum *unions,
                             int *sizes, bool *nulls, BlockNumber block)
{
    IndexTuple tup =
        valid ? gistFormTuple(giststate, r, unions, sizes, nulls) : gist_form_invalid_tuple(block);
    GistTupleSetBlock(tup, block);
    return tup;
}

IndexTuple *entries_at(IndexTuple *itup, OffsetNumber *list, int n)
{
    IndexTuple *vec = palloc_array(IndexTuple, n > 0 ? n : 1);
    for (int i = 0; i < n; i++)
        vec[i] = itup[list[i] - 1];
    return vec;
}

/* Shares out the entries over the two sides: through the operator class's
 * picksplit, except that invalid entries (only on inner pages) all go to
 * the right and make that side's parent entry invalid. */
void plan_split(Relation r, Page p, Page left, IndexTuple *itup, int len, GistSplitPlan *v,
                GISTstate *giststate)
{
    auto *entryvec = palloc_sized<GistEntryArray>(GistEntryArraySize(len + 1));
    entryvec->n = len + 1;
    auto *realoffset = palloc_array(OffsetNumber, len + 1);
    IndexTuple *valid = palloc_array(IndexTuple, len);
    bool leaf = GistPageIsLeaf(p);
    int j = 1;
    for (int i = 1; i <= len; i++) {
        if (!leaf && GistTupleIsInvalid(itup[i - 1])) {
            entryvec->n--;
            realoffset[entryvec->n] = OffsetNumber(i);
            continue;
        }
        bool isnull;
        Datum datum = index_getattr(itup[i - 1], 1, giststate->tupdesc, &isnull);
        gistdentryinit(giststate, 0, &entryvec->vector[j], datum, r, p, OffsetNumber(i),
                       key_size(giststate->tupdesc->attrs[0], datum, isnull), false, isnull);
        realoffset[j] = OffsetNumber(i);
        valid[j - 1] = itup[i - 1];
        j++;
    }
    int nvalid = entryvec->n - 1;

    if (nvalid == len) {
        gistUserPicksplit(r, entryvec, v, itup, len, giststate);
        v->left_valid = v->right_valid = true;
        return;
    }

    if (nvalid > 0 && gistnospace(left, valid, nvalid)) {
        gistUserPicksplit(r, entryvec, v, valid, nvalid, giststate);
        for (int i = 0; i < v->nleft; i++)
            v->left[i] = realoffset[v->left[i]];
        for (int i = 0; i < v->nright; i++)
            v->right[i] = realoffset[v->right[i]];
        v->left_valid = true;
        v->right_valid = false;
        /* Room for the invalid entries appended below. */
        auto *right = palloc_array(OffsetNumber, len + 1);
        memcpy(right, v->right, sizeof(OffsetNumber) * Size(v->nright));
        v->right = right;
    } else {
        v->left = palloc_array(OffsetNumber, len + 1);
        v->right = palloc_array(OffsetNumber, len + 1);
        v->nleft = v->nright = 0;
        if (nvalid == 0) {
            for (int i = 1; i <= len; i++) {
                if (i <= len / 2)
                    v->left[v->nleft++] = OffsetNumber(i);
                else
                    v->right[v->nright++] = OffsetNumber(i);
            }
            v->left_valid = v->right_valid = false;
            return;
        }
        for (int i = 1; i <= nvalid; i++)
            v->left[v->nleft++] = realoffset[i];
        v->group_id = nullptr;
        gistunionsubkey(r, giststate, itup, v, true);
        v->left_valid = true;
        v->right_valid = false;
    }
    /* The invalid entries, in the reverse of their order. */
    for (int i = entryvec->n; i <= len; i++)
        v->right[v->nright++] = realoffset[i];
}

} // namespace

/* ---- Procedure state ---- */

void initGISTstate(GISTstate *giststate, Relation index)
{
    int natts = index->tupleDesc->natts;
    if (natts > INDEX_MAX_KEYS)
        elog(ERROR, "numberOfAttributes %d > %d", natts, INDEX_MAX_KEYS);
    giststate->tupdesc = index->tupleDesc;
    /* In the order of the support procedure numbers. */
    FmgrInfo *procs[GISTNProcs] = {giststate->consistentFn, giststate->unionFn,
                                   giststate->compressFn,   giststate->decompressFn,
                                   giststate->penaltyFn,    giststate->picksplitFn,
                                   giststate->equalFn};
    for (int i = 0; i < natts; i++)
        for (uint16 p = 1; p <= GISTNProcs; p++)
            fmgr_info_copy(&procs[p - 1][i], index_getprocinfo(index, AttrNumber(i + 1), p),
                           CurrentMemoryContext);
}

void freeGISTstate(GISTstate *)
{
    /* The copies live in the caller's context and go with it. */
}

MemoryContext createTempGistContext(void)
{
    return AllocSetContextCreate(CurrentMemoryContext, "GiST temporary context",
                                 ALLOCSET_DEFAULT_MINSIZE, ALLOCSET_DEFAULT_INITSIZE,
                                 ALLOCSET_DEFAULT_MAXSIZE);
}

namespace zq_gist
{

void begin_split_span(void)
{
    HOLD_INTERRUPTS();
    START_CRIT_SECTION();
}

void end_split_span(void)
{
    END_CRIT_SECTION();
    RESUME_INTERRUPTS();
}

} // namespace zq_gist

/* ---- Build and insert ---- */

Datum gistbuild(ZQ_FUNCTION_ARGS)
{
    auto heap = (Relation)ZQ_GETARG_POINTER(0);
    auto index = (Relation)ZQ_GETARG_POINTER(1);
    auto *indexInfo = (IndexInfo *)ZQ_GETARG_POINTER(2);

    if (RelationGetNumberOfBlocks(index) != 0)
        elog(ERROR, "index \"%s\" already contains data", RelationGetRelationName(index));

    GistBuildState buildstate;
    initGISTstate(&buildstate.giststate, index);

    /* The root: an empty leaf. */
    Buffer buffer = gistNewBuffer(index);
    Assert(BufferGetBlockNumber(buffer) == GIST_ROOT_BLKNO);
    GISTInitBuffer(buffer, GIST_LEAF);
    Page page = BufferGetPage(buffer);
    if (needs_wal(index)) {
        START_CRIT_SECTION();
        stamp_page(page, log_create_index(index->node));
        END_CRIT_SECTION();
    } else {
        stamp_temp_page(page);
    }
    LockBuffer(buffer, BUF_UNLOCK);
    WriteBuffer(buffer);

    buildstate.numindexattrs = indexInfo->ii_NumIndexAttrs;
    buildstate.indtuples = 0;
    buildstate.tmpCtx = createTempGistContext();
    double reltuples = IndexBuildHeapScan(heap, index, indexInfo, gistbuildCallback, &buildstate);
    MemoryContextDelete(buildstate.tmpCtx);

    IndexCloseAndUpdateStats(heap, reltuples, index, buildstate.indtuples);
    freeGISTstate(&buildstate.giststate);
    ZQ_RETURN_VOID();
}

Datum gistinsert(ZQ_FUNCTION_ARGS)
{
    auto r = (Relation)ZQ_GETARG_POINTER(0);
    auto *values = (Datum *)ZQ_GETARG_POINTER(1);
    auto *isnull = (bool *)ZQ_GETARG_POINTER(2);
    auto ht_ctid = (ItemPointer)ZQ_GETARG_POINTER(3);

    /* Rows whose first column is null are not indexed. */
    if (isnull[0])
        ZQ_RETURN_BOOL(false);

    MemoryContext insertCtx = createTempGistContext();
    MemoryContext oldCtx = MemoryContextSwitchTo(insertCtx);
    GISTstate giststate;
    initGISTstate(&giststate, r);
    IndexTuple itup = form_leaf_entry(&giststate, r, values, isnull);
    itup->t_tid = *ht_ctid;
    gistdoinsert(r, itup, &giststate);
    freeGISTstate(&giststate);
    MemoryContextSwitchTo(oldCtx);
    MemoryContextDelete(insertCtx);
    ZQ_RETURN_BOOL(true);
}

namespace
{

void gistdoinsert(Relation r, IndexTuple itup, GISTstate *giststate)
{
    GistInsertJob state;
    state.r = r;
    state.itup = palloc_array(IndexTuple, 1);
    state.itup[0] = CopyIndexTuple(itup);
    state.ituplen = 1;
    state.needInsertComplete = true;
    state.inSplitSpan = false;
    state.key = itup->t_tid;
    state.stack = palloc0_object(GistPathEntry);
    state.stack->blkno = GIST_ROOT_BLKNO;
    state.stack->buffer = InvalidBuffer;

    gistfindleaf(&state, giststate);
    gistmakedeal(&state, giststate);
}

} // namespace

/* ---- Split and new root ---- */

IndexTuple *gistSplit(Relation r, Buffer buffer, IndexTuple *itup, int *len, GistSplitPage **dist,
                      GISTstate *giststate)
{
    Page p = BufferGetPage(buffer);
    uint32 leafflag = GistPageGetTrailer(p)->flags & GIST_LEAF;
    BlockNumber blkno = BufferGetBlockNumber(buffer);
    bool isroot = blkno == GIST_ROOT_BLKNO;

    /* The left side stays on the page itself (built on a copy that
     * replaces it at the end), except at the root, which gets two new
     * pages. */
    Buffer leftbuf;
    Page left;
    if (isroot) {
        leftbuf = gistNewBuffer(r);
        GISTInitBuffer(leftbuf, leafflag);
        left = BufferGetPage(leftbuf);
    } else {
        leftbuf = buffer;
        left = PageGetTempPage(p, sizeof(GistPageTrailer));
    }
    BlockNumber lbknum = BufferGetBlockNumber(leftbuf);
    Buffer rightbuf = gistNewBuffer(r);
    GISTInitBuffer(rightbuf, leafflag);
    Page right = BufferGetPage(rightbuf);
    BlockNumber rbknum = BufferGetBlockNumber(rightbuf);

    GistSplitPlan v;
    memset(&v, 0, sizeof(v));
    plan_split(r, p, left, itup, *len, &v, giststate);

    /* Right side. */
    IndexTuple *rvectup = entries_at(itup, v.right, v.nright);
    IndexTuple *newtup;
    int nlen;
    if (gistnospace(right, rvectup, v.nright)) {
        nlen = v.nright;
        newtup = gistSplit(r, rightbuf, rvectup, &nlen, dist, giststate);
    } else {
        gistfillbuffer(r, right, rvectup, v.nright, FirstOffsetNumber);
        push_split_page(dist, rbknum, rvectup, v.nright, rightbuf);
        newtup = palloc_array(IndexTuple, 1);
        newtup[0] = side_parent_entry(r, giststate, v.right_valid, v.right_col_union,
                                      v.right_col_size, v.right_col_null, rbknum);
        nlen = 1;
    }

    /* Left side. */
    IndexTuple *lvectup = entries_at(itup, v.left, v.nleft);
    if (gistnospace(left, lvectup, v.nleft)) {
        int llen = v.nleft;
        if (!isroot)
            pfree(left);
        IndexTuple *lntup = gistSplit(r, leftbuf, lvectup, &llen, dist, giststate);
        newtup = gistjoinvector(newtup, &nlen, lntup, llen);
    } else {
        gistfillbuffer(r, left, lvectup, v.nleft, FirstOffsetNumber);
        IndexTuple ltup = side_parent_entry(r, giststate, v.left_valid, v.left_col_union,
                                            v.left_col_size, v.left_col_null, lbknum);
        newtup = gistjoinvector(newtup, &nlen, &ltup, 1);
        push_split_page(dist, lbknum, lvectup, v.nleft, leftbuf);
        /* Last: nothing that can fail comes after the page is replaced. */
        if (!isroot)
            PageRestoreTempPage(left, p);
    }
    GistPageGetTrailer(p)->flags &= ~uint32(GIST_TUPLES_DELETED);
    *len = nlen;
    return newtup;
}

void gistnewroot(Relation r, Buffer buffer, IndexTuple *itup, int len, ItemPointer key)
{
    Page page = BufferGetPage(buffer);
    XLogDataPiece *rdata = nullptr;
    if (needs_wal(r))
        rdata = formUpdateRdata(r->node, GIST_ROOT_BLKNO, nullptr, 0, false, itup, len, key);
    START_CRIT_SECTION();
    GISTInitBuffer(buffer, 0);
    gistfillbuffer(r, page, itup, len, FirstOffsetNumber);
    if (rdata != nullptr)
        stamp_page(page, insert_record(XLOG_GIST_NEW_ROOT, rdata));
    else
        stamp_temp_page(page);
    END_CRIT_SECTION();
}

/* ---- Finding a parent ---- */

Buffer gistReadAndLockBuffer(Relation r, BlockNumber blkno)
{
    Buffer buffer = ReadBuffer(r, blkno);
    LockBuffer(buffer, BUF_SHARE);
    return buffer;
}

GistPathEntry *gistFindPath(Relation r, BlockNumber child, Buffer (*read)(Relation, BlockNumber))
{
    if (child == GIST_ROOT_BLKNO)
        return nullptr;
    auto *top = palloc0_object(GistPathEntry);
    top->blkno = GIST_ROOT_BLKNO;
    top->buffer = InvalidBuffer;
    GistPathEntry *tail = top;

    while (top != nullptr && top->blkno != child) {
        Buffer buffer = read(r, top->blkno);
        Page page = BufferGetPage(buffer);
        if (GistPageIsLeaf(page)) {
            /* No inner level holds the block. */
            LockBuffer(buffer, BUF_UNLOCK);
            ReleaseBuffer(buffer);
            return nullptr;
        }
        top->lsn = PageGetLSN(page);
        GistPageTrailer *opaque = GistPageGetTrailer(page);

        /* Split after its parent was read: the new pages are the page's
         * siblings, children of the same parent. */
        if (top->parent != nullptr && XLByteLT(top->parent->lsn, opaque->split_lsn) &&
            opaque->right_link != InvalidBlockNumber) {
            auto *ptr = palloc0_object(GistPathEntry);
            ptr->blkno = opaque->right_link;
            ptr->buffer = InvalidBuffer;
            ptr->childoffnum = InvalidOffsetNumber;
            ptr->parent = top->parent;
            tail->next = ptr;
            tail = ptr;
        }

        OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
        for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
            IndexTuple itup = GistPageGetItem(page, i);
            if (ItemPointerGetBlockNumber(&itup->t_tid) == child) {
                /* Each entry was queued with the offset of its own
                 * downlink: the parents take them one level up. */
                OffsetNumber carry = top->childoffnum;
                top->childoffnum = i;
                for (GistPathEntry *e = top; e->parent != nullptr; e = e->parent) {
                    e->parent->child = e;
                    OffsetNumber saved = e->parent->childoffnum;
                    e->parent->childoffnum = carry;
                    carry = saved;
                }
                LockBuffer(buffer, BUF_UNLOCK);
                ReleaseBuffer(buffer);
                return top;
            }
            auto *ptr = palloc0_object(GistPathEntry);
            ptr->blkno = ItemPointerGetBlockNumber(&itup->t_tid);
            ptr->buffer = InvalidBuffer;
            ptr->childoffnum = i;
            ptr->parent = top;
            tail->next = ptr;
            tail = ptr;
        }
        LockBuffer(buffer, BUF_UNLOCK);
        ReleaseBuffer(buffer);
        top = top->next;
    }
    return nullptr;
}

namespace
{

void gistFindCorrectParent(Relation r, GistPathEntry *child)
{
    for (;;) {
        GistPathEntry *parent = child->parent;
        LockBuffer(parent->buffer, BUF_EXCLUSIVE);
        parent->page = BufferGetPage(parent->buffer);
        if (parent->childoffnum != InvalidOffsetNumber &&
            XLByteEQ(PageGetLSN(parent->page), parent->lsn))
            return;

        /* The parent changed: its entry for the child is on it or, after
         * splits, on a page to its right. */
        for (;;) {
            OffsetNumber off = find_downlink(parent->page, child->blkno);
            if (off != InvalidOffsetNumber) {
                parent->childoffnum = off;
                parent->lsn = PageGetLSN(parent->page);
                return;
            }
            BlockNumber next = GistPageGetTrailer(parent->page)->right_link;
            LockBuffer(parent->buffer, BUF_UNLOCK);
            release_pin(parent);
            if (next == InvalidBlockNumber)
                break;
            parent->blkno = next;
            parent->buffer = ReadBuffer(r, next);
            LockBuffer(parent->buffer, BUF_EXCLUSIVE);
            parent->page = BufferGetPage(parent->buffer);
        }

        /* Not on the whole chain (a root split moved it): search afresh. */
        for (GistPathEntry *e = parent->parent; e != nullptr; e = e->parent)
            release_pin(e);
        GistPathEntry *path = gistFindPath(r, child->blkno, gistReadAndLockBuffer);
        if (path == nullptr)
            elog(ERROR, "failed to re-find parent of block %u in index \"%s\"", child->blkno,
                 RelationGetRelationName(r));
        for (GistPathEntry *e = path; e != nullptr; e = e->parent)
            e->buffer = ReadBuffer(r, e->blkno);
        child->parent = path;
        path->child = child;
    }
}

} // namespace
