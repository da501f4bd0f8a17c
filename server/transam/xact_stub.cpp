/*
 * Least version of the transaction state machine until it exists: the
 * process runs outside any transaction, and its top-level xid is the one it
 * published in its process record (0 without one), so storage tests can
 * stand a transaction up by publishing an xid; it has no subtransactions, so
 * only that xid is the process's own.  The transaction start time
 * is the time the process first asked for it, so every answer within the
 * process agrees.  The nesting level is the one tests set, and the settings
 * have their built-in defaults.
 */
#include "server/foundation/elog.h"
#include "server/storage/proc.h"
#include "server/transam/transam.h"
#include "server/transam/varsup.h"
#include "server/transam/xact.h"

int XactIsoLevel = XACT_READ_COMMITTED;

TransactionId GetTopTransactionId(void)
{
    return MyProc != nullptr ? __atomic_load_n(&MyProc->xid, __ATOMIC_RELAXED)
                             : InvalidTransactionId;
}

bool TransactionIdIsCurrentTransactionId(TransactionId xid)
{
    if (xid == BootstrapTransactionId)
        return false;
    TransactionId top = GetTopTransactionId();
    return TransactionIdIsValid(top) && xid == top;
}

/* A process without an xid gets one (published in its record), as the
 * first change of a transaction does. */
TransactionId GetCurrentTransactionId(void)
{
    TransactionId xid = GetTopTransactionId();
    return TransactionIdIsValid(xid) ? xid : GetNewTransactionId(false);
}

TransactionId GetCurrentTransactionIdIfAny(void)
{
    return GetTopTransactionId();
}

bool IsTransactionState(void)
{
    return false;
}

bool IsTransactionOrTransactionBlock(void)
{
    return false;
}

CommandId GetCurrentCommandId(void)
{
    return FirstCommandId;
}

SubTransactionId GetCurrentSubTransactionId(void)
{
    return TopSubTransactionId;
}

void StartTransactionCommand(void) {}

void CommitTransactionCommand(void) {}

static bool xact_start_known = false;
static TimestampTz xact_start_timestamp;

TimestampTz GetCurrentTransactionStartTimestamp(void)
{
    if (!xact_start_known) {
        xact_start_timestamp = GetCurrentTimestamp();
        xact_start_known = true;
    }
    return xact_start_timestamp;
}

void xact_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "transaction redo is not available yet");
}

void xact_desc(StringInfoData *, uint8, char *) {}

int DefaultXactIsoLevel = XACT_READ_COMMITTED;
bool DefaultXactReadOnly = false;
bool XactReadOnly = false;
int CommitDelay = 0;
int CommitSiblings = 5;

int xact_stub_nest_level = 0;

int GetCurrentTransactionNestLevel(void)
{
    return xact_stub_nest_level;
}

bool IsSubTransaction(void)
{
    return xact_stub_nest_level >= 2;
}
