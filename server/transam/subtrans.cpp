/*
 * Subtransaction parents (see subtrans.h).
 *
 * Invariant: a subtransaction's parent is stored (SubTransSetParent, when it
 * gets its id) before any other process can have a reason to ask about it;
 * the page of every id not older than TransactionXmin exists, because
 * ExtendSUBTRANS zeroes each page as its first id is assigned and
 * StartupSUBTRANS recreates every page that may still be asked about.
 */
#include "server/transam/subtrans.h"

#include "server/storage/lwlock.h"
#include "server/transam/slru.h"
#include "server/transam/snapshot.h"
#include "server/transam/transam.h"
#include "server/transam/varsup.h"

namespace
{

constexpr int SUBTRANS_XACTS_PER_PAGE = BLCKSZ / sizeof(TransactionId);

SlruCtlData SubTransCtlData;
SlruCtl SubTransCtl = &SubTransCtlData;

int TransactionIdToPage(TransactionId xid)
{
    return int(xid / TransactionId(SUBTRANS_XACTS_PER_PAGE));
}

int TransactionIdToEntry(TransactionId xid)
{
    return int(xid % TransactionId(SUBTRANS_XACTS_PER_PAGE));
}

bool SubTransPagePrecedes(int page1, int page2)
{
    TransactionId xid1 = TransactionId(page1) * SUBTRANS_XACTS_PER_PAGE + FirstNormalTransactionId;
    TransactionId xid2 = TransactionId(page2) * SUBTRANS_XACTS_PER_PAGE + FirstNormalTransactionId;
    return TransactionIdPrecedes(xid1, xid2);
}

/* The entry of xid in its page, read in (its slot in *slotno); the caller
 * holds SubTransControlLock. */
TransactionId *parent_entry(TransactionId xid, int *slotno)
{
    *slotno = SimpleLruReadPage(SubTransCtl, TransactionIdToPage(xid), xid);
    TransactionId *entries =
        reinterpret_cast<TransactionId *>(SubTransCtl->shared->page_buffer[*slotno]);
    return &entries[TransactionIdToEntry(xid)];
}

} // namespace

void SubTransSetParent(TransactionId xid, TransactionId parent)
{
    Assert(TransactionIdIsValid(parent));
    LWLockAcquire(SubTransControlLock, LW_EXCLUSIVE);
    int slotno;
    *parent_entry(xid, &slotno) = parent;
    SubTransCtl->shared->page_status[slotno] = SLRU_PAGE_DIRTY;
    LWLockRelease(SubTransControlLock);
}

TransactionId SubTransGetParent(TransactionId xid)
{
    if (!TransactionIdIsNormal(xid))
        return InvalidTransactionId;
    LWLockAcquire(SubTransControlLock, LW_EXCLUSIVE);
    int slotno;
    TransactionId parent = *parent_entry(xid, &slotno);
    LWLockRelease(SubTransControlLock);
    return parent;
}

TransactionId SubTransGetTopmostTransaction(TransactionId xid)
{
    TransactionId parentXid = xid;
    TransactionId previousXid = xid;
    /* Ids older than TransactionXmin count as top level: their pages may be
     * gone already. */
    while (TransactionIdIsValid(parentXid)) {
        previousXid = parentXid;
        if (TransactionIdPrecedes(parentXid, TransactionXmin))
            break;
        parentXid = SubTransGetParent(parentXid);
    }
    Assert(TransactionIdIsValid(previousXid));
    return previousXid;
}

Size SUBTRANSShmemSize(void)
{
    return SimpleLruShmemSize();
}

void SUBTRANSShmemInit(void)
{
    SubTransCtl->PagePrecedes = SubTransPagePrecedes;
    SimpleLruInit(SubTransCtl, "SUBTRANS Ctl", SubTransControlLock, "zq_subtrans");
    /* Nothing in the log survives a restart, so nothing needs syncing. */
    SubTransCtl->do_fsync = false;
}

void BootStrapSUBTRANS(void)
{
    SimpleLruZeroAndWritePage(SubTransCtl, 0);
}

void StartupSUBTRANS(TransactionId oldestActiveXID)
{
    int startPage = TransactionIdToPage(oldestActiveXID);
    int endPage = TransactionIdToPage(ShmemVariableCache->nextXid);
    constexpr int lastPage = int(MaxTransactionId / SUBTRANS_XACTS_PER_PAGE);

    /* Every page that may be asked about, in page order across the wrap. */
    LWLockAcquire(SubTransControlLock, LW_EXCLUSIVE);
    for (;;) {
        (void)SimpleLruZeroPage(SubTransCtl, startPage);
        if (startPage == endPage)
            break;
        startPage = startPage == lastPage ? 0 : startPage + 1;
    }
    LWLockRelease(SubTransControlLock);
}

void ShutdownSUBTRANS(void)
{
    SimpleLruFlush(SubTransCtl);
}

void CheckPointSUBTRANS(void)
{
    SimpleLruFlush(SubTransCtl);
}

void ExtendSUBTRANS(TransactionId newestXact)
{
    if (TransactionIdToEntry(newestXact) != 0 &&
        !TransactionIdEquals(newestXact, FirstNormalTransactionId))
        return;
    LWLockAcquire(SubTransControlLock, LW_EXCLUSIVE);
    (void)SimpleLruZeroPage(SubTransCtl, TransactionIdToPage(newestXact));
    LWLockRelease(SubTransControlLock);
}

void TruncateSUBTRANS(TransactionId oldestXact)
{
    SimpleLruTruncate(SubTransCtl, TransactionIdToPage(oldestXact));
}
