/*
 * The B-tree index method: what the WAL's resource manager table and index
 * sorts ask of it.
 */
#ifndef ZQ_ACCESS_BTREE_BTREE_H
#define ZQ_ACCESS_BTREE_BTREE_H

#include "server/access/common/scankey.h"
#include "server/catalog/rel.h"
#include "server/transam/xlog.h"

void btree_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void btree_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);
void btree_xlog_startup(void);
void btree_xlog_cleanup(void);

/* Support procedure 1 of a B-tree operator class: the three-way comparison. */
#define BTORDER_PROC 1

/* One key per index column with the column's B-tree comparison procedure
 * and no argument (flagged SK_ISNULL), for sorting index entries; a new
 * array the caller frees.  Least version in nbtutils_stub.cpp. */
ScanKey _bt_mkscankey_nodata(Relation rel);
#endif
