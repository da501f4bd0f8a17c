/*
 * GiST build and insertion.
 *
 * An insertion descends from the root, choosing at each inner page the
 * entry whose key grows least (gistchoose), to a leaf locked exclusively;
 * then it climbs back, planning each level's change on private images
 * (gistplan.cpp): the entries placed on the page, or its split when they do
 * not fit, and for the parent the adjusted key or the split's new parent
 * entries, until a level needs no change or the root has been planned.  The
 * planned levels are then written in one critical section, lowest first,
 * as one unit of the WAL (gistplan.cpp).
 * The root never moves: a root split moves its entries to new pages and
 * rewrites block 0 as their parent.
 *
 * Concurrency: only page locks.  The descent share-locks one page at a
 * time; the ascent locks each parent exclusively while it holds the levels
 * below, and holds every page it changes until all are written.  A page
 * that another backend split after this one read its parent keeps its
 * block, has a right_link to the new pages and a split_lsn newer than the
 * parent LSN read: a descent that meets it goes back to the parent and
 * chooses again, and the ascent finds the parent's entry again by
 * following right links (or, past a root split, by a new search).
 *
 * Errors: whatever fails (a support procedure, an allocation, a read)
 * fails while planning, before any shared page changes, so the statement
 * gets its ERROR and the tree stays as it was.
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
    GistPathEntry *stack;       /* the current level */
    ItemPointerData key;        /* heap tid of the new leaf entry; every record's key */
    GistPlannedChange *changes; /* the levels planned so far, lowest first */
    GistPlannedChange **tail;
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

/* Whether blkno is the block of chain or of an entry below it. */
bool is_on_chain(const GistPathEntry *chain, BlockNumber blkno)
{
    for (const GistPathEntry *e = chain; e != nullptr; e = e->child)
        if (e->blkno == blkno)
            return true;
    return false;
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
        Assert(GistPageIsLeaf(e->page) && BufferIsLockedByMe(e->buffer, BUF_EXCLUSIVE));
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

/* Whether the entries fit on the page once the entry at skip is gone. */
bool fits_without(Page page, OffsetNumber skip, IndexTuple *itup, int len)
{
    Size freespace = PageGetFreeSpace(page);
    if (skip != InvalidOffsetNumber)
        freespace += IndexTupleSize(GistPageGetItem(page, skip)) + sizeof(ItemIdData);
    Size needed = 0;
    for (int i = 0; i < len; i++)
        needed += IndexTupleSize(itup[i]) + sizeof(ItemIdData);
    return freespace >= needed;
}

void add_change(GistInsertJob *state, GistPlannedChange *c)
{
    *state->tail = c;
    state->tail = &c->next;
}

/* Plans placing the job's entries on the current level's page (exclusively
 * locked; an inner page loses its old entry for the child below): the
 * entries added, or the page split.  The job's entries become what the
 * parent needs: the split's parent entries, the union of the entries
 * placed (the child split), or the entry placed itself (at a leaf).
 * Returns whether the page is split. */
bool gistplacetopage(GistInsertJob *state, GISTstate *giststate)
{
    Relation r = state->r;
    GistPathEntry *e = state->stack;
    Page page = e->page;
    Assert(BufferIsLockedByMe(e->buffer, BUF_EXCLUSIVE));
    bool is_leaf = GistPageIsLeaf(page);
    OffsetNumber childoff = is_leaf ? InvalidOffsetNumber : e->childoffnum;
    Assert(is_leaf ||
           ItemPointerGetBlockNumber(&GistPageGetItem(page, childoff)->t_tid) == e->child->blkno);
    if (!fits_without(page, childoff, state->itup, state->ituplen)) {
        int tlen;
        IndexTuple *itvec = entries_except(page, childoff, &tlen);
        itvec = gistjoinvector(itvec, &tlen, state->itup, state->ituplen);
        add_change(state, plan_split(r, e->buffer, itvec, tlen, &state->key, giststate,
                                     &state->itup, &state->ituplen));
        return true;
    }

    Page image = static_cast<Page>(palloc(BLCKSZ));
    memcpy(image, page, BLCKSZ);
    if (childoff != InvalidOffsetNumber)
        PageIndexTupleDelete(image, childoff);
    gistfillbuffer(r, image, state->itup, state->ituplen, InvalidOffsetNumber);
    GistPlannedChange *c =
        plan_update(r, e->buffer, image, &childoff, childoff != InvalidOffsetNumber, false,
                    state->itup, state->ituplen, &state->key);
    c->deleted = childoff;
    add_change(state, c);

    /* The record's pieces point at the entries placed: what the parent
     * gets is made anew. */
    if (state->ituplen > 1) {
        /* The level below split: the parent's key covers all its pages. */
        IndexTuple u = gistunion(r, state->itup, state->ituplen, giststate);
        GistTupleSetBlock(u, e->blkno);
        state->itup = palloc_array(IndexTuple, 1);
        state->itup[0] = u;
        state->ituplen = 1;
    } else if (is_leaf) {
        /* The placed entry becomes the adjustment of the parent's key. */
        IndexTuple adjust = CopyIndexTuple(state->itup[0]);
        ItemPointerSet(&adjust->t_tid, e->blkno, GIST_TUPLE_VALID);
        state->itup = palloc_array(IndexTuple, 1);
        state->itup[0] = adjust;
    }
    return false;
}

/* Climbs from the leaf, planning each level, until a level needs no
 * change; then writes every planned level at once. */
void gistmakedeal(GistInsertJob *state, GISTstate *giststate)
{
    Relation r = state->r;
    /* The highest page locked: the parent that needed no change, or the
     * last level planned. */
    GistPathEntry *top = state->stack;
    bool topChanged = true;
    for (;;) {
        bool is_splitted = gistplacetopage(state, giststate);
        GistPathEntry *e = state->stack;
        if (e->parent == nullptr)
            break;
        gistFindCorrectParent(r, e);
        /* Child before parent: the level below stays locked. */
        Assert(BufferIsLockedByMe(e->buffer, BUF_EXCLUSIVE));
        Assert(BufferIsLockedByMe(e->parent->buffer, BUF_EXCLUSIVE));
        state->stack = top = e->parent;

        if (!is_splitted) {
            IndexTuple oldtup = GistPageGetItem(top->page, top->childoffnum);
            IndexTuple newtup = gistgetadjusted(r, oldtup, state->itup[0], giststate);
            if (newtup == nullptr) {
                /* The parent's key covers it already. */
                topChanged = false;
                break;
            }
            state->itup[0] = newtup;
        }
    }

    /* One unit of the WAL: below the root a complete_insert ends it. */
    commit_changes(r, state->changes, &state->key);
    finish_changes(r, state->changes);
    if (!topChanged)
        LockBuffer(top->buffer, BUF_UNLOCK);
    for (GistPathEntry *e = top; e != nullptr; e = e->child)
        release_pin(e);
    for (GistPathEntry *e = top->parent; e != nullptr; e = e->parent)
        release_pin(e);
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
    state.key = itup->t_tid;
    state.changes = nullptr;
    state.tail = &state.changes;
    state.stack = palloc0_object(GistPathEntry);
    state.stack->blkno = GIST_ROOT_BLKNO;
    state.stack->buffer = InvalidBuffer;

    gistfindleaf(&state, giststate);
    gistmakedeal(&state, giststate);
}

} // namespace

/* ---- Finding a parent ---- */

Buffer gistReadAndLockBuffer(Relation r, BlockNumber blkno)
{
    Buffer buffer = ReadBuffer(r, blkno);
    LockBuffer(buffer, BUF_SHARE);
    return buffer;
}

GistPathEntry *gistFindPath(Relation r, BlockNumber child, Buffer (*read)(Relation, BlockNumber),
                            const GistPathEntry *below)
{
    if (child == GIST_ROOT_BLKNO)
        return nullptr;
    auto *top = palloc0_object(GistPathEntry);
    top->blkno = GIST_ROOT_BLKNO;
    top->buffer = InvalidBuffer;
    GistPathEntry *tail = top;

    for (; top != nullptr && top->blkno != child; top = top->next) {
        if (is_on_chain(below, top->blkno))
            continue;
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
            XLByteEQ(PageGetLSN(parent->page), parent->lsn)) {
            /* Unchanged since it was read: the entry is where it was. */
            Assert(ItemPointerGetBlockNumber(
                       &GistPageGetItem(parent->page, parent->childoffnum)->t_tid) == child->blkno);
            return;
        }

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
        GistPathEntry *path = gistFindPath(r, child->blkno, gistReadAndLockBuffer, child);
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
