/*
 * Shared invalidation: sending, receiving and the catch-up request (see
 * sinval.h).  The queue itself is in sinvaladt.cpp.
 *
 * The catch-up handler only raises catchupInterruptOccurred; the reading is
 * done in normal code.  Clearing the flag before reading the queue means a
 * request that arrives during the reading is processed once more, never
 * lost.
 */
#include "server/storage/sinval.h"

#include <cerrno>

#include "server/catalog/inval.h"
#include "server/commands/async.h"
#include "server/foundation/elog.h"
#include "server/storage/ipc.h"
#include "server/storage/lwlock.h"
#include "server/storage/sinvaladt.h"
#include "server/transam/xact.h"

namespace
{
void ProcessCatchupEvent(void);
} // namespace

volatile sig_atomic_t catchupInterruptEnabled = 0;
volatile sig_atomic_t catchupInterruptOccurred = 0;

void CreateSharedInvalidationState(void)
{
    SIBufferInit();
}

void InitBackendSharedInvalidationState(void)
{
    LWLockAcquire(SInvalLock, LW_EXCLUSIVE);
    int flag = SIBackendInit(shmInvalBuffer);
    LWLockRelease(SInvalLock);
    if (flag == 0)
        ereport(FATAL,
                (errcode(ERRCODE_TOO_MANY_CONNECTIONS), errmsg("sorry, too many clients already")));
}

void SendSharedInvalidMessage(const SharedInvalidMessage *msg)
{
    LWLockAcquire(SInvalLock, LW_EXCLUSIVE);
    bool insertOK = SIInsertDataEntry(shmInvalBuffer, msg);
    LWLockRelease(SInvalLock);
    if (!insertOK)
        elog(DEBUG4, "SI buffer overflow");
}

void ReceiveSharedInvalidMessages(void (*invalFunction)(SharedInvalidMessage *msg),
                                  void (*resetFunction)(void))
{
    Assert(MyBackendId != InvalidBackendId);
    bool gotMessage = false;
    for (;;) {
        /* We are catching up now: a request noted before this is served. */
        catchupInterruptOccurred = 0;

        SharedInvalidMessage data;
        LWLockAcquire(SInvalLock, LW_SHARED);
        int getResult = SIGetDataEntry(shmInvalBuffer, MyBackendId, &data);
        LWLockRelease(SInvalLock);

        if (getResult == 0)
            break;
        gotMessage = true;
        if (getResult < 0) {
            elog(DEBUG4, "cache state reset");
            resetFunction();
        } else {
            invalFunction(&data);
        }
    }

    if (gotMessage) {
        LWLockAcquire(SInvalLock, LW_EXCLUSIVE);
        SIDelExpiredDataEntries(shmInvalBuffer);
        LWLockRelease(SInvalLock);
    }
}

void CatchupInterruptHandler(int)
{
    int save_errno = errno;
    if (!proc_exit_inprogress)
        catchupInterruptOccurred = 1;
    errno = save_errno;
}

void EnableCatchupInterrupt(void)
{
    /* Enable, then look whether a request came while we were disabled; one
     * arriving after the enable is seen by the next call. */
    for (;;) {
        catchupInterruptEnabled = 1;
        if (!catchupInterruptOccurred)
            break;
        catchupInterruptEnabled = 0;
        if (catchupInterruptOccurred)
            ProcessCatchupEvent();
    }
}

bool DisableCatchupInterrupt(void)
{
    bool result = catchupInterruptEnabled != 0;
    catchupInterruptEnabled = 0;
    return result;
}

namespace
{

void ProcessCatchupEvent(void)
{
    /* Served from here on: a request arriving meanwhile comes round again. */
    catchupInterruptOccurred = 0;

    bool notify_enabled = DisableNotifyInterrupt();
    if (IsTransactionOrTransactionBlock()) {
        elog(DEBUG4, "ProcessCatchupEvent inside transaction");
        AcceptInvalidationMessages();
    } else {
        /* Starting a transaction reads the queue. */
        elog(DEBUG4, "ProcessCatchupEvent outside transaction");
        StartTransactionCommand();
        CommitTransactionCommand();
    }
    if (notify_enabled)
        EnableNotifyInterrupt();
}

} // namespace
