/*
 * Subtransaction parents: for every transaction id that belongs to a
 * subtransaction, the id of its immediate parent (0 for a top-level id).
 *
 * A simple LRU log ("SUBTRANS Ctl", directory zq_subtrans) of 4-byte
 * entries, 2048 per page.  It is needed only while the transactions it
 * describes may still run, so it is neither WAL-logged nor synced, and it
 * is reset at start-up; ids older than TransactionXmin count as top level.
 */
#ifndef ZQ_TRANSAM_SUBTRANS_H
#define ZQ_TRANSAM_SUBTRANS_H

#include "server/foundation/c.h"

void SubTransSetParent(TransactionId xid, TransactionId parent);
/* The parent, or 0 (always 0 for the special ids 0, 1 and 2). */
TransactionId SubTransGetParent(TransactionId xid);
/* The top-level transaction a (sub)transaction id belongs to, as far as
 * still known. */
TransactionId SubTransGetTopmostTransaction(TransactionId xid);

Size SUBTRANSShmemSize(void);
void SUBTRANSShmemInit(void);
void BootStrapSUBTRANS(void);
void StartupSUBTRANS(TransactionId oldestActiveXID);
void ShutdownSUBTRANS(void);
void CheckPointSUBTRANS(void);
/* Makes sure the page of newestXact exists; called under XidCounterLock
 * before the id is handed out. */
void ExtendSUBTRANS(TransactionId newestXact);
void TruncateSUBTRANS(TransactionId oldestXact);

#endif
