/*
 * CLUSTER: rewriting a table in the order of one of its indexes, and the
 * pieces ALTER TABLE shares with it (a new heap for a rewrite, the swap of
 * two relations' files, the clustered-index mark).
 */
#ifndef ZQ_COMMANDS_CLUSTER_H
#define ZQ_COMMANDS_CLUSTER_H

#include "server/catalog/rel.h"
#include "server/nodes/parsenodes.h"

void cluster(ClusterStmt *stmt);
/* Refuses an index the table cannot be clustered on; on return the index
 * is locked AccessExclusiveLock. */
void check_index_is_clusterable(Relation OldHeap, Oid indexOid, bool recheck);
/* Makes the index the table's only clustered one; 0 clears the mark. */
void mark_index_clustered(Relation rel, Oid indexOid);
/* A new empty table with the old one's columns, owner and kind; its OID. */
Oid make_new_heap(Oid OIDOldHeap, const char *NewName, Oid NewTableSpace);
/* Exchanges the storage (files, tablespace, TOAST table, size figures) of
 * the two relations. */
void swap_relation_files(Oid r1, Oid r2);

#endif
