/* The B-tree and hash scans' shared position handling (see bufscan.h). */
#include "server/access/index/bufscan.h"

#include "server/access/common/indextuple.h"
#include "server/storage/buffer/bufmgr.h"

void bufscan_release_pin(Buffer *buf)
{
    // Forgetting the buffer after the release makes a repeated call harmless, so a pin is not
    // dropped twice.
    if (BufferIsValid(*buf)) {
        ReleaseBuffer(*buf);
        *buf = InvalidBuffer;
    }
}

bool bufscan_item_is_dead(Buffer buf, ItemPointer tid)
{
    Page page = BufferGetPage(buf);
    return ItemIdDeleted(PageGetItemId(page, ItemPointerGetOffsetNumber(tid)));
}

void bufscan_kill_item(Buffer buf, ItemPointer tid)
{
    ItemId itemid = PageGetItemId(BufferGetPage(buf), ItemPointerGetOffsetNumber(tid));
    // The flag is added to those already set, leaving the item in place for scans standing on the
    // page.
    ItemIdSetFlags(itemid, ItemIdGetFlags(itemid) | ITEM_DELETE_PENDING);
    SetBufferCommitInfoNeedsSave(buf);
}

bool bufscan_markpos(IndexScanDescriptor scan, Buffer *current, Buffer *mark)
{
    /* Marking again on the page already marked keeps the mark's pin. */
    if (ItemPointerIsValid(&scan->currentItemData) && BufferIsValid(*mark) && *mark == *current) {
        scan->currentMarkData = scan->currentItemData;
        return true;
    }
    // The old mark is cleared before the current position is checked, so a scan that stands on no
    // item ends up with no mark rather than a stale one.
    bufscan_release_pin(mark);
    ItemPointerSetInvalid(&scan->currentMarkData);
    if (!ItemPointerIsValid(&scan->currentItemData))
        return false;
    // The mark gets its own pin, so it stays valid when the scan moves on and releases the current
    // one.
    IncrBufferRefCount(*current);
    *mark = *current;
    scan->currentMarkData = scan->currentItemData;
    return true;
}

bool bufscan_restrpos(IndexScanDescriptor scan, Buffer *current, Buffer *mark)
{
    // Dropped even when there is no mark, which leaves the scan unpositioned. If both stand on one
    // page, the mark's separate pin still holds it.
    bufscan_release_pin(current);
    ItemPointerSetInvalid(&scan->currentItemData);
    if (!ItemPointerIsValid(&scan->currentMarkData))
        return false;
    IncrBufferRefCount(*mark);
    *current = *mark;
    scan->currentItemData = scan->currentMarkData;
    return true;
}

// Offsets are collected in ascending order. With first 2, last 5, callback matching 3 and stray
// matching 5, deletable is 3, 5, the result is 2, tuples_removed grows by 1 and num_index_tuples
// by 2.
int bufscan_deletable_items(Page page, OffsetNumber first, IndexBulkDeleteCallback callback,
                            void *callback_state, OffsetNumber *deletable, double *tuples_removed,
                            double *num_index_tuples, IndexItemStrayCallback stray,
                            void *stray_state)
{
    int ndeletable = 0;
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    for (OffsetNumber off = first; off <= maxoff; off++) {
        auto itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
        // Tested first, so the callback is not asked about a stray item.
        if (stray != nullptr && stray(itup, stray_state)) {
            deletable[ndeletable++] = off;
        } else if (callback(&itup->t_tid, callback_state)) {
            deletable[ndeletable++] = off;
            *tuples_removed += 1;
        } else {
            *num_index_tuples += 1;
        }
    }
    return ndeletable;
}
