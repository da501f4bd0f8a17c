/*
 * The background writer (bgwriter.cpp): its entry point, its shared area,
 * what checkpoint requesters ask of it, its pause between rounds and how
 * many buffers each round writes, and the fsync requests backends hand to
 * it.
 */
#ifndef ZQ_PROCESS_BGWRITER_H
#define ZQ_PROCESS_BGWRITER_H

#include "server/storage/relfilenode.h"

/* The process's body (started through the bootstrap entry, -x3); never
 * returns. */
[[noreturn]] void BackgroundWriterMain(void);

Size BgWriterShmemSize(void);
void BgWriterShmemInit(void);

extern int BgWriterDelay, bgwriter_lru_maxpages, bgwriter_all_maxpages;
extern double bgwriter_lru_percent, bgwriter_all_percent;

/* Asks for a checkpoint (and waits for it to finish when waitforit);
 * warnontime: the request comes from filling WAL segments.  A stand-alone
 * process runs the checkpoint itself. */
void RequestCheckpoint(bool waitforit, bool warnontime);
/* Queues an fsync of one relation segment for the next checkpoint; false
 * means the caller must fsync the segment itself. */
bool ForwardFsyncRequest(RelFileNode rnode, uint32 segno);
/* In the background writer: hands every queued request to the storage
 * manager (RememberFsyncRequest).  Elsewhere nothing. */
void AbsorbFsyncRequests(void);

#endif
