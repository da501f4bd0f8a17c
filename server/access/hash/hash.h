/*
 * The hash index method: what the WAL's resource manager table asks of it.
 */
#ifndef ZQ_ACCESS_HASH_HASH_H
#define ZQ_ACCESS_HASH_HASH_H

#include "server/transam/xlog.h"

void hash_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void hash_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);
#endif
