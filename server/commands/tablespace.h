/*
 * Tablespace commands: what the WAL's resource manager table asks of it.
 */
#ifndef ZQ_COMMANDS_TABLESPACE_H
#define ZQ_COMMANDS_TABLESPACE_H

#include "server/transam/xlog.h"

void tblspc_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void tblspc_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);
#endif
