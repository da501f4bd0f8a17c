/*
 * The commit log: for every transaction id, whether it is in progress,
 * committed, aborted or subcommitted.
 *
 * A simple LRU log ("CLOG Ctl", directory zq_clog) of 2-bit statuses, four
 * per byte with the lowest-numbered id in the low bits, 32768 per page.  A
 * new page is zeroed (and the zeroing WAL-logged) when the first id of it
 * is assigned; pages reach disk when evicted or at a checkpoint.
 */
#ifndef ZQ_TRANSAM_CLOG_H
#define ZQ_TRANSAM_CLOG_H

#include "server/foundation/c.h"
#include "server/foundation/stringinfo.h"
#include "server/transam/xlog.h"

/* 0 in progress (or never recorded), 1 committed, 2 aborted, 3 a
 * subtransaction committed while its parent runs on. */
typedef int XidStatus;
#define TRANSACTION_STATUS_IN_PROGRESS 0x00
#define TRANSACTION_STATUS_COMMITTED 0x01
#define TRANSACTION_STATUS_ABORTED 0x02
#define TRANSACTION_STATUS_SUB_COMMITTED 0x03

#define CLOG_BITS_PER_XACT 2
#define CLOG_XACTS_PER_BYTE 4
#define CLOG_XACTS_PER_PAGE (BLCKSZ * CLOG_XACTS_PER_BYTE)

/* The one record kind of the log's resource manager. */
#define CLOG_ZEROPAGE 0x00

void TransactionIdSetStatus(TransactionId xid, XidStatus status);
XidStatus TransactionIdGetStatus(TransactionId xid);

Size CLOGShmemSize(void);
void CLOGShmemInit(void);
void BootStrapCLOG(void);
void StartupCLOG(void);
void ShutdownCLOG(void);
void CheckPointCLOG(void);
/* Makes sure the page of newestXact exists; called under XidCounterLock
 * before the id is handed out. */
void ExtendCLOG(TransactionId newestXact);
void TruncateCLOG(TransactionId oldestXact);

void clog_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void clog_desc(StringInfo buf, uint8 xl_info, char *rec);

void clog_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void clog_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);

#endif
