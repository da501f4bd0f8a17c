/*
 * MVCC snapshots: which transactions a scan may see as finished, and the
 * transaction's snapshots.
 *
 * Every id below xmin is finished; xmax and every later id count as
 * running; in between, the ids listed in xip were running when the snapshot
 * was taken (top-level ids only: subtransaction ids are mapped to their
 * top-level id before the list is searched).
 *
 * A Snapshot value is the address of a SnapshotData (an MVCC snapshot), or
 * one of the special values below, each selecting its own visibility rules
 * (visibility.h); SnapshotDirty is the address of the one record those
 * rules fill in.
 */
#ifndef ZQ_TRANSAM_SNAPSHOT_H
#define ZQ_TRANSAM_SNAPSHOT_H

#include "server/foundation/c.h"

typedef struct SnapshotData {
    TransactionId xmin; /* every id below is finished */
    TransactionId xmax; /* this id and every later one count as running */
    uint32 xcnt;        /* number of ids in xip */
    TransactionId *xip; /* running top-level ids */
    CommandId curcid;   /* commands of the own transaction below it are seen */
} SnapshotData;

typedef SnapshotData *Snapshot;

#define InvalidSnapshot ((Snapshot)0x0)
#define SnapshotNow ((Snapshot)0x1)
#define SnapshotItself ((Snapshot)0x2)
#define SnapshotAny ((Snapshot)0x3)
#define SnapshotToast ((Snapshot)0x4)

/* Filled by the dirty rules: the running inserter or deleter they met. */
extern SnapshotData SnapshotDirtyData;
#define SnapshotDirty (&SnapshotDirtyData)

#define IsMVCCSnapshot(snapshot) ((snapshot) > SnapshotToast && (snapshot) != SnapshotDirty)

/* Set by every snapshot: its xmin, and the oldest xmin of any backend (an
 * estimate for pruning).  TransactionXmin is the serializable snapshot's. */
extern TransactionId RecentXmin;
extern TransactionId RecentGlobalXmin;
extern TransactionId TransactionXmin;

/* The transaction's first snapshot (kept for the whole transaction at the
 * repeatable-read and serializable levels), the latest one taken, and the
 * one the running query uses (set by the callers). */
extern Snapshot SerializableSnapshot;
extern Snapshot LatestSnapshot;
extern Snapshot ActiveSnapshot;

/* The snapshot for the next query: the first of the transaction, at levels
 * above read committed the same one again, else a fresh one. */
Snapshot GetTransactionSnapshot(void);
/* A fresh snapshot; ERROR when the transaction has taken none yet. */
Snapshot GetLatestSnapshot(void);
/* A copy (record and running ids in one allocation) in the current memory
 * context, and freeing such a copy. */
Snapshot CopySnapshot(Snapshot snapshot);
void FreeSnapshot(Snapshot snapshot);
/* At transaction end: the transaction has no snapshots any more. */
void FreeXactSnapshot(void);

#endif
