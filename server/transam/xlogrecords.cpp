/*
 * Records of resource manager 0, the WAL layer's own: checkpoints and OID
 * reservations.
 *
 * A shutdown checkpoint was written on a quiet system, so replay takes its
 * counters exactly (they may go down); an online checkpoint's counters were
 * read while others ran, so replay only moves counters forward.  A timeline
 * changes only in a shutdown checkpoint, and only to a later timeline of
 * those the recovery expects.  None of these records belongs to a
 * transaction.
 */
#include <cstring>

#include "server/foundation/elog.h"
#include "server/foundation/stringinfo.h"
#include "server/transam/multixact.h"
#include "server/transam/rmgr.h"
#include "server/transam/transam.h"
#include "server/transam/varsup.h"
#include "server/transam/xlog_internal.h"

namespace {

void redo_next_oid(Oid nextOid)
{
    if (ShmemVariableCache->nextOid < nextOid) {
        ShmemVariableCache->nextOid = nextOid;
        ShmemVariableCache->oidCount = 0;
    }
}

void redo_shutdown_checkpoint(const CheckPoint &checkPoint)
{
    ShmemVariableCache->nextXid = checkPoint.nextXid;
    ShmemVariableCache->nextOid = checkPoint.nextOid;
    ShmemVariableCache->oidCount = 0;
    MultiXactSetNextMXact(checkPoint.nextMulti, checkPoint.nextMultiOffset);

    if (checkPoint.tli != ThisTimeLineID) {
        if (checkPoint.tli < ThisTimeLineID || !list_member_int(expectedTLIs, int(checkPoint.tli)))
            ereport(PANIC, (errmsg("unexpected timeline ID %u (after %u) in checkpoint record",
                                   checkPoint.tli, ThisTimeLineID)));
        ThisTimeLineID = checkPoint.tli;
    }
}

void redo_online_checkpoint(const CheckPoint &checkPoint)
{
    if (TransactionIdPrecedes(ShmemVariableCache->nextXid, checkPoint.nextXid))
        ShmemVariableCache->nextXid = checkPoint.nextXid;
    redo_next_oid(checkPoint.nextOid);
    MultiXactAdvanceNextMXact(checkPoint.nextMulti, checkPoint.nextMultiOffset);

    if (checkPoint.tli != ThisTimeLineID)
        ereport(PANIC, (errmsg("unexpected timeline ID %u (should be %u) in checkpoint record",
                               checkPoint.tli, ThisTimeLineID)));
}

} // namespace

void XLogPutNextOid(Oid nextOid)
{
    XLogDataPiece rdata = {reinterpret_cast<char *>(&nextOid), sizeof(Oid), InvalidBuffer, false,
                           nullptr};
    (void)XLogInsert(RM_XLOG_ID, XLOG_NEXTOID, &rdata);
    /* Not flushed: whatever uses one of the reserved ids reaches disk through
     * a later record, and the log is written in order. */
}

void xlog_redo(XLogRecPtr, XLogRecordHeader *record)
{
    uint8 info = record->info & ~XLR_INFO_MASK;
    const char *data = XLogRecGetData(record);

    if (info == XLOG_NEXTOID) {
        Oid nextOid;
        memcpy(&nextOid, data, sizeof(Oid));
        redo_next_oid(nextOid);
    } else if (info == XLOG_CHECKPOINT_SHUTDOWN || info == XLOG_CHECKPOINT_ONLINE) {
        CheckPoint checkPoint;
        memcpy(&checkPoint, data, SizeOfCheckPoint);
        if (info == XLOG_CHECKPOINT_SHUTDOWN)
            redo_shutdown_checkpoint(checkPoint);
        else
            redo_online_checkpoint(checkPoint);
    }
}

void xlog_desc(StringInfoData *buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & ~XLR_INFO_MASK;

    if (info == XLOG_CHECKPOINT_SHUTDOWN || info == XLOG_CHECKPOINT_ONLINE) {
        CheckPoint checkpoint;
        memcpy(&checkpoint, rec, SizeOfCheckPoint);
        appendStringInfo(buf,
                         "checkpoint: redo %X/%X; undo %X/%X; tli %u; xid %u; oid %u; multi %u; "
                         "offset %u; %s",
                         checkpoint.redo.xlogid, checkpoint.redo.xrecoff, checkpoint.undo.xlogid,
                         checkpoint.undo.xrecoff, checkpoint.tli, checkpoint.nextXid,
                         checkpoint.nextOid, checkpoint.nextMulti, checkpoint.nextMultiOffset,
                         (info == XLOG_CHECKPOINT_SHUTDOWN) ? "shutdown" : "online");
    } else if (info == XLOG_NEXTOID) {
        Oid nextOid;
        memcpy(&nextOid, rec, sizeof(Oid));
        appendStringInfo(buf, "nextOid: %u", nextOid);
    } else
        appendStringInfoString(buf, "UNKNOWN");
}
