/*
 * MVCC snapshots: which transactions a scan may see as finished.
 *
 * Every id below xmin is finished; xmax and every later id count as
 * running; in between, the ids listed in xip were running when the snapshot
 * was taken (top-level ids only: subtransaction ids are mapped to their
 * top-level id before the list is searched).
 */
#ifndef ZQ_TRANSAM_SNAPSHOT_H
#define ZQ_TRANSAM_SNAPSHOT_H

#include "server/foundation/c.h"

typedef struct SnapshotData {
    TransactionId xmin; /* every id below is finished */
    TransactionId xmax; /* this id and every later one count as running */
    uint32 xcnt;        /* number of ids in xip */
    TransactionId *xip; /* running top-level ids (malloc'd, process lifetime) */
    CommandId curcid;   /* commands of the own transaction below it are seen */
} SnapshotData;

typedef SnapshotData *Snapshot;

/* Set by every snapshot: its xmin, and the oldest xmin of any backend (an
 * estimate for pruning).  TransactionXmin is the serializable snapshot's. */
extern TransactionId RecentXmin;
extern TransactionId RecentGlobalXmin;
extern TransactionId TransactionXmin;

#endif
