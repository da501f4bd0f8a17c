/*
 * Redo-time buffer access: relations named by their file node while no
 * catalog can be read.
 *
 * Redo routines open a relation with XLogOpenRelation and fetch its pages
 * with XLogReadBuffer, which extends the relation when a record names a
 * block beyond its end.  The descriptors come from a small per-process
 * cache that only replay (and the start-up code that reads shared catalogs
 * without the relation cache) uses.
 */
#ifndef ZQ_TRANSAM_XLOGUTILS_H
#define ZQ_TRANSAM_XLOGUTILS_H

#include "server/catalog/rel.h"
#include "server/storage/buffer/buf.h"

/* Descriptor slots of the cache; slot 0 is the usage list's head. */
#define XLOG_RELCACHE_SIZE 512

void XLogInitRelationCache(void);
void XLogCloseRelationCache(void);
/* The descriptor of the node, created (with an empty file if it has none)
 * when it is not cached. */
Relation XLogOpenRelation(RelFileNode rnode);
/* Closes the storage handle of a cached descriptor; the descriptor stays. */
void XLogCloseRelation(RelFileNode rnode);
/* The block pinned and exclusively locked; InvalidBuffer when it lies beyond
 * the end and extend is false. */
Buffer XLogReadBuffer(bool extend, Relation reln, BlockNumber blkno);

#endif
