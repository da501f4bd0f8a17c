/*
 * Placing new row versions: choosing a page with room (the relation's
 * target block, then the free space map, then a new page at the end) and
 * putting the row on it.
 */
#ifndef ZQ_ACCESS_HEAP_HIO_H
#define ZQ_ACCESS_HEAP_HIO_H

#include "server/access/common/heaptuple.h"
#include "server/catalog/rel.h"
#include "server/storage/buffer/buf.h"

/* A pinned, exclusively locked buffer with room for len bytes (rounded up
 * to 4).  otherBuffer, pinned and unlocked, or InvalidBuffer, is the old
 * page of an update: it comes back exclusively locked too (the two locked
 * in block order) and may be the one returned.  ERROR 54000 above the
 * largest row. */
Buffer RelationGetBufferForTuple(Relation relation, Size len, Buffer otherBuffer, bool use_fsm,
                                 Buffer *keep = nullptr);

/* keep, when given (inserts only), holds one more pin of the page the last
 * row went to (InvalidBuffer at first), so that a statement inserting many
 * rows does not look the page up and pin it again for each row; the
 * statement lets it go with ReleaseBulkInsertBuffer at its end (an abort's
 * resource owner releases it otherwise). */
void ReleaseBulkInsertBuffer(Buffer *keep);

/* Adds the row to the page at the first free line pointer and sets its own
 * tid and its stored ctid; the caller is in a critical section. */
void RelationPutHeapTuple(Relation relation, Buffer buffer, HeapTuple tuple);
/* Puts len bytes of item (or, for a null item, room for the caller to write
 * them) at the first free line pointer; returns where they lie and sets
 * *tid.  The caller is in a critical section. */
HeapTupleHeader RelationReserveHeapTuple(Relation relation, Buffer buffer,
                                         const HeapTupleHeaderData *item, Size len,
                                         ItemPointer tid);

#endif
