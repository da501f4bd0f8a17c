/*
 * The commit log: what shared-memory set-up and the WAL's resource manager
 * table ask of it.
 */
#ifndef ZQ_TRANSAM_CLOG_H
#define ZQ_TRANSAM_CLOG_H

#include "server/foundation/c.h"
#include "server/transam/xlog.h"

Size CLOGShmemSize(void);
void CLOGShmemInit(void);

void clog_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void clog_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);

#endif
