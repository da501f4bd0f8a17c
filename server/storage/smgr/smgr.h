/*
 * The storage manager: what the WAL's resource manager table asks of it.
 */
#ifndef ZQ_STORAGE_SMGR_SMGR_H
#define ZQ_STORAGE_SMGR_SMGR_H

#include "server/transam/xlog.h"

void smgr_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void smgr_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);
#endif
