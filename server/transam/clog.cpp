/*
 * The commit log (see clog.h).
 *
 * Invariants: a status is written only under CLOGControlLock exclusive, and
 * only after the page of its id has been zeroed by ExtendCLOG (or restored
 * by StartupCLOG); readers take the lock exclusive too, since reading may
 * replace a page in the cache.  The latest page is the page of the newest
 * assigned id.
 */
#include "server/transam/clog.h"

#include "server/foundation/elog.h"
#include "server/process/bgwriter.h"
#include "server/storage/lwlock.h"
#include "server/transam/rmgr.h"
#include "server/transam/slru.h"
#include "server/transam/transam.h"
#include "server/transam/varsup.h"

namespace
{

constexpr int CLOG_XACT_BITMASK = (1 << CLOG_BITS_PER_XACT) - 1;

SlruCtlData ClogCtlData;
SlruCtl ClogCtl = &ClogCtlData;

int TransactionIdToPage(TransactionId xid)
{
    return int(xid / TransactionId(CLOG_XACTS_PER_PAGE));
}

int TransactionIdToPgIndex(TransactionId xid)
{
    return int(xid % TransactionId(CLOG_XACTS_PER_PAGE));
}

int TransactionIdToByte(TransactionId xid)
{
    return TransactionIdToPgIndex(xid) / CLOG_XACTS_PER_BYTE;
}

/* Bit position of xid's status within its byte. */
int TransactionIdToBShift(TransactionId xid)
{
    return int(xid % TransactionId(CLOG_XACTS_PER_BYTE)) * CLOG_BITS_PER_XACT;
}

/* Page order: by the circular order of the first normal id of each page
 * (page 0 starts at 3, so that it follows the last page after wraparound). */
bool CLOGPagePrecedes(int page1, int page2)
{
    TransactionId xid1 = TransactionId(page1) * CLOG_XACTS_PER_PAGE + FirstNormalTransactionId;
    TransactionId xid2 = TransactionId(page2) * CLOG_XACTS_PER_PAGE + FirstNormalTransactionId;
    return TransactionIdPrecedes(xid1, xid2);
}

} // namespace

void TransactionIdSetStatus(TransactionId xid, XidStatus status)
{
    Assert(status >= TRANSACTION_STATUS_IN_PROGRESS && status <= TRANSACTION_STATUS_SUB_COMMITTED);
    int byteno = TransactionIdToByte(xid);
    int bshift = TransactionIdToBShift(xid);

    LWLockAcquire(CLOGControlLock, LW_EXCLUSIVE);
    int slotno = SimpleLruReadPage(ClogCtl, TransactionIdToPage(xid), xid);
    char *byteptr = ClogCtl->shared->page_buffer[slotno] + byteno;
    *byteptr = char((*byteptr & ~(CLOG_XACT_BITMASK << bshift)) | (status << bshift));
    ClogCtl->shared->page_status[slotno] = SLRU_PAGE_DIRTY;
    LWLockRelease(CLOGControlLock);
}

XidStatus TransactionIdGetStatus(TransactionId xid)
{
    int byteno = TransactionIdToByte(xid);
    int bshift = TransactionIdToBShift(xid);

    LWLockAcquire(CLOGControlLock, LW_EXCLUSIVE);
    int slotno = SimpleLruReadPage(ClogCtl, TransactionIdToPage(xid), xid);
    const char *byteptr = ClogCtl->shared->page_buffer[slotno] + byteno;
    XidStatus status = (*byteptr >> bshift) & CLOG_XACT_BITMASK;
    LWLockRelease(CLOGControlLock);
    return status;
}

Size CLOGShmemSize(void)
{
    return SimpleLruShmemSize();
}

void CLOGShmemInit(void)
{
    ClogCtl->PagePrecedes = CLOGPagePrecedes;
    SimpleLruInit(ClogCtl, "CLOG Ctl", CLOGControlLock, "zq_clog");
}

void BootStrapCLOG(void)
{
    SimpleLruZeroAndWritePage(ClogCtl, 0);
}

void StartupCLOG(void)
{
    TransactionId xid = ShmemVariableCache->nextXid;
    int pageno = TransactionIdToPage(xid);

    LWLockAcquire(CLOGControlLock, LW_EXCLUSIVE);
    ClogCtl->shared->latest_page_number = pageno;
    /* Statuses written before a crash for ids recovery did not reach are
     * forgotten: clear from the next id to the end of its page. */
    if (TransactionIdToPgIndex(xid) != 0) {
        int byteno = TransactionIdToByte(xid);
        int bshift = TransactionIdToBShift(xid);
        int slotno = SimpleLruReadPage(ClogCtl, pageno, xid);
        char *byteptr = ClogCtl->shared->page_buffer[slotno] + byteno;
        *byteptr = char(*byteptr & ((1 << bshift) - 1));
        memset(byteptr + 1, 0, BLCKSZ - byteno - 1);
        ClogCtl->shared->page_status[slotno] = SLRU_PAGE_DIRTY;
    }
    LWLockRelease(CLOGControlLock);
}

void ShutdownCLOG(void)
{
    SimpleLruFlush(ClogCtl);
}

void CheckPointCLOG(void)
{
    SimpleLruFlush(ClogCtl);
}

void ExtendCLOG(TransactionId newestXact)
{
    /* Only the first id of a page, or the first normal id (which starts
     * page 0 again after a wraparound), needs a new page. */
    if (TransactionIdToPgIndex(newestXact) != 0 &&
        !TransactionIdEquals(newestXact, FirstNormalTransactionId))
        return;

    LWLockAcquire(CLOGControlLock, LW_EXCLUSIVE);
    int pageno = TransactionIdToPage(newestXact);
    (void)SimpleLruZeroPage(ClogCtl, pageno);
    SimpleLruLogZeroPage(RM_CLOG_ID, CLOG_ZEROPAGE, pageno);
    LWLockRelease(CLOGControlLock);
}

void TruncateCLOG(TransactionId oldestXact)
{
    int cutoffPage = TransactionIdToPage(oldestXact);
    if (!SlruScanDirectory(ClogCtl, cutoffPage, false))
        return;
    /* No WAL record may still refer to a page about to disappear. */
    RequestCheckpoint(true, false);
    SimpleLruTruncate(ClogCtl, cutoffPage);
}

void clog_redo(XLogRecPtr, XLogRecordHeader *record)
{
    uint8 info = record->info & 0xF0;
    if (info != CLOG_ZEROPAGE)
        return;
    int pageno;
    memcpy(&pageno, XLogRecGetData(record), sizeof(int));
    SimpleLruZeroAndWritePage(ClogCtl, pageno);
}

void clog_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & 0xF0;
    if (info == CLOG_ZEROPAGE) {
        int pageno;
        memcpy(&pageno, rec, sizeof(int));
        appendStringInfo(buf, "zeropage: %d", pageno);
    } else {
        appendStringInfoString(buf, "UNKNOWN");
    }
}
