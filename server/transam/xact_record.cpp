/*
 * The durable end of a transaction: the commit and abort records of
 * resource manager 1, the WAL flush, the commit-log updates, and the replay
 * and description of those records.
 *
 * Record data (little-endian): endTime (i32 seconds since 1970), relCount,
 * subxactCount, then relCount 12-byte RelFileNodes and subxactCount
 * transaction ids; the prepared kinds put the prepared transaction's id in
 * front.  The files are those the storage manager deletes at commit
 * (dropped relations) or at abort (relations created in the transaction);
 * the ids are the committed children.
 *
 * A transaction that only read writes nothing.  One whose only WAL is not
 * transactional (such as an OID reservation) flushes that far but writes no
 * record and leaves the commit log alone.  Commits are flushed; aborts are
 * flushed only when files are to be deleted, because the deletion must not
 * reach the disk before the record that repeats it at replay.
 *
 * Concurrency: the commit record and the commit-log update happen under
 * CheckPointStartLock held shared, so a checkpoint's redo position never
 * falls between them; the commit is visible to others only when the
 * process's published xid is cleared, after the commit-log update.
 */
#include <ctime>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/stringinfo.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/file/fd.h"
#include "server/storage/lwlock.h"
#include "server/storage/procarray.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/clog.h"
#include "server/transam/rmgr.h"
#include "server/transam/transam.h"
#include "server/transam/twophase.h"
#include "server/transam/varsup.h"
#include "server/transam/xact_internal.h"
#include "server/transam/xlogutils.h"
#include "port/zq_sleep.h"

using namespace zq_xact;

namespace
{

/* What the end of a (sub)transaction must record. */
struct EndRecord {
    int nrels;
    RelFileNode *rels; /* palloc'd, or null */
    int nchildren;
    TransactionId *children; /* palloc'd, or null */
};

EndRecord CollectEndRecord(bool forCommit)
{
    EndRecord r;
    r.nrels = smgrGetPendingDeletes(forCommit, &r.rels);
    r.nchildren = xactGetCommittedChildren(&r.children);
    return r;
}

void FreeEndRecord(EndRecord *r)
{
    if (r->rels != nullptr)
        pfree(r->rels);
    if (r->children != nullptr)
        pfree(r->children);
}

/* Did the transaction so far write a record that belongs to it? */
bool WroteTransactionalRecord(void)
{
    return MyLastRecPtr.xrecoff != 0;
}

/* Inserts a commit or abort record of r, with the prepared transaction's
 * id in front when one is given; returns its end. */
XLogRecPtr InsertEndRecord(uint8 info, const EndRecord *r, TransactionId *prepared = nullptr)
{
    XactCommitData data;
    data.endTime = zq_time_to_int32(time(nullptr));
    data.relCount = r->nrels;
    data.subxactCount = r->nchildren;

    XLogDataPiece pieces[4];
    int n = 0;
    if (prepared != nullptr) {
        pieces[n] = {reinterpret_cast<char *>(prepared), uint32(sizeof(TransactionId)),
                     InvalidBuffer, false, &pieces[n + 1]};
        n++;
    }
    pieces[n] = {reinterpret_cast<char *>(&data), MinSizeOfXactCommit, InvalidBuffer, false,
                 nullptr};
    if (r->nrels > 0) {
        pieces[n].next = &pieces[n + 1];
        n++;
        pieces[n] = {reinterpret_cast<char *>(r->rels),
                     uint32(r->nrels) * uint32(sizeof(RelFileNode)), InvalidBuffer, false, nullptr};
    }
    if (r->nchildren > 0) {
        pieces[n].next = &pieces[n + 1];
        n++;
        pieces[n] = {reinterpret_cast<char *>(r->children),
                     uint32(r->nchildren) * uint32(sizeof(TransactionId)), InvalidBuffer, false,
                     nullptr};
    }
    return XLogInsert(RM_XACT_ID, info, pieces);
}

/* An abort leaves a trace only when the transaction (so far) wrote a record
 * of its own, changed temporary relations or has files to remove. */
bool AbortNeedsRecording(const EndRecord *r)
{
    return WroteTransactionalRecord() || MyXactMadeTempRelUpdate || r->nrels > 0;
}

/* The abort record of xid (unless only temporary relations changed) and
 * the aborted status of xid and its children in the commit log. */
void RecordAbort(TransactionId xid, const EndRecord *r)
{
    START_CRIT_SECTION();
    if (WroteTransactionalRecord() || r->nrels > 0) {
        XLogRecPtr end = InsertEndRecord(XLOG_XACT_ABORT, r);
        /* The files go right after this: the record must be on disk. */
        if (r->nrels > 0)
            XLogFlush(end);
    }
    TransactionIdAbort(xid);
    TransactionIdAbortTree(r->nchildren, r->children);
    END_CRIT_SECTION();
}

/* Lets other committers join this flush when enough of them are active. */
void CommitDelayIfBusy(void)
{
    if (CommitDelay > 0 && enableFsync && CountActiveBackends() >= CommitSiblings)
        zq_usleep(CommitDelay);
}

void ClearXactWalBookkeeping(void)
{
    MyXactFlushNeeded = XLogRecPtr{0, 0};
    MyLastRecPtr.xrecoff = 0;
    MyXactMadeXLogEntry = false;
    MyXactMadeTempRelUpdate = false;
}

/* The shared next xid moves past the latest of xid and its children. */
void AdvanceNextXidPast(TransactionId xid, const TransactionId *sub, int nsub)
{
    TransactionId max = xid;
    for (int i = 0; i < nsub; i++) {
        if (TransactionIdPrecedes(max, sub[i]))
            max = sub[i];
    }
    if (TransactionIdFollowsOrEquals(max, ShmemVariableCache->nextXid)) {
        TransactionId next = max + 1;
        if (next < FirstNormalTransactionId)
            next = FirstNormalTransactionId;
        ShmemVariableCache->nextXid = next;
    }
}

/* Replays a commit (or abort) of xid with the record data. */
void ReplayEnd(TransactionId xid, const char *data, bool commit)
{
    XactCommitData fixed;
    memcpy(&fixed, data, MinSizeOfXactCommit);
    const char *relsp = data + MinSizeOfXactCommit;
    const char *subp = relsp + size_t(fixed.relCount) * sizeof(RelFileNode);

    TransactionId *sub = palloc_array<TransactionId>(Size(Max(fixed.subxactCount, 1)));
    memcpy(sub, subp, size_t(fixed.subxactCount) * sizeof(TransactionId));

    if (commit) {
        TransactionIdCommit(xid);
        TransactionIdCommitTree(fixed.subxactCount, sub);
    } else {
        TransactionIdAbort(xid);
        TransactionIdAbortTree(fixed.subxactCount, sub);
    }
    AdvanceNextXidPast(xid, sub, fixed.subxactCount);
    pfree(sub);

    for (int i = 0; i < fixed.relCount; i++) {
        RelFileNode node;
        memcpy(&node, relsp + size_t(i) * sizeof(RelFileNode), sizeof(RelFileNode));
        XLogCloseRelation(node);
        smgrdounlink(smgropen(node), false, true);
    }
}

void DescribeEnd(StringInfo buf, const char *data)
{
    XactCommitData fixed;
    memcpy(&fixed, data, MinSizeOfXactCommit);

    time_t t = zq_int32_to_time(fixed.endTime);
    struct tm tmbuf;
    struct tm *tm = localtime_r(&t, &tmbuf);
    appendStringInfo(buf, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(tm->tm_year + 1900),
                     unsigned(tm->tm_mon + 1), unsigned(tm->tm_mday), unsigned(tm->tm_hour),
                     unsigned(tm->tm_min), unsigned(tm->tm_sec));

    const char *p = data + MinSizeOfXactCommit;
    if (fixed.relCount > 0) {
        appendStringInfoString(buf, "; rels:");
        for (int i = 0; i < fixed.relCount; i++, p += sizeof(RelFileNode)) {
            RelFileNode node;
            memcpy(&node, p, sizeof(node));
            appendStringInfo(buf, " %u/%u/%u", node.spcNode, node.dbNode, node.relNode);
        }
    }
    if (fixed.subxactCount > 0) {
        appendStringInfoString(buf, "; subxacts:");
        for (int i = 0; i < fixed.subxactCount; i++, p += sizeof(TransactionId)) {
            TransactionId xid;
            memcpy(&xid, p, sizeof(xid));
            appendStringInfo(buf, " %u", xid);
        }
    }
}

} // namespace

void RecordTransactionCommit(void)
{
    EndRecord r = CollectEndRecord(true);

    if (MyXactMadeXLogEntry || MyXactMadeTempRelUpdate || r.nrels > 0) {
        TransactionId xid = GetCurrentTransactionId();
        BufmgrCommit();

        START_CRIT_SECTION();
        bool transactional = WroteTransactionalRecord();
        /* No checkpoint fixes its redo position between the record and the
         * commit-log update. */
        if (transactional)
            LWLockAcquire(CheckPointStartLock, LW_SHARED);

        XLogRecPtr flushTo;
        if (transactional || r.nrels > 0)
            flushTo = InsertEndRecord(XLOG_XACT_COMMIT, &r);
        else
            flushTo = ProcLastRecEnd; /* only non-transactional WAL */

        if (MyXactMadeXLogEntry) {
            CommitDelayIfBusy();
            XLogFlush(flushTo);
        }

        if (transactional || MyXactMadeTempRelUpdate) {
            TransactionIdCommit(xid);
            TransactionIdCommitTree(r.nchildren, r.children);
        }

        if (transactional)
            LWLockRelease(CheckPointStartLock);
        END_CRIT_SECTION();
    }
    /* What the transaction handed out must survive a crash once it is
     * told committed, even when the record covering it is another's. */
    if (MyXactFlushNeeded.xrecoff != 0)
        XLogFlush(MyXactFlushNeeded);

    ClearXactWalBookkeeping();
    FreeEndRecord(&r);
}

void RecordTransactionAbort(void)
{
    EndRecord r = CollectEndRecord(false);

    if (AbortNeedsRecording(&r)) {
        TransactionId xid = GetCurrentTransactionId();
        if (TransactionIdDidCommit(xid))
            elog(PANIC, "cannot abort transaction %u, it was already committed", xid);
        RecordAbort(xid, &r);
    }

    ClearXactWalBookkeeping();
    FreeEndRecord(&r);
}

void RecordSubTransactionCommit(void)
{
    /* The ids reach the WAL in the top level's commit record. */
    if (WroteTransactionalRecord() || MyXactMadeTempRelUpdate) {
        START_CRIT_SECTION();
        TransactionIdSubCommit(GetCurrentTransactionId());
        END_CRIT_SECTION();
    }
}

void RecordSubTransactionAbort(void)
{
    TransactionId xid = GetCurrentTransactionId();
    EndRecord r = CollectEndRecord(false);

    if (AbortNeedsRecording(&r))
        RecordAbort(xid, &r);

    /* Others stop seeing them as running. */
    XidCacheRemoveRunningXids(xid, r.nchildren, r.children);
    FreeEndRecord(&r);
}

void RecordTransactionCommitPrepared(TransactionId xid, int nchildren, TransactionId *children,
                                     int nrels, RelFileNode *rels)
{
    EndRecord r = {nrels, rels, nchildren, children};
    START_CRIT_SECTION();
    /* No checkpoint fixes its redo position between the record and the
     * commit-log update. */
    LWLockAcquire(CheckPointStartLock, LW_SHARED);
    /* Not the finishing transaction's own WAL. */
    XLogRecPtr end =
        InsertEndRecord(XLOG_XACT_COMMIT_PREPARED | XLOG_NOT_TRANSACTIONAL, &r, &xid);
    XLogFlush(end);
    TransactionIdCommit(xid);
    TransactionIdCommitTree(nchildren, children);
    LWLockRelease(CheckPointStartLock);
    END_CRIT_SECTION();
}

void RecordTransactionAbortPrepared(TransactionId xid, int nchildren, TransactionId *children,
                                    int nrels, RelFileNode *rels)
{
    if (TransactionIdDidCommit(xid))
        elog(PANIC, "cannot abort transaction %u, it was already committed", xid);
    EndRecord r = {nrels, rels, nchildren, children};
    START_CRIT_SECTION();
    XLogRecPtr end = InsertEndRecord(XLOG_XACT_ABORT_PREPARED | XLOG_NOT_TRANSACTIONAL, &r, &xid);
    /* Always flushed: the prepared state must not come back after a crash. */
    XLogFlush(end);
    TransactionIdAbort(xid);
    TransactionIdAbortTree(nchildren, children);
    END_CRIT_SECTION();
}

int xactGetCommittedChildren(TransactionId **ptr)
{
    TransactionState s = CurrentTransactionState;
    int nchildren = list_length(s->children);
    if (nchildren == 0) {
        *ptr = nullptr;
        return 0;
    }
    TransactionId *children = palloc_array<TransactionId>(Size(nchildren));
    *ptr = children;
    ListCell *cell;
    foreach (cell, s->children)
        *children++ = lfirst_oid(cell);
    return nchildren;
}

void xact_redo(XLogRecPtr, XLogRecordHeader *record)
{
    uint8 info = record->info & ~XLR_INFO_MASK;
    char *data = XLogRecGetData(record);
    TransactionId prepared;

    switch (info) {
    case XLOG_XACT_COMMIT:
        ReplayEnd(record->xid, data, true);
        break;
    case XLOG_XACT_ABORT:
        ReplayEnd(record->xid, data, false);
        break;
    case XLOG_XACT_PREPARE:
        RecreateTwoPhaseFile(record->xid, data, record->dataLength);
        break;
    case XLOG_XACT_COMMIT_PREPARED:
    case XLOG_XACT_ABORT_PREPARED:
        memcpy(&prepared, data, sizeof(prepared));
        ReplayEnd(prepared, data + sizeof(prepared), info == XLOG_XACT_COMMIT_PREPARED);
        RemoveTwoPhaseFile(prepared, false);
        break;
    default:
        elog(PANIC, "xact_redo: unknown op code %u", unsigned(info));
    }
}

void xact_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & ~XLR_INFO_MASK;
    TransactionId prepared;

    switch (info) {
    case XLOG_XACT_COMMIT:
        appendStringInfoString(buf, "commit: ");
        DescribeEnd(buf, rec);
        break;
    case XLOG_XACT_PREPARE:
        appendStringInfoString(buf, "prepare");
        break;
    case XLOG_XACT_ABORT:
        appendStringInfoString(buf, "abort: ");
        DescribeEnd(buf, rec);
        break;
    case XLOG_XACT_COMMIT_PREPARED:
    case XLOG_XACT_ABORT_PREPARED:
        memcpy(&prepared, rec, sizeof(prepared));
        appendStringInfo(
            buf, info == XLOG_XACT_COMMIT_PREPARED ? "commit %u: " : "abort %u: ", prepared);
        DescribeEnd(buf, rec + sizeof(prepared));
        break;
    default:
        appendStringInfoString(buf, "UNKNOWN");
    }
}
