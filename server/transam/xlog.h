/*
 * The write-ahead log: what shared-memory set-up asks of it, and its
 * buffers, checkpoint, archiving and sync settings.  Least versions in
 * xlog_stub.cpp until the WAL exists.
 */
#ifndef ZQ_TRANSAM_XLOG_H
#define ZQ_TRANSAM_XLOG_H

#include "server/foundation/c.h"
#include "server/foundation/guc.h"

/* wal_sync_method as a number; write-through (3) is chosen by no accepted
 * setting on this platform. */
#define SYNC_METHOD_FSYNC 0
#define SYNC_METHOD_FDATASYNC 1
#define SYNC_METHOD_OPEN 2
#define SYNC_METHOD_FSYNC_WRITETHROUGH 3
extern int sync_method;

Size XLOGShmemSize(void);
void XLOGShmemInit(void);

extern bool fullPageWrites;
extern int XLOGbuffers, CheckPointSegments, CheckPointTimeout, CheckPointWarning;
extern char *XLogArchiveCommand, *XLOG_sync_method;
const char *assign_xlog_sync_method(const char *newval, bool doit, GucSource source);

#endif
