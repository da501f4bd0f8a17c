/*
 * The heap access method: what the WAL's resource manager table asks of it.
 */
#ifndef ZQ_ACCESS_HEAP_HEAPAM_H
#define ZQ_ACCESS_HEAP_HEAPAM_H

#include "server/transam/xlog.h"

void heap_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void heap_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);
#endif
