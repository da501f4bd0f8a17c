/*
 * Reading a B-tree: comparing a key with an item, binary search within a
 * page, the descent from the fast root with its stack of parent entries,
 * moving right past pages that split or were deleted since their downlink
 * was read, and positioning and stepping an index scan across leaves.
 *
 * Concurrency: a descent holds one share lock at a time, the parent being
 * unlocked when the child is read.  A page may split between reading its
 * downlink and locking it, or be deleted; both are repaired by moving
 * right, since a split leaves the moved keys to the right and a deleted
 * page keeps its right link.  Walking left is harder: the left neighbour
 * may have split (a bounded walk right from it finds the page that links
 * to ours) or our own page may have been deleted (we restart from its live
 * right neighbour).
 *
 * A positioned scan holds the pin of its current page in current_buffer;
 * the routines here expect that page share-locked and leave the new
 * current page share-locked, or release it when the scan runs off the end
 * (the position is then invalid).
 */
#include "server/access/btree/nbtree.h"

#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"

namespace
{
bool _bt_endpoint(IndexScanDescriptor scan, ScanDirection dir);
Buffer _bt_walk_left(Relation rel, Buffer buf);
bool _bt_step(IndexScanDescriptor scan, Buffer *bufP, ScanDirection dir);
} // namespace

namespace
{

BTScanState *scan_state(IndexScanDescriptor scan)
{
    return static_cast<BTScanState *>(scan->opaque);
}

BTPageTrailer *trailer_of(Buffer buf)
{
    return BTPageGetTrailer(BufferGetPage(buf));
}

void invalidate_position(IndexScanDescriptor scan)
{
    ItemPointerSetInvalid(&scan->currentItemData);
    scan_state(scan)->current_buffer = InvalidBuffer;
}

/* Tests the scan's current item: on a match its heap tid becomes the
 * scan's row; otherwise the scan goes on to the next item when it may,
 * or ends. */
bool test_current_item(IndexScanDescriptor scan, Buffer buf, ScanDirection dir)
{
    Page page = BufferGetPage(buf);
    IndexTuple itup = BTPageGetItem(page, ItemPointerGetOffsetNumber(&scan->currentItemData));
    bool continuescan;
    if (_bt_checkkeys(scan, itup, dir, &continuescan)) {
        scan->xs_ctup.t_self = itup->t_tid;
        return true;
    }
    if (continuescan)
        return _bt_next(scan, dir);
    invalidate_position(scan);
    _bt_relbuf(scan->indexRelation, buf);
    return false;
}

/* The start boundary of a scan: one preprocessed key per leading column
 * (keys are sorted by column); *strat_total is the strategy that decides
 * where the scan starts. */
int choose_start_keys(BTScanState *so, ScanDirection dir, ScanKey *startKeys,
                      StrategyNumber *strat_total)
{
    int keysCount = 0;
    *strat_total = BTEqualStrategyNumber;
    if (so->key_count == 0)
        return 0;
    AttrNumber curattr = 1;
    ScanKey chosen = nullptr;
    ScanKey cur = so->keys;
    for (int i = 0;; cur++, i++) {
        if (i >= so->key_count || cur->sk_attno != curattr) {
            /* The keys of curattr are done. */
            if (chosen == nullptr)
                break;
            startKeys[keysCount++] = chosen;
            StrategyNumber strat = chosen->sk_strategy;
            if (strat != BTEqualStrategyNumber) {
                *strat_total = strat;
                if (strat == BTGreaterStrategyNumber || strat == BTLessStrategyNumber)
                    break;
            }
            if (i >= so->key_count || cur->sk_attno != curattr + 1)
                break;
            curattr = cur->sk_attno;
            chosen = nullptr;
        }
        switch (cur->sk_strategy) {
        case BTLessStrategyNumber:
        case BTLessEqualStrategyNumber:
            if (chosen == nullptr && dir == BackwardScanDirection)
                chosen = cur;
            break;
        case BTEqualStrategyNumber:
            chosen = cur;
            break;
        case BTGreaterEqualStrategyNumber:
        case BTGreaterStrategyNumber:
            if (chosen == nullptr && dir == ForwardScanDirection)
                chosen = cur;
            break;
        default:
            break;
        }
    }
    return keysCount;
}

/* An insertion key over the chosen start keys: the column's order
 * procedure, or the operator class's one for a key of another subtype. */
void make_start_scankey(Relation rel, ScanKey *startKeys, int keysCount, ScanKey scankeys)
{
    for (int i = 0; i < keysCount; i++) {
        ScanKey cur = startKeys[i];
        Assert(cur->sk_attno == i + 1);
        if (cur->sk_flags & SK_ISNULL)
            elog(ERROR, "btree doesn't support is(not)null, yet");
        if (cur->sk_subtype == InvalidOid) {
            FmgrInfo *procinfo = index_getprocinfo(rel, cur->sk_attno, BTORDER_PROC);
            ScanKeyEntryInitializeWithInfo(&scankeys[i], cur->sk_flags, (AttrNumber)(i + 1),
                                           InvalidStrategy, InvalidOid, procinfo, cur->sk_argument);
        } else {
            RegProcedure cmp_proc =
                get_opclass_proc(rel->indexClasses->values[i], cur->sk_subtype, BTORDER_PROC);
            if (cmp_proc == InvalidOid)
                elog(ERROR, "missing support function %d for attribute %d of index \"%s\"",
                     BTORDER_PROC, i + 1, RelationGetRelationName(rel));
            ScanKeyEntryInitialize(&scankeys[i], cur->sk_flags, (AttrNumber)(i + 1),
                                   InvalidStrategy, cur->sk_subtype, cmp_proc, cur->sk_argument);
        }
    }
}

} // namespace

/* ---- Comparison and binary search ---- */

int32 _bt_compare(Relation rel, int keysz, ScanKey scankey, Page page, OffsetNumber offnum)
{
    BTPageTrailer *opaque = BTPageGetTrailer(page);
    /* An internal page's first data item bounds nothing from below. */
    if (!P_ISLEAF(opaque) && offnum == P_FIRSTDATAKEY(opaque))
        return 1;
    TupleDesc itupdesc = RelationGetDescr(rel);
    IndexTuple itup = BTPageGetItem(page, offnum);
    for (int i = 0; i < keysz; i++) {
        ScanKey entry = &scankey[i];
        bool isNull;
        Datum datum = index_getattr(itup, entry->sk_attno, itupdesc, &isNull);
        int32 result;
        if (entry->sk_flags & SK_ISNULL)
            result = isNull ? 0 : 1; /* nulls sort after every value */
        else if (isNull)
            result = -1;
        else {
            /* The procedure compares the item with the key; we want the
             * key with the item, without negating INT_MIN. */
            int32 r = DatumGetInt32(FunctionCall2(&entry->sk_func, datum, entry->sk_argument));
            result = r < 0 ? 1 : -r;
        }
        if (result != 0)
            return result;
    }
    return 0;
}

OffsetNumber _bt_binsrch(Relation rel, Buffer buf, int keysz, ScanKey scankey, bool nextkey)
{
    Page page = BufferGetPage(buf);
    BTPageTrailer *opaque = BTPageGetTrailer(page);
    OffsetNumber low = P_FIRSTDATAKEY(opaque);
    OffsetNumber high = PageGetMaxOffsetNumber(page);
    if (high < low)
        return low;
    high++;
    int32 cmpval = nextkey ? 0 : 1;
    while (high > low) {
        OffsetNumber mid = OffsetNumber(low + (high - low) / 2);
        if (_bt_compare(rel, keysz, scankey, page, mid) >= cmpval)
            low = OffsetNumber(mid + 1);
        else
            high = mid;
    }
    if (P_ISLEAF(opaque))
        return low;
    /* On an internal page: the last item below the key, whose downlink
     * leads to the key. */
    Assert(low > P_FIRSTDATAKEY(opaque));
    return OffsetNumber(low - 1);
}

Buffer _bt_moveright(Relation rel, Buffer buf, int keysz, ScanKey scankey, bool nextkey, int access)
{
    Page page = BufferGetPage(buf);
    BTPageTrailer *opaque = BTPageGetTrailer(page);
    int32 cmpval = nextkey ? 0 : 1;
    while (!P_RIGHTMOST(opaque) &&
           (P_IGNORE(opaque) || _bt_compare(rel, keysz, scankey, page, P_HIKEY) >= cmpval)) {
        buf = _bt_relandgetbuf(rel, buf, opaque->right_link, access);
        page = BufferGetPage(buf);
        opaque = BTPageGetTrailer(page);
    }
    if (P_IGNORE(opaque))
        elog(ERROR, "fell off the end of \"%s\"", RelationGetRelationName(rel));
    return buf;
}

BTStack _bt_search(Relation rel, int keysz, ScanKey scankey, bool nextkey, Buffer *bufP, int access)
{
    BTStack stack_in = nullptr;
    *bufP = _bt_getroot(rel, access);
    if (!BufferIsValid(*bufP))
        return nullptr;
    for (;;) {
        *bufP = _bt_moveright(rel, *bufP, keysz, scankey, nextkey, BT_READ);
        Page page = BufferGetPage(*bufP);
        if (P_ISLEAF(BTPageGetTrailer(page)))
            break;
        OffsetNumber offnum = _bt_binsrch(rel, *bufP, keysz, scankey, nextkey);
        IndexTuple itup = BTPageGetItem(page, offnum);
        auto *entry = palloc_object(BTStackData);
        entry->block = BufferGetBlockNumber(*bufP);
        entry->offset = offnum;
        entry->downlink = *itup;
        entry->parent = stack_in;
        stack_in = entry;
        *bufP = _bt_relandgetbuf(rel, *bufP, ItemPointerGetBlockNumber(&itup->t_tid), BT_READ);
    }
    return stack_in;
}

Buffer _bt_get_endpoint(Relation rel, uint32 level, bool rightmost)
{
    Buffer buf = level == 0 ? _bt_getroot(rel, BT_READ) : _bt_gettrueroot(rel);
    if (!BufferIsValid(buf))
        return InvalidBuffer;
    for (;;) {
        Page page = BufferGetPage(buf);
        BTPageTrailer *opaque = BTPageGetTrailer(page);
        if (P_IGNORE(opaque) || (rightmost && !P_RIGHTMOST(opaque))) {
            if (P_RIGHTMOST(opaque))
                elog(ERROR, "fell off the end of \"%s\"", RelationGetRelationName(rel));
            buf = _bt_relandgetbuf(rel, buf, opaque->right_link, BT_READ);
            continue;
        }
        if (opaque->level == level)
            return buf;
        if (opaque->level < level)
            elog(ERROR, "btree level %u not found", level);
        OffsetNumber offnum = rightmost ? PageGetMaxOffsetNumber(page) : P_FIRSTDATAKEY(opaque);
        IndexTuple itup = BTPageGetItem(page, offnum);
        buf = _bt_relandgetbuf(rel, buf, ItemPointerGetBlockNumber(&itup->t_tid), BT_READ);
    }
}

/* ---- Scans ---- */

bool _bt_first(IndexScanDescriptor scan, ScanDirection dir)
{
    Relation rel = scan->indexRelation;
    BTScanState *so = scan_state(scan);
    if (zqstat_collect_tuplelevel && scan->xs_pgstat_info != nullptr)
        scan->xs_pgstat_info->numscans++;

    _bt_preprocess_keys(scan);
    if (!so->keys_satisfiable)
        return false;

    ScanKey startKeys[INDEX_MAX_KEYS];
    StrategyNumber strat_total;
    int keysCount = choose_start_keys(so, dir, startKeys, &strat_total);
    if (keysCount == 0)
        return _bt_endpoint(scan, dir);

    ScanKeyData scankeys[INDEX_MAX_KEYS];
    make_start_scankey(rel, startKeys, keysCount, scankeys);

    /* nextkey: start after the items equal to the boundary; goback: then
     * step back one item. */
    bool nextkey, goback;
    switch (strat_total) {
    case BTLessStrategyNumber:
        nextkey = false;
        goback = true;
        break;
    case BTLessEqualStrategyNumber:
        nextkey = true;
        goback = true;
        break;
    case BTEqualStrategyNumber:
        nextkey = goback = dir == BackwardScanDirection;
        break;
    case BTGreaterEqualStrategyNumber:
        nextkey = false;
        goback = false;
        break;
    case BTGreaterStrategyNumber:
        nextkey = true;
        goback = false;
        break;
    default:
        elog(ERROR, "unrecognized strat_total: %d", (int)strat_total);
        return false;
    }

    Buffer buf;
    _bt_freestack(_bt_search(rel, keysCount, scankeys, nextkey, &buf, BT_READ));
    if (!BufferIsValid(buf)) {
        ItemPointerSetInvalid(&scan->currentItemData);
        return false;
    }
    so->current_buffer = buf;
    OffsetNumber offnum = _bt_binsrch(rel, buf, keysCount, scankeys, nextkey);
    ItemPointerSet(&scan->currentItemData, BufferGetBlockNumber(buf), offnum);

    if (goback) {
        if (!_bt_step(scan, &buf, BackwardScanDirection))
            return false;
    } else if (offnum > PageGetMaxOffsetNumber(BufferGetPage(buf))) {
        if (!_bt_step(scan, &buf, ForwardScanDirection))
            return false;
    }
    return test_current_item(scan, buf, dir);
}

namespace
{

bool _bt_endpoint(IndexScanDescriptor scan, ScanDirection dir)
{
    Relation rel = scan->indexRelation;
    BTScanState *so = scan_state(scan);
    Buffer buf = _bt_get_endpoint(rel, 0, dir == BackwardScanDirection);
    if (!BufferIsValid(buf)) {
        ItemPointerSetInvalid(&scan->currentItemData);
        return false;
    }
    Page page = BufferGetPage(buf);
    BTPageTrailer *opaque = BTPageGetTrailer(page);
    Assert(P_ISLEAF(opaque));
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    OffsetNumber start;
    if (dir == ForwardScanDirection)
        start = P_FIRSTDATAKEY(opaque);
    else if (dir == BackwardScanDirection)
        start = maxoff < P_FIRSTDATAKEY(opaque) ? P_FIRSTDATAKEY(opaque) : maxoff;
    else {
        _bt_relbuf(rel, buf);
        elog(ERROR, "invalid scan direction: %d", (int)dir);
        return false;
    }
    ItemPointerSet(&scan->currentItemData, BufferGetBlockNumber(buf), start);
    so->current_buffer = buf;
    /* An empty page: on to the next one holding an item. */
    if (start > maxoff && !_bt_step(scan, &buf, dir))
        return false;
    return test_current_item(scan, buf, dir);
}

} // namespace

bool _bt_next(IndexScanDescriptor scan, ScanDirection dir)
{
    BTScanState *so = scan_state(scan);
    Buffer buf = so->current_buffer;
    bool continuescan;
    do {
        if (!_bt_step(scan, &buf, dir))
            return false;
        Page page = BufferGetPage(buf);
        IndexTuple itup = BTPageGetItem(page, ItemPointerGetOffsetNumber(&scan->currentItemData));
        if (_bt_checkkeys(scan, itup, dir, &continuescan)) {
            scan->xs_ctup.t_self = itup->t_tid;
            return true;
        }
    } while (continuescan);
    invalidate_position(scan);
    _bt_relbuf(scan->indexRelation, buf);
    return false;
}

namespace
{

bool _bt_step(IndexScanDescriptor scan, Buffer *bufP, ScanDirection dir)
{
    Relation rel = scan->indexRelation;
    BTScanState *so = scan_state(scan);
    Page page = BufferGetPage(*bufP);
    BTPageTrailer *opaque = BTPageGetTrailer(page);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    OffsetNumber offnum = ItemPointerGetOffsetNumber(&scan->currentItemData);

    if (dir == ForwardScanDirection) {
        if (offnum < maxoff)
            offnum++;
        else {
            /* Right to the first live page that holds a data item. */
            for (;;) {
                if (P_RIGHTMOST(opaque)) {
                    _bt_relbuf(rel, *bufP);
                    invalidate_position(scan);
                    *bufP = InvalidBuffer;
                    return false;
                }
                *bufP = _bt_relandgetbuf(rel, *bufP, opaque->right_link, BT_READ);
                page = BufferGetPage(*bufP);
                opaque = BTPageGetTrailer(page);
                if (!P_IGNORE(opaque) && P_FIRSTDATAKEY(opaque) <= PageGetMaxOffsetNumber(page)) {
                    offnum = P_FIRSTDATAKEY(opaque);
                    break;
                }
            }
        }
    } else {
        if (offnum > P_FIRSTDATAKEY(opaque))
            offnum--;
        else {
            /* Left to the first live page that holds a data item. */
            for (;;) {
                *bufP = _bt_walk_left(rel, *bufP);
                if (!BufferIsValid(*bufP)) {
                    invalidate_position(scan);
                    return false;
                }
                page = BufferGetPage(*bufP);
                opaque = BTPageGetTrailer(page);
                maxoff = PageGetMaxOffsetNumber(page);
                if (!P_IGNORE(opaque) && maxoff >= P_FIRSTDATAKEY(opaque)) {
                    offnum = maxoff;
                    break;
                }
            }
        }
    }
    so->current_buffer = *bufP;
    ItemPointerSet(&scan->currentItemData, BufferGetBlockNumber(*bufP), offnum);
    return true;
}

Buffer _bt_walk_left(Relation rel, Buffer buf)
{
    for (;;) {
        BTPageTrailer *opaque = trailer_of(buf);
        if (P_LEFTMOST(opaque)) {
            _bt_relbuf(rel, buf);
            return InvalidBuffer;
        }
        BlockNumber obknum = BufferGetBlockNumber(buf);
        BlockNumber lblkno = opaque->left_link;
        buf = _bt_relandgetbuf(rel, buf, lblkno, BT_READ);
        opaque = trailer_of(buf);
        /* The left neighbour may have split since: a few steps right find
         * the page that links to ours. */
        for (int tries = 0;;) {
            if (!P_ISDELETED(opaque) && opaque->right_link == obknum)
                return buf;
            if (P_RIGHTMOST(opaque) || ++tries > 4)
                break;
            buf = _bt_relandgetbuf(rel, buf, opaque->right_link, BT_READ);
            opaque = trailer_of(buf);
        }
        /* Back to our page: deleted meanwhile, we restart from its live
         * right neighbour; else with its new left link. */
        buf = _bt_relandgetbuf(rel, buf, obknum, BT_READ);
        opaque = trailer_of(buf);
        if (P_ISDELETED(opaque)) {
            do {
                if (P_RIGHTMOST(opaque))
                    elog(ERROR, "fell off the end of \"%s\"", RelationGetRelationName(rel));
                buf = _bt_relandgetbuf(rel, buf, opaque->right_link, BT_READ);
                opaque = trailer_of(buf);
            } while (P_ISDELETED(opaque));
        } else if (opaque->left_link == lblkno) {
            elog(ERROR, "could not find left sibling in \"%s\"", RelationGetRelationName(rel));
        }
    }
}

} // namespace
