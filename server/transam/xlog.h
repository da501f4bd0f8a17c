/*
 * The write-ahead log: what shared-memory set-up asks of it.
 */
#ifndef ZQ_TRANSAM_XLOG_H
#define ZQ_TRANSAM_XLOG_H

#include "server/foundation/c.h"

/* wal_sync_method as a number; write-through (3) is chosen by no accepted
 * setting on this platform. */
#define SYNC_METHOD_FSYNC 0
#define SYNC_METHOD_FDATASYNC 1
#define SYNC_METHOD_OPEN 2
#define SYNC_METHOD_FSYNC_WRITETHROUGH 3
extern int sync_method;

Size XLOGShmemSize(void);
void XLOGShmemInit(void);

#endif
