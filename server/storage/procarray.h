/*
 * The process array: the records of all running backends and prepared
 * transactions, read to answer whether a transaction is running, to find the
 * oldest transaction anyone may still see, and to build snapshots.
 *
 * ProcArrayLock guards membership and the xid and xmin fields as a set:
 * snapshots take it shared; adding, removing, serializable snapshots and
 * the end-of-transaction clearing of a backend's xid take it exclusive.  A
 * backend publishes a new xid (under XidCounterLock, not ProcArrayLock) as
 * one relaxed 32-bit store; readers read each xid once.
 */
#ifndef ZQ_STORAGE_PROCARRAY_H
#define ZQ_STORAGE_PROCARRAY_H

#include "server/storage/proc.h"
#include "server/transam/snapshot.h"

Size ProcArrayShmemSize(void);
void CreateSharedProcArray(void);
void ProcArrayAdd(ZQPROC *proc);
void ProcArrayRemove(ZQPROC *proc);

bool TransactionIdIsInProgress(TransactionId xid);
bool TransactionIdIsActive(TransactionId xid);
TransactionId GetOldestXmin(bool allDbs);
Snapshot GetSnapshotData(Snapshot snapshot, bool serializable);

bool DatabaseHasActiveBackends(Oid databaseId, bool ignoreMyself);
ZQPROC *BackendPidGetProc(int pid);
int BackendXidGetPid(TransactionId xid);
bool IsBackendPid(int pid);
int CountActiveBackends(void);
int CountDBBackends(Oid databaseid);
int CountUserBackends(Oid roleid);

void XidCacheRemoveRunningXids(TransactionId xid, int nxids, const TransactionId *xids);

#endif
