/*
 * What the B-tree and hash scans share: between calls each stands on an
 * item of a page it keeps pinned (a pin, no lock), and a mark holds a
 * second pin on the marked item's page, so that restoring needs no
 * search.  Marking and restoring move pins only; the methods differ in
 * how they find their way back to a position and in their locks, which
 * stay theirs.
 *
 * Their bulk deletes share the pass over one page's items; the walk over
 * the pages (the B-tree's leaf chain under cleanup locks, the hash
 * index's buckets under bucket locks) and the WAL of the removal differ
 * and stay with each method.
 */
#ifndef ZQ_ACCESS_INDEX_BUFSCAN_H
#define ZQ_ACCESS_INDEX_BUFSCAN_H

#include "server/access/common/indextuple.h"
#include "server/access/index/genam.h"
#include "server/storage/buffer/buf.h"
#include "server/storage/page/bufpage.h"

/* Drops the pin *buf holds, if any, and forgets the buffer. */
void bufscan_release_pin(Buffer *buf);

/* Whether the item at tid's offset on the page of buf is marked dead. */
bool bufscan_item_is_dead(Buffer buf, ItemPointer tid);

/* Marks the item at tid's offset on the page of buf as dead for
 * everybody: a hint, no WAL.  The caller holds a lock on buf. */
void bufscan_kill_item(Buffer buf, ItemPointer tid);

/* The mark moves to the scan's current item: the mark's pin is dropped
 * and, when the scan stands on an item, its page is pinned once more for
 * the mark.  True when there was an item to mark. */
bool bufscan_markpos(IndexScanDescriptor scan, Buffer *current, Buffer *mark);

/* The scan goes back to the marked item: the current pin is dropped and,
 * when there is a mark, its page is pinned once more as the current one.
 * True when there was a mark. */
bool bufscan_restrpos(IndexScanDescriptor scan, Buffer *current, Buffer *mark);

/* Whether an index item does not belong on the page it is on at all (a
 * copy a hash split cut short left behind). */
typedef bool (*IndexItemStrayCallback)(IndexTuple itup, void *state);

/* The items of page from first on whose heap tid callback says to remove:
 * their offsets go to deletable (room for MaxOffsetNumber), and each item
 * counts in *tuples_removed or *num_index_tuples.  An item that stray
 * (when given) calls stray goes to deletable too and counts in neither.
 * Returns how many. */
int bufscan_deletable_items(Page page, OffsetNumber first, IndexBulkDeleteCallback callback,
                            void *callback_state, OffsetNumber *deletable, double *tuples_removed,
                            double *num_index_tuples, IndexItemStrayCallback stray = nullptr,
                            void *stray_state = nullptr);

#endif
