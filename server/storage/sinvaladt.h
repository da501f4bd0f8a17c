/*
 * The shared invalidation queue itself ("shmInvalBuffer"): a ring of
 * MAXNUMMESSAGES messages and a read position per backend slot.
 *
 * Message numbers only grow: message n lives in ring slot n % MAXNUMMESSAGES.
 * minMsgNum is the oldest message some active backend has not read, maxMsgNum
 * the number the next message gets; when minMsgNum reaches MSGNUMWRAPAROUND,
 * every number in use is lowered by it.  All access is under SInvalLock:
 * exclusive to insert, to register or unregister and to drop consumed
 * messages; shared to read, because a reader changes only its own slot.
 */
#ifndef ZQ_STORAGE_SINVALADT_H
#define ZQ_STORAGE_SINVALADT_H

#include "server/storage/sinval.h"

#define MAXNUMMESSAGES 4096
#define MSGNUMWRAPAROUND (MAXNUMMESSAGES * 4096)
/* 70% of the ring: the supervisor is asked to wake the readers. */
#define SIG_THRESHOLD (MAXNUMMESSAGES * 70 / 100)

typedef struct ProcState {
    int nextMsgNum;  /* next message to read; -1 = slot not in use */
    bool resetState; /* lost messages: reset the caches */
} ProcState;

typedef struct SISeg {
    int minMsgNum;
    int maxMsgNum;
    int lastBackend;  /* one more than the highest slot in use */
    int maxBackends;  /* MaxBackends */
    int freeBackends; /* slots not in use */
    SharedInvalidMessage buffer[MAXNUMMESSAGES];
    ProcState procState[1]; /* really maxBackends entries */
} SISeg;

extern SISeg *shmInvalBuffer;

void SIBufferInit(void);
int SIBackendInit(SISeg *segP);
bool SIInsertDataEntry(SISeg *segP, const SharedInvalidMessage *data);
int SIGetDataEntry(SISeg *segP, int backendId, SharedInvalidMessage *data);
void SIDelExpiredDataEntries(SISeg *segP);

#endif
