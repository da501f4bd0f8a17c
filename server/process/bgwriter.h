/*
 * The background writer: its shared request area, and the fsync requests
 * backends hand to it.
 */
#ifndef ZQ_PROCESS_BGWRITER_H
#define ZQ_PROCESS_BGWRITER_H

#include "server/storage/relfilenode.h"

Size BgWriterShmemSize(void);
void BgWriterShmemInit(void);

/* Queues an fsync of one relation segment for the next checkpoint; false
 * means the caller must fsync the segment itself. */
bool ForwardFsyncRequest(RelFileNode rnode, uint32 segno);
/* In the background writer: hands every queued request to the storage
 * manager (RememberFsyncRequest).  Elsewhere nothing. */
void AbsorbFsyncRequests(void);

#endif
