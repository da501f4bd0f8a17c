/*
 * The B-tree index method: what the WAL's resource manager table asks of it.
 */
#ifndef ZQ_ACCESS_BTREE_BTREE_H
#define ZQ_ACCESS_BTREE_BTREE_H

#include "server/transam/xlog.h"

void btree_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void btree_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);
void btree_xlog_startup(void);
void btree_xlog_cleanup(void);
#endif
