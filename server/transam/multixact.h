/*
 * MultiXact ids: what shared-memory set-up and the WAL ask of them.
 */
#ifndef ZQ_TRANSAM_MULTIXACT_H
#define ZQ_TRANSAM_MULTIXACT_H

#include "server/foundation/c.h"
#include "server/transam/xlog.h"

/* Position in the member log. */
typedef uint32 MultiXactOffset;

Size MultiXactShmemSize(void);
void MultiXactShmemInit(void);

/* Replay of checkpoints: take the counters exactly (shutdown checkpoint) or
 * only move them forward (online checkpoint). */
void MultiXactSetNextMXact(MultiXactId nextMulti, MultiXactOffset nextMultiOffset);
void MultiXactAdvanceNextMXact(MultiXactId minMulti, MultiXactOffset minMultiOffset);

void multixact_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void multixact_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);

#endif
