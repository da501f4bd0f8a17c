/*
 * The write-ahead log: its buffers, checkpoints, archiving and the method
 * used to force it to disk.  Least versions in xlog_stub.cpp until the WAL
 * exists.
 */
#ifndef ZQ_TRANSAM_XLOG_H
#define ZQ_TRANSAM_XLOG_H

#include "server/foundation/guc.h"

extern bool fullPageWrites;
extern int XLOGbuffers, CheckPointSegments, CheckPointTimeout, CheckPointWarning;
extern char *XLogArchiveCommand, *XLOG_sync_method;
const char *assign_xlog_sync_method(const char *newval, bool doit, GucSource source);

#endif
