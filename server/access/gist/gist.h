/*
 * The GiST index method: what the WAL's resource manager table and
 * resource owners ask of it.
 */
#ifndef ZQ_ACCESS_GIST_GIST_H
#define ZQ_ACCESS_GIST_GIST_H

#include "server/transam/xlog.h"

void gist_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void gist_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);
void gist_xlog_startup(void);
void gist_xlog_cleanup(void);

/* At the end of a (sub)transaction or portal: forgets the per-process
 * state of index scans that were not ended. */
void ReleaseResources_gist(void);

#endif
