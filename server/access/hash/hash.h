/*
 * The hash index method: what the WAL's resource manager table and
 * resource owners ask of it.
 */
#ifndef ZQ_ACCESS_HASH_HASH_H
#define ZQ_ACCESS_HASH_HASH_H

#include "server/transam/xlog.h"

void hash_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void hash_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);

/* At the end of a (sub)transaction or portal: forgets the per-process
 * state of index scans that were not ended. */
void ReleaseResources_hash(void);

#endif
