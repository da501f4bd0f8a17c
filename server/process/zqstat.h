/*
 * Statistics reporting: what the storage modules tell the statistics
 * collector.
 */
#ifndef ZQ_PROCESS_ZQSTAT_H
#define ZQ_PROCESS_ZQSTAT_H

#include "server/catalog/rel.h"

/* A relation's files were removed. */
void zqstat_drop_relation(Oid relid);

/* Block-level counters of a relation (stats_block_level): a block asked of
 * the buffer pool, and one found there. */
void zqstat_count_buffer_read(Relation relation);
void zqstat_count_buffer_hit(Relation relation);

#endif
