/*
 * Least version of the prepared transaction table until it exists: no
 * shared memory of its own, PREPARE TRANSACTION is refused before anything
 * is written, and so no state file ever exists to write out, recover or
 * replay.
 */
#include "server/transam/twophase.h"

#include "server/foundation/elog.h"
#include "server/transam/varsup.h"

int max_prepared_xacts = 5;

Size TwoPhaseShmemSize(void)
{
    return 0;
}

void TwoPhaseShmemInit(void) {}

GlobalTransaction MarkAsPreparing(TransactionId, const char *, TimestampTz, Oid, Oid)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("prepared transactions are not available yet")));
    return nullptr;
}

void StartPrepare(GlobalTransaction) {}

void EndPrepare(GlobalTransaction) {}

void RegisterTwoPhaseRecord(uint8, uint16, const void *, uint32) {}

void CheckPointTwoPhase(XLogRecPtr) {}

TransactionId PrescanPreparedTransactions(void)
{
    return ShmemVariableCache->nextXid;
}

void RecoverPreparedTransactions(void) {}

void RecreateTwoPhaseFile(TransactionId, void *, int)
{
    elog(PANIC, "prepared transactions are not available yet");
}

void RemoveTwoPhaseFile(TransactionId, bool) {}
