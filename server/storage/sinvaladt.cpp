/*
 * The shared invalidation queue (see sinvaladt.h).
 *
 * Invariants, under SInvalLock: minMsgNum <= nextMsgNum <= maxMsgNum for
 * every slot in use, and maxMsgNum - minMsgNum <= MAXNUMMESSAGES, so no
 * unread message is ever overwritten; slots at or beyond lastBackend are
 * free.  A message that would break the second invariant is dropped and
 * every reader is told to reset instead.
 */
#include "server/storage/sinvaladt.h"

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/ipc.h"
#include "server/storage/lwlock.h"
#include "server/storage/shmem.h"

SISeg *shmInvalBuffer = nullptr;
BackendId MyBackendId = InvalidBackendId;

namespace {

void CleanupInvalidationState(int, Datum arg)
{
    SISeg *segP = reinterpret_cast<SISeg *>(DatumGetPointer(arg));
    Assert(MyBackendId >= 1 && MyBackendId <= segP->maxBackends);

    LWLockAcquire(SInvalLock, LW_EXCLUSIVE);
    ProcState *stateP = &segP->procState[MyBackendId - 1];
    stateP->nextMsgNum = -1;
    stateP->resetState = false;

    /* Trailing free slots no longer count. */
    int i;
    for (i = segP->lastBackend; i > 0; i--)
        if (segP->procState[i - 1].nextMsgNum >= 0)
            break;
    segP->lastBackend = i;
    segP->freeBackends++;
    LWLockRelease(SInvalLock);

    MyBackendId = InvalidBackendId;
}

/* The queue would overflow: drop everything and make every reader reset. */
void SISetProcStateInvalid(SISeg *segP)
{
    segP->minMsgNum = 0;
    segP->maxMsgNum = 0;
    for (int i = 0; i < segP->lastBackend; i++) {
        if (segP->procState[i].nextMsgNum >= 0) {
            segP->procState[i].resetState = true;
            segP->procState[i].nextMsgNum = 0;
        }
    }
}

} // namespace

Size SInvalShmemSize(void)
{
    return add_size(offsetof(SISeg, procState), mul_size(sizeof(ProcState), Size(MaxBackends)));
}

void SIBufferInit(void)
{
    bool found;
    shmInvalBuffer =
        static_cast<SISeg *>(ShmemInitStruct("shmInvalBuffer", SInvalShmemSize(), &found));
    if (shmInvalBuffer == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
    if (found)
        return;

    SISeg *segP = shmInvalBuffer;
    segP->minMsgNum = 0;
    segP->maxMsgNum = 0;
    segP->lastBackend = 0;
    segP->maxBackends = MaxBackends;
    segP->freeBackends = MaxBackends;
    for (int i = 0; i < segP->maxBackends; i++) {
        segP->procState[i].nextMsgNum = -1;
        segP->procState[i].resetState = false;
    }
}

int SIBackendInit(SISeg *segP)
{
    /* The first free slot below lastBackend, else a new one at the end. */
    ProcState *stateP = nullptr;
    for (int index = 0; index < segP->lastBackend; index++) {
        if (segP->procState[index].nextMsgNum < 0) {
            stateP = &segP->procState[index];
            break;
        }
    }
    if (stateP == nullptr) {
        if (segP->lastBackend >= segP->maxBackends) {
            MyBackendId = InvalidBackendId;
            return 0;
        }
        stateP = &segP->procState[segP->lastBackend++];
    }

    MyBackendId = BackendId(stateP - &segP->procState[0]) + 1;
    segP->freeBackends--;
    /* Messages sent before this backend started are not its concern. */
    stateP->nextMsgNum = segP->maxMsgNum;
    stateP->resetState = false;

    on_shmem_exit(CleanupInvalidationState, PointerGetDatum(segP));
    return MyBackendId;
}

bool SIInsertDataEntry(SISeg *segP, const SharedInvalidMessage *data)
{
    int numMsgs = segP->maxMsgNum - segP->minMsgNum;
    if (numMsgs >= MAXNUMMESSAGES) {
        SIDelExpiredDataEntries(segP);
        numMsgs = segP->maxMsgNum - segP->minMsgNum;
        if (numMsgs >= MAXNUMMESSAGES) {
            SISetProcStateInvalid(segP);
            return false;
        }
    }

    /* Equality, so each pass through the mark asks once. */
    if (numMsgs == SIG_THRESHOLD && IsUnderZequhub) {
        elog(DEBUG4, "SI table is 70%% full, signaling zequhub");
        SendZequhubSignal(ZHSIGNAL_WAKEN_CHILDREN);
    }

    segP->buffer[segP->maxMsgNum % MAXNUMMESSAGES] = *data;
    segP->maxMsgNum++;
    return true;
}

int SIGetDataEntry(SISeg *segP, int backendId, SharedInvalidMessage *data)
{
    ProcState *stateP = &segP->procState[backendId - 1];

    /* What was sent since the reset is covered by the reset. */
    if (stateP->resetState) {
        stateP->resetState = false;
        stateP->nextMsgNum = segP->maxMsgNum;
        return -1;
    }
    if (stateP->nextMsgNum >= segP->maxMsgNum)
        return 0;

    *data = segP->buffer[stateP->nextMsgNum % MAXNUMMESSAGES];
    stateP->nextMsgNum++;
    return 1;
}

void SIDelExpiredDataEntries(SISeg *segP)
{
    if (segP->minMsgNum == segP->maxMsgNum)
        return;

    int min = segP->maxMsgNum;
    for (int i = 0; i < segP->lastBackend; i++) {
        int h = segP->procState[i].nextMsgNum;
        if (h >= 0 && h < min)
            min = h;
    }
    segP->minMsgNum = min;

    /* Keep the numbers small: lower every one in use together. */
    if (min >= MSGNUMWRAPAROUND) {
        segP->minMsgNum -= MSGNUMWRAPAROUND;
        segP->maxMsgNum -= MSGNUMWRAPAROUND;
        for (int i = 0; i < segP->lastBackend; i++)
            if (segP->procState[i].nextMsgNum >= 0)
                segP->procState[i].nextMsgNum -= MSGNUMWRAPAROUND;
    }
}
