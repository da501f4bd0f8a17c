/*
 * The B-tree index method, as the rest of the server reaches it: its
 * procedures are called through the function manager from the generic
 * index interface (genam.h; they are declared in fmgrprotos.h), its WAL
 * records are replayed through the resource manager table, and sorts of
 * index entries order them with its insertion keys.  Its insides are in
 * nbtree.h.
 */
#ifndef ZQ_ACCESS_BTREE_BTREE_H
#define ZQ_ACCESS_BTREE_BTREE_H

#include "server/access/common/scankey.h"
#include "server/catalog/rel.h"
#include "server/transam/xlog.h"

/* Support procedure 1 of a B-tree operator class: the order procedure. */
#define BTORDER_PROC 1

/* The comparison keys of an index without arguments, one per column: the
 * column's order procedure, strategy 0, flagged SK_ISNULL; for ordering
 * whole index entries.  Free with _bt_freeskey. */
ScanKey _bt_mkscankey_nodata(Relation rel);
void _bt_freeskey(ScanKey skey);

/* Whether builds run bottom-up (outside bootstrap and initialisation). */
extern bool FastBuild;

/* ---- WAL (resource manager 11) ---- */

void btree_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void btree_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);
void btree_xlog_startup(void);
void btree_xlog_cleanup(void);

#endif
