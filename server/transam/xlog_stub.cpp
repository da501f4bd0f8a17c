/*
 * Least version of the write-ahead log until it exists: no shared memory of
 * its own; its settings with their built-in defaults, any sync method
 * accepted as given.
 */
#include "server/transam/xlog.h"

int sync_method = SYNC_METHOD_FSYNC;

bool fullPageWrites = true;
int XLOGbuffers = 8;
int CheckPointSegments = 3;
int CheckPointTimeout = 300;
int CheckPointWarning = 30;
char *XLogArchiveCommand = nullptr;
char *XLOG_sync_method = nullptr;

const char *assign_xlog_sync_method(const char *newval, bool, GucSource)
{
    return newval;
}

Size XLOGShmemSize(void)
{
    return 0;
}

void XLOGShmemInit(void) {}
