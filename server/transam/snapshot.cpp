/*
 * The transaction's snapshots (see snapshot.h).
 *
 * The two static records keep their running-id arrays (allocated once by
 * GetSnapshotData) for the life of the process; SerializableSnapshot and
 * LatestSnapshot point at them while valid within the transaction.
 */
#include "server/transam/snapshot.h"

#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"
#include "server/storage/procarray.h"
#include "server/transam/xact.h"

SnapshotData SnapshotDirtyData;
Snapshot SerializableSnapshot = nullptr;
Snapshot LatestSnapshot = nullptr;
Snapshot ActiveSnapshot = nullptr;

namespace
{

SnapshotData SerializableSnapshotData;
SnapshotData LatestSnapshotData;

Snapshot take_latest_snapshot(void)
{
    LatestSnapshot = GetSnapshotData(&LatestSnapshotData, false);
    return LatestSnapshot;
}

} // namespace

Snapshot GetTransactionSnapshot(void)
{
    if (SerializableSnapshot == nullptr) {
        /* The first of the transaction publishes its xmin. */
        SerializableSnapshot = GetSnapshotData(&SerializableSnapshotData, true);
        return SerializableSnapshot;
    }
    if (XactIsoLevel >= XACT_REPEATABLE_READ)
        return SerializableSnapshot;
    return take_latest_snapshot();
}

Snapshot GetLatestSnapshot(void)
{
    if (SerializableSnapshot == nullptr)
        elog(ERROR, "no snapshot has been set");
    return take_latest_snapshot();
}

Snapshot CopySnapshot(Snapshot snapshot)
{
    Assert(IsMVCCSnapshot(snapshot));
    /* xcnt is bounded by the process array's size. */
    Size size = sizeof(SnapshotData) + Size(snapshot->xcnt) * sizeof(TransactionId);

    Snapshot newsnap = static_cast<Snapshot>(palloc(size));
    memcpy(newsnap, snapshot, sizeof(SnapshotData));
    if (snapshot->xcnt > 0) {
        newsnap->xip = reinterpret_cast<TransactionId *>(newsnap + 1);
        memcpy(newsnap->xip, snapshot->xip, snapshot->xcnt * sizeof(TransactionId));
    } else {
        newsnap->xip = nullptr;
    }
    return newsnap;
}

void FreeSnapshot(Snapshot snapshot)
{
    Assert(IsMVCCSnapshot(snapshot));
    pfree(snapshot);
}

void FreeXactSnapshot(void)
{
    SerializableSnapshot = nullptr;
    LatestSnapshot = nullptr;
    ActiveSnapshot = nullptr;
}
