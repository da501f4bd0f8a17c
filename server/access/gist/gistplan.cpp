/*
 * Planned GiST page changes.
 *
 * A change is planned before anything shared is touched: the new contents
 * of every page it writes are built on private images (a copy of the page
 * with its entries deleted and added, or, for a split, the pages the
 * operator class's picksplit shares the entries out over, and at the root
 * the new block 0 over them), the parent entries are formed, new pages are
 * taken (exclusively locked, left as they are), and the WAL record's pieces
 * are made.  Every support-procedure call, allocation and read is done by
 * then, so an ERROR during planning leaves the index as it was.
 *
 * The commit then copies the images in and writes the records of all the
 * changes one level after the other, lowest first, in one critical section
 * with nothing in it that can fail but the WAL insertion itself: a split
 * and its parent's update are never separated by an error.  The records
 * all carry the insertion's key, and the last of them ends the insertion
 * for replay (the root's change, or a complete_insert); every page gets
 * the position of that last record as its LSN, so the buffer manager
 * writes none of them out before the WAL holds the whole insertion, and
 * replay (gistxlog.cpp) applies all of it or, when a crash cut it short,
 * none.  A split page keeps its block and gets that position as split_lsn
 * and a right link to the new pages, whose chain ends with the page's
 * former right link and split_lsn, so that readers that saw the parent
 * before the commit still find every entry.
 */
#include "server/access/gist/gist_internal.h"

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/storage/lwlock.h"

using namespace zq_gist;

namespace
{

/* Adds a page of a split, with its image, to the front of the list. */
void push_split_page(GistSplitPage **dist, Buffer buffer, Page image, bool fresh, IndexTuple *itup,
                     int len)
{
    auto *page = palloc0_object(GistSplitPage);
    page->block = BufferGetBlockNumber(buffer);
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
    page->image = image;
    page->ownsPin = fresh;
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
 * the right and make that side's parent entry invalid.  left is the left
 * side's empty image. */
void share_entries(Relation r, Page p, Page left, IndexTuple *itup, int len, GistSplitPlan *v,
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

#ifdef USE_ASSERT_CHECKING
/* Whether the parent entry covers the entry, as an adjustment sees it:
 * their union is the parent's key again.  Keys the class's "same" does not
 * find equal to themselves (a NaN coordinate, say) are taken as covered. */
bool covers(Relation r, GISTstate *giststate, IndexTuple parent, IndexTuple entry)
{
    if (GistTupleIsInvalid(parent) || gistgetadjusted(r, parent, parent, giststate) != nullptr)
        return true;
    return gistgetadjusted(r, parent, entry, giststate) == nullptr;
}

/* Each new page's parent entry covers the page's first and last entries
 * (a sample: the check calls the support procedures). */
void assert_split_covered(Relation r, GISTstate *giststate, GistSplitPage *dist,
                          IndexTuple *parents, int nparents)
{
    for (GistSplitPage *sp = dist; sp != nullptr; sp = sp->next) {
        IndexTuple parent = nullptr;
        for (int i = 0; i < nparents; i++)
            if (ItemPointerGetBlockNumber(&parents[i]->t_tid) == sp->block)
                parent = parents[i];
        Assert(parent != nullptr);
        OffsetNumber maxoff = PageGetMaxOffsetNumber(sp->image);
        const OffsetNumber sample[2] = {FirstOffsetNumber, maxoff};
        for (OffsetNumber off : sample)
            if (off >= FirstOffsetNumber)
                Assert(covers(r, giststate, parent, GistPageGetItem(sp->image, off)));
    }
}

#endif

/* Moves the page of block to the front of the list. */
GistSplitPage *to_front(GistSplitPage *dist, BlockNumber block)
{
    GistSplitPage **link = &dist;
    while ((*link)->block != block)
        link = &(*link)->next;
    GistSplitPage *page = *link;
    *link = page->next;
    page->next = dist;
    return page;
}

/* The right links of a split's pages, in list order.  The first page's
 * split_lsn and the links between the pages become the record's position;
 * a non-root split's last page takes the split page's former right link
 * and split_lsn. */
void chain_split_pages(GistSplitPage *dist, bool isroot, const GistPageTrailer *old)
{
    for (GistSplitPage *sp = dist; sp != nullptr; sp = sp->next) {
        GistPageTrailer *o = GistPageGetTrailer(sp->image);
        if (sp->next != nullptr || isroot) {
            o->right_link = sp->next != nullptr ? sp->next->block : InvalidBlockNumber;
            sp->takesSplitLsn = true;
        } else {
            o->right_link = old->right_link;
            o->split_lsn = old->split_lsn;
            sp->takesSplitLsn = false;
        }
    }
}

XLogRecPtr log_change(uint8 info, XLogDataPiece *rdata)
{
    return rdata != nullptr ? insert_record(info, rdata) : XLogRecPtrForTemp;
}

/* Inside the commit's critical section: the change's images in and its
 * record (and a root split's new_root) written; returns the position of
 * the last record. */
XLogRecPtr write_change(GistPlannedChange *c)
{
    for (GistSplitPage *sp = c->pages; sp != nullptr; sp = sp->next) {
        Assert(BufferIsLockedByMe(sp->buffer, BUF_EXCLUSIVE));
        memcpy(BufferGetPage(sp->buffer), sp->image, BLCKSZ);
    }
    XLogRecPtr recptr = log_change(c->info, c->rdata);
    if (c->root != nullptr) {
        Assert(BufferIsLockedByMe(c->root->buffer, BUF_EXCLUSIVE));
        memcpy(BufferGetPage(c->root->buffer), c->root->image, BLCKSZ);
        recptr = log_change(XLOG_GIST_NEW_ROOT, c->rootrdata);
    }
    return recptr;
}

/* Sets a written page's LSN (a temporary index: the mark). */
void stamp_written(Page page, bool logged, XLogRecPtr end)
{
    if (logged)
        stamp_page(page, end);
    else
        stamp_temp_page(page);
}

/* Every page of the change gets the position of the commit's last record;
 * a split page's split_lsn and the links between its pages too. */
void stamp_change(GistPlannedChange *c, bool logged, XLogRecPtr end)
{
    for (GistSplitPage *sp = c->pages; sp != nullptr; sp = sp->next) {
        Page page = BufferGetPage(sp->buffer);
        stamp_written(page, logged, end);
        if (sp->takesSplitLsn)
            GistPageGetTrailer(page)->split_lsn = PageGetLSN(page);
    }
    if (c->root != nullptr)
        stamp_written(BufferGetPage(c->root->buffer), logged, end);
}

/* Whether a change ends its insertion for replay: the root's update, or a
 * root split with its new root. */
bool reaches_root(const GistPlannedChange *c)
{
    return c->root != nullptr || c->pages->block == GIST_ROOT_BLKNO;
}

void release_written_page(GistSplitPage *sp)
{
    LockBuffer(sp->buffer, BUF_UNLOCK);
    if (sp->ownsPin)
        WriteBuffer(sp->buffer);
    else
        WriteNoReleaseBuffer(sp->buffer);
}

/* ---- Split and new root ---- */

/* Shares the len entries itup out over the page of buffer (whose current
 * contents, or for a new page of this split its image, are page) and new
 * pages, recursively while a side does not fit: the images of the pages
 * are pushed on *dist, newest first; fresh says the change owns buffer's
 * pin.  Returns the parent entries of the pages (*len updated). */
IndexTuple *gistSplit(Relation r, Buffer buffer, Page page, bool fresh, IndexTuple *itup, int *len,
                      GistSplitPage **dist, GISTstate *giststate)
{
    uint32 leafflag = GistPageGetTrailer(page)->flags & GIST_LEAF;
    bool isroot = BufferGetBlockNumber(buffer) == GIST_ROOT_BLKNO;

    /* The left side keeps the block, except at the root, which gets new
     * pages for every side. */
    Buffer leftbuf = buffer;
    bool leftfresh = fresh;
    Page left;
    if (isroot) {
        leftbuf = gistNewBuffer(r);
        leftfresh = true;
        left = static_cast<Page>(palloc(BLCKSZ));
        init_page(left, leafflag);
    } else {
        left = PageGetTempPage(page, sizeof(GistPageTrailer));
        GistPageGetTrailer(left)->flags &= ~uint32(GIST_TUPLES_DELETED);
    }
    Buffer rightbuf = gistNewBuffer(r);
    Page right = static_cast<Page>(palloc(BLCKSZ));
    init_page(right, leafflag);

    GistSplitPlan v;
    memset(&v, 0, sizeof(v));
    share_entries(r, page, left, itup, *len, &v, giststate);

    /* Right side. */
    IndexTuple *rvectup = entries_at(itup, v.right, v.nright);
    IndexTuple *newtup;
    int nlen;
    if (gistnospace(right, rvectup, v.nright)) {
        nlen = v.nright;
        newtup = gistSplit(r, rightbuf, right, true, rvectup, &nlen, dist, giststate);
    } else {
        gistfillbuffer(r, right, rvectup, v.nright, FirstOffsetNumber);
        push_split_page(dist, rightbuf, right, true, rvectup, v.nright);
        newtup = palloc_array(IndexTuple, 1);
        newtup[0] =
            side_parent_entry(r, giststate, v.right_valid, v.right_col_union, v.right_col_size,
                              v.right_col_null, BufferGetBlockNumber(rightbuf));
        nlen = 1;
    }

    /* Left side. */
    IndexTuple *lvectup = entries_at(itup, v.left, v.nleft);
    if (gistnospace(left, lvectup, v.nleft)) {
        int llen = v.nleft;
        IndexTuple *lntup = gistSplit(r, leftbuf, left, leftfresh, lvectup, &llen, dist, giststate);
        newtup = gistjoinvector(newtup, &nlen, lntup, llen);
    } else {
        gistfillbuffer(r, left, lvectup, v.nleft, FirstOffsetNumber);
        IndexTuple ltup =
            side_parent_entry(r, giststate, v.left_valid, v.left_col_union, v.left_col_size,
                              v.left_col_null, BufferGetBlockNumber(leftbuf));
        newtup = gistjoinvector(newtup, &nlen, &ltup, 1);
        push_split_page(dist, leftbuf, left, leftfresh, lvectup, v.nleft);
    }
    *len = nlen;
    return newtup;
}

/* Block 0 as an inner page over the entries: its image, to be logged as
 * new_root. */
GistSplitPage *gistnewroot(Relation r, Buffer buffer, IndexTuple *itup, int len)
{
    Assert(BufferGetBlockNumber(buffer) == GIST_ROOT_BLKNO);
    auto *root = palloc0_object(GistSplitPage);
    root->block = GIST_ROOT_BLKNO;
    root->buffer = buffer;
    root->image = static_cast<Page>(palloc(BLCKSZ));
    init_page(root->image, 0);
    gistfillbuffer(r, root->image, itup, len, FirstOffsetNumber);
    return root;
}

} // namespace

/* ---- Planning and commit ---- */

namespace zq_gist
{

GistPlannedChange *plan_update(Relation r, Buffer buffer, Page image, OffsetNumber *todelete,
                               int ntodelete, bool emptypage, IndexTuple *itup, int len,
                               ItemPointer key)
{
    Assert(BufferIsLockedByMe(buffer, BUF_EXCLUSIVE));
    auto *c = palloc0_object(GistPlannedChange);
    c->info = XLOG_GIST_ENTRY_UPDATE;
    c->pages = palloc0_object(GistSplitPage);
    c->pages->block = BufferGetBlockNumber(buffer);
    c->pages->buffer = buffer;
    c->pages->image = image;
    c->oldlsn = PageGetLSN(BufferGetPage(buffer));
    c->key = key_or_invalid(key);
    if (needs_wal(r))
        c->rdata = formUpdateRdata(r->node, c->pages->block, todelete, ntodelete, emptypage, itup,
                                   len, key, buffer);
    return c;
}

GistPlannedChange *plan_split(Relation r, Buffer buffer, IndexTuple *itup, int len, ItemPointer key,
                              GISTstate *giststate, IndexTuple **parents, int *nparents)
{
    Assert(BufferIsLockedByMe(buffer, BUF_EXCLUSIVE));
    Page page = BufferGetPage(buffer);
    BlockNumber blkno = BufferGetBlockNumber(buffer);
    GistSplitPage *dist = nullptr;
    int n = len;
    IndexTuple *newitup = gistSplit(r, buffer, page, false, itup, &n, &dist, giststate);
#ifdef USE_ASSERT_CHECKING
    assert_split_covered(r, giststate, dist, newitup, n);
#endif

    auto *c = palloc0_object(GistPlannedChange);
    c->info = XLOG_GIST_PAGE_SPLIT;
    c->key = key_or_invalid(key);
    /* The record lists the pages in the order the split made them. */
    if (needs_wal(r))
        c->rdata = formSplitRdata(r->node, blkno, key, dist);
    if (blkno == GIST_ROOT_BLKNO) {
        chain_split_pages(dist, true, nullptr);
        c->root = gistnewroot(r, buffer, newitup, n);
        if (needs_wal(r))
            c->rootrdata =
                formUpdateRdata(r->node, GIST_ROOT_BLKNO, nullptr, 0, false, newitup, n, key);
        *parents = nullptr;
        *nparents = 0;
    } else {
        /* The split page first, so that the chain of new pages starts at
         * its right link. */
        dist = to_front(dist, blkno);
        chain_split_pages(dist, false, GistPageGetTrailer(page));
        *parents = newitup;
        *nparents = n;
    }
    c->pages = dist;
    return c;
}

void commit_changes(Relation r, GistPlannedChange *changes, ItemPointer key)
{
    Assert(changes != nullptr);
    bool logged = needs_wal(r);
    GistPlannedChange *last = changes;
    for (GistPlannedChange *c = changes; c != nullptr; c = c->next) {
        last = c;
        /* Replay gathers an insertion's records by their key. */
        Assert(key != nullptr ? ItemPointerEquals(&c->key, key)
                              : ItemPointerGetOffsetNumber(&c->key) == InvalidOffsetNumber);
    }
    /* The record that ends the insertion for replay, unless the root's
     * change does. */
    XLogDataPiece *completion = logged && key != nullptr && !reaches_root(last)
                                    ? form_completion(r->node, key, 1)
                                    : nullptr;
    bool several =
        logged && (changes->next != nullptr || changes->root != nullptr || completion != nullptr);
    Assert(!several || key != nullptr);

    /* Every page is stamped with the last record's position, so that none
     * can be written out before the WAL holds the whole insertion.  No
     * checkpoint may fix its redo position between the records: the pages
     * changed before it would carry a later LSN, and their next change
     * would not log their image. */
    if (several)
        LWLockAcquire(CheckPointStartLock, LW_SHARED);
    START_CRIT_SECTION();
    XLogRecPtr end = XLogRecPtrForTemp;
    for (GistPlannedChange *c = changes; c != nullptr; c = c->next)
        end = write_change(c);
    if (completion != nullptr)
        end = insert_record(XLOG_GIST_INSERT_COMPLETE, completion);
    for (GistPlannedChange *c = changes; c != nullptr; c = c->next)
        stamp_change(c, logged, end);
    END_CRIT_SECTION();
    if (several)
        LWLockRelease(CheckPointStartLock);
}

void finish_changes(Relation r, GistPlannedChange *changes)
{
    for (GistPlannedChange *c = changes; c != nullptr; c = c->next) {
        XLogRecPtr newlsn = PageGetLSN(BufferGetPage(c->pages->buffer));
        for (GistSplitPage *sp = c->pages; sp != nullptr; sp = sp->next)
            release_written_page(sp);
        if (c->root != nullptr)
            release_written_page(c->root);
        if (c->deleted != InvalidOffsetNumber)
            gistadjscans(r, GISTOP_DEL, c->pages->block, c->deleted, newlsn, c->oldlsn);
    }
}

} // namespace zq_gist
