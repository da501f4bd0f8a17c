/*
 * Resource managers: the fixed table of modules that write WAL records and
 * re-apply them at replay.
 *
 * The id in a record header indexes RmgrTable; ids are part of the WAL
 * format and keep their meaning.  Replay calls, in id order, every start-up
 * routine before the first record, then for each record its manager's redo
 * routine (after restoring the record's full-page images, unless the
 * manager restores them itself), and after the loop every clean-up
 * routine.  Rows 7..9 are reserved: no record names
 * them, and replaying one that does is a PANIC.
 */
#ifndef ZQ_TRANSAM_RMGR_H
#define ZQ_TRANSAM_RMGR_H

#include "server/transam/xlog.h"

#define RM_XLOG_ID 0
#define RM_XACT_ID 1
#define RM_SMGR_ID 2
#define RM_CLOG_ID 3
#define RM_DBASE_ID 4
#define RM_TBLSPC_ID 5
#define RM_MULTIXACT_ID 6
#define RM_HEAP_ID 10
#define RM_BTREE_ID 11
#define RM_HASH_ID 12
#define RM_RTREE_ID 13
#define RM_GIST_ID 14
#define RM_SEQ_ID 15
#define RM_MAX_ID RM_SEQ_ID

typedef struct RmgrEntry {
    const char *name;
    /* Applies one record; lsn is the position just past it. */
    void (*redo)(XLogRecPtr lsn, XLogRecordHeader *record);
    /* Appends a one-line description of a record's data. */
    void (*desc)(struct StringInfoData *buf, uint8 xl_info, char *rec);
    void (*startup)(void); /* optional */
    void (*cleanup)(void); /* optional */
    /* The redo routine restores the record's full-page images itself
     * (RestoreBkpBlocks), when it applies the record: a manager that holds
     * records back until the operation they belong to is whole. */
    bool restoresOwnImages;
} RmgrEntry;

extern const RmgrEntry RmgrTable[RM_MAX_ID + 1];

#endif
