/*
 * Two-phase commit (see twophase.h): the table of prepared transactions,
 * the state files, PREPARE, COMMIT/ROLLBACK PREPARED, checkpoints and
 * start-up.
 *
 * An entry goes free -> reserved (not valid, lockingXid = the preparing
 * transaction) -> valid (in the process array, its process record holds the
 * locks) -> being finished (lockingXid = the finishing transaction) -> free.
 * A reserved or locked entry whose transaction died is taken over: the
 * next MarkAsPreparing recycles a reserved one, the next LockGXact clears a
 * dead lock.
 *
 * The state file is written before the PREPARE record, with the complement
 * of its CRC in place of the CRC; the real CRC goes in after the record is
 * flushed.  A crash in between leaves a file that fails its check, and
 * replay of the record writes it again.  From the record to the valid flag
 * everything runs in a critical section under CheckPointStartLock, so a
 * checkpoint whose redo point follows the record finds the entry valid and
 * syncs its file; files are otherwise synced only by checkpoints.
 *
 * A state file that fails its checks at start-up may be the only record of
 * a transaction a coordinator was told would commit, so it is deleted only
 * where replay proves its PREPARE was never acknowledged (see
 * NeverPrepared); any other is renamed aside (".corrupt") with a WARNING.
 *
 * Invariants: TwoPhaseStateLock guards the table (exclusive to change it,
 * shared to read it); a valid entry's process record is in the process
 * array; an entry in the array of entries in use is not on the free list.
 */
#include "server/transam/twophase.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "port/zq_crc.h"
#include "server/access/common/heaptuple.h"
#include "server/access/common/tupdesc.h"
#include "server/catalog/catalog_oids.h"
#include "server/executor/funcapi.h"
#include "server/executor/tuptable.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/process/zqstat.h"
#include "server/storage/file/fd.h"
#include "server/storage/lwlock.h"
#include "server/storage/proc.h"
#include "server/storage/procarray.h"
#include "server/storage/relfilenode.h"
#include "server/storage/shmem.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/rmgr.h"
#include "server/transam/subtrans.h"
#include "server/transam/transam.h"
#include "server/transam/varsup.h"
#include "server/transam/xact.h"
#include "server/transam/xact_internal.h"
#include "server/transam/xlog.h"
#include "server/types/varlena.h"

int max_prepared_xacts = 5;

typedef struct GlobalTransactionData {
    ZQPROC proc; /* stands for the transaction; links chain the free list */
    TimestampTz preparedAt;
    XLogRecPtr prepareLsn; /* end of the PREPARE record; 0/0 when recovered */
    Oid owner;
    TransactionId lockingXid; /* top-level xid of the backend working on it */
    bool valid;               /* fully prepared */
    char gid[GIDSIZE];
} GlobalTransactionData;

namespace
{

typedef struct TwoPhaseStateData {
    ShmemOffset freeGXacts; /* head of the free list, INVALID_OFFSET = empty */
    int numPrepXacts;
    GlobalTransaction prepXacts[1]; /* really max_prepared_xacts; the entries follow */
} TwoPhaseStateData;

TwoPhaseStateData *TwoPhaseState = nullptr;
/* The first of the max_prepared_xacts entries. */
GlobalTransaction TwoPhaseEntries = nullptr;

Size EntriesOffset(void)
{
    Size size = add_size(offsetof(TwoPhaseStateData, prepXacts),
                         mul_size(sizeof(GlobalTransaction), Size(max_prepared_xacts)));
    return TYPEALIGN(alignof(GlobalTransactionData), size);
}

/* ---- The state being collected by PREPARE ---- */

constexpr uint32 kMinPieceSize = 512;

struct StateData {
    XLogDataPiece *head;
    XLogDataPiece *tail;
    uint32 bytesFree; /* in the tail piece */
    uint32 totalLen;  /* bytes collected */
};
StateData records = {};

/* One-entry cache of TwoPhaseGetDummyProc. */
TransactionId cachedXid = InvalidTransactionId;
GlobalTransaction cachedGXact = nullptr;

/* Appends data padded to 4 bytes (with zeros). */
void save_state_data(const void *data, uint32 len)
{
    /* What the reader could not allocate must never be prepared: the end
     * record and the CRC still follow. */
    if (uint64(records.totalLen) + INTALIGN(uint64(len)) + sizeof(TwoPhaseRecordHeader) +
            sizeof(uint32) >
        uint64(MaxAllocSize))
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("two-phase state file maximum length exceeded")));
    uint32 padlen = uint32(INTALIGN(len));
    if (padlen > records.bytesFree) {
        uint32 size = Max(padlen, kMinPieceSize);
        auto *piece = palloc0_object(XLogDataPiece);
        piece->data = static_cast<char *>(palloc(size));
        piece->len = 0;
        piece->buffer = InvalidBuffer;
        records.tail->next = piece;
        records.tail = piece;
        records.bytesFree = size;
    }
    char *dest = records.tail->data + records.tail->len;
    if (len > 0)
        memcpy(dest, data, len);
    memset(dest + len, 0, padlen - len);
    records.tail->len += padlen;
    records.bytesFree -= padlen;
    records.totalLen += padlen;
}

/* Closes fd after a failed call without losing that call's errno. */
void close_keeping_errno(int fd)
{
    int save_errno = errno;
    close(fd);
    errno = save_errno;
}

char *state_file_path(char *path, TransactionId xid)
{
    snprintf(path, MAXZQPATH, TWOPHASE_DIR "/%08X", xid);
    return path;
}

/* The parts of a state file that passed its checks. */
struct ParsedState {
    TwoPhaseFileHeader hdr;
    TransactionId *children;
    RelFileNode *commitRels;
    RelFileNode *abortRels;
    char *records; /* the first resource record */
};

/* Splits a state file into its parts; false when the counts or records
 * do not fit in the file. */
bool parse_state(char *buf, uint32 len, ParsedState *out)
{
    memcpy(&out->hdr, buf, sizeof(TwoPhaseFileHeader));
    const TwoPhaseFileHeader &hdr = out->hdr;
    if (hdr.subxactCount < 0 || hdr.commitRelCount < 0 || hdr.abortRelCount < 0)
        return false;
    uint64 end = uint64(len) - sizeof(uint32);
    uint64 pos = sizeof(TwoPhaseFileHeader);
    out->children = reinterpret_cast<TransactionId *>(buf + pos);
    pos += INTALIGN(uint64(hdr.subxactCount) * sizeof(TransactionId));
    out->commitRels = reinterpret_cast<RelFileNode *>(buf + Min(pos, end));
    pos += INTALIGN(uint64(hdr.commitRelCount) * sizeof(RelFileNode));
    out->abortRels = reinterpret_cast<RelFileNode *>(buf + Min(pos, end));
    pos += INTALIGN(uint64(hdr.abortRelCount) * sizeof(RelFileNode));
    if (pos > end)
        return false;
    out->records = buf + pos;
    /* The records must reach the end record inside the file. */
    for (;;) {
        if (pos + sizeof(TwoPhaseRecordHeader) > end)
            return false;
        TwoPhaseRecordHeader rec;
        memcpy(&rec, buf + pos, sizeof(rec));
        pos += sizeof(rec);
        if (rec.rmid == TWOPHASE_RMGR_END)
            return true;
        pos += INTALIGN(uint64(rec.len));
        if (pos > end)
            return false;
    }
}

/* Runs each record through its resource's callback, up to the end
 * record. */
void ProcessRecords(char *bufptr, TransactionId xid, const TwoPhaseCallback callbacks[])
{
    for (;;) {
        TwoPhaseRecordHeader rec;
        memcpy(&rec, bufptr, sizeof(rec));
        bufptr += sizeof(rec);
        if (rec.rmid == TWOPHASE_RMGR_END)
            break;
        if (rec.rmid <= TWOPHASE_RMGR_MAX && callbacks[rec.rmid] != nullptr)
            callbacks[rec.rmid](xid, rec.info, bufptr, rec.len);
        bufptr += INTALIGN(rec.len);
    }
}

/* Loads the committed subtransaction ids into the entry's process record
 * (the first ZQPROC_MAX_CACHED_SUBXIDS; more set the overflow flag). */
void GXactLoadSubxactData(GlobalTransaction gxact, int nsubxacts, const TransactionId *children)
{
    XidCache *cache = &gxact->proc.subxids;
    if (nsubxacts > ZQPROC_MAX_CACHED_SUBXIDS) {
        cache->overflowed = true;
        nsubxacts = ZQPROC_MAX_CACHED_SUBXIDS;
    }
    if (nsubxacts > 0)
        memcpy(cache->xids, children, Size(nsubxacts) * sizeof(TransactionId));
    cache->nxids = nsubxacts;
}

/* ---- The table's entries in use; each with TwoPhaseStateLock held ---- */

/* The entry in use of gid (with validOnly, the valid one), or null. */
GlobalTransaction FindGXactByGid(const char *gid, bool validOnly)
{
    Assert(LWLockHeldByMe(TwoPhaseStateLock));
    for (int i = 0; i < TwoPhaseState->numPrepXacts; i++) {
        GlobalTransaction gxact = TwoPhaseState->prepXacts[i];
        if ((gxact->valid || !validOnly) && strcmp(gxact->gid, gid) == 0)
            return gxact;
    }
    return nullptr;
}

/* The entry in use of xid (with validOnly, the valid one), or null. */
GlobalTransaction FindGXactByXid(TransactionId xid, bool validOnly)
{
    Assert(LWLockHeldByMe(TwoPhaseStateLock));
    for (int i = 0; i < TwoPhaseState->numPrepXacts; i++) {
        GlobalTransaction gxact = TwoPhaseState->prepXacts[i];
        if ((gxact->valid || !validOnly) && gxact->proc.xid == xid)
            return gxact;
    }
    return nullptr;
}

/* Whether gxact is one of the entries in use. */
bool GXactInUse(GlobalTransaction gxact)
{
    Assert(LWLockHeldByMe(TwoPhaseStateLock));
    for (int i = 0; i < TwoPhaseState->numPrepXacts; i++) {
        if (TwoPhaseState->prepXacts[i] == gxact)
            return true;
    }
    return false;
}

/* Moves the i-th entry in use, which nobody may see as prepared any
 * more, onto the free list; the last entry in use takes its place. */
void FreeGXactSlot(int i)
{
    Assert(LWLockHeldByMeInMode(TwoPhaseStateLock, LW_EXCLUSIVE));
    Assert(i >= 0 && i < TwoPhaseState->numPrepXacts);
    GlobalTransaction gxact = TwoPhaseState->prepXacts[i];
    Assert(!gxact->valid);
    TwoPhaseState->numPrepXacts--;
    TwoPhaseState->prepXacts[i] = TwoPhaseState->prepXacts[TwoPhaseState->numPrepXacts];
    gxact->proc.links.next = TwoPhaseState->freeGXacts;
    TwoPhaseState->freeGXacts = MAKE_OFFSET(gxact);
}

void MarkAsPrepared(GlobalTransaction gxact)
{
    LWLockAcquire(TwoPhaseStateLock, LW_EXCLUSIVE);
    /* Reserved, by the transaction that prepares it. */
    Assert(!gxact->valid && gxact->lockingXid == gxact->proc.xid);
    gxact->valid = true;
    LWLockRelease(TwoPhaseStateLock);
    /* The xid is now listed twice until the preparer clears its own. */
    ProcArrayAdd(&gxact->proc);
}

/* Takes the valid entry of gid for the current transaction to finish. */
GlobalTransaction LockGXact(const char *gid, Oid user)
{
    LWLockAcquire(TwoPhaseStateLock, LW_EXCLUSIVE);
    GlobalTransaction gxact = FindGXactByGid(gid, true);
    if (gxact == nullptr) {
        LWLockRelease(TwoPhaseStateLock);
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("prepared transaction with identifier \"%s\" does not exist", gid)));
    }
    if (TransactionIdIsValid(gxact->lockingXid)) {
        if (TransactionIdIsActive(gxact->lockingXid)) {
            LWLockRelease(TwoPhaseStateLock);
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("prepared transaction with identifier \"%s\" is busy", gid)));
        }
        gxact->lockingXid = InvalidTransactionId;
    }
    if (user != gxact->owner && !superuser_arg(user)) {
        LWLockRelease(TwoPhaseStateLock);
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to finish prepared transaction"),
                        errhint("Must be superuser or the user that prepared the transaction.")));
    }
    /* Its NOTIFY names and relation cache file belong to its database. */
    if (gxact->proc.databaseId != MyDatabaseId) {
        LWLockRelease(TwoPhaseStateLock);
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("prepared transaction belongs to another database"),
                        errhint("Connect to the database where the transaction was prepared to "
                                "finish it.")));
    }
    gxact->lockingXid = GetTopTransactionId();
    LWLockRelease(TwoPhaseStateLock);
    return gxact;
}

/* Takes the entry out of the array of entries in use onto the free list. */
void RemoveGXact(GlobalTransaction gxact)
{
    LWLockAcquire(TwoPhaseStateLock, LW_EXCLUSIVE);
    for (int i = 0; i < TwoPhaseState->numPrepXacts; i++) {
        if (TwoPhaseState->prepXacts[i] == gxact) {
            FreeGXactSlot(i);
            LWLockRelease(TwoPhaseStateLock);
            return;
        }
    }
    LWLockRelease(TwoPhaseStateLock);
    elog(ERROR, "failed to find %p in GlobalTransaction array", static_cast<void *>(gxact));
}

/* Copies every entry in use (valid or not) into a new array. */
int GetPreparedTransactionList(GlobalTransaction *gxacts)
{
    LWLockAcquire(TwoPhaseStateLock, LW_SHARED);
    int num = TwoPhaseState->numPrepXacts;
    if (num == 0) {
        LWLockRelease(TwoPhaseStateLock);
        *gxacts = nullptr;
        return 0;
    }
    GlobalTransaction array = palloc_array(GlobalTransactionData, Size(num));
    for (int i = 0; i < num; i++)
        memcpy(&array[i], TwoPhaseState->prepXacts[i], sizeof(GlobalTransactionData));
    LWLockRelease(TwoPhaseStateLock);
    *gxacts = array;
    return num;
}

/* A name of a state file: 8 upper-case hexadecimal digits. */
bool IsStateFileName(const char *name)
{
    return strlen(name) == 8 && strspn(name, "0123456789ABCDEF") == 8;
}

/* Calls fn(xid) for every state file of the directory. */
template <typename Fn> void ForEachStateFile(Fn fn)
{
    DIR *cldir = AllocateDir(TWOPHASE_DIR);
    struct dirent *clde;
    while ((clde = ReadDir(cldir, TWOPHASE_DIR)) != nullptr) {
        if (IsStateFileName(clde->d_name))
            fn(TransactionId(strtoul(clde->d_name, nullptr, 16)), clde->d_name);
    }
    FreeDir(cldir);
}

/* Keeps a damaged state file for its administrator under another name. */
void SetAsideCorruptStateFile(TransactionId xid)
{
    char path[MAXZQPATH];
    char aside[MAXZQPATH];
    state_file_path(path, xid);
    snprintf(aside, sizeof(aside), TWOPHASE_DIR "/%08X.corrupt", xid);
    if (rename(path, aside) != 0)
        ereport(WARNING, (errcode_for_file_access(),
                          errmsg("could not rename corrupt twophase state file \"%s\" to "
                                 "\"%s\": %m",
                                 path, aside)));
    else
        ereport(WARNING, (errmsg("twophase state file \"%s\" of transaction %u is corrupt; "
                                 "renamed to \"%s\"",
                                 path, xid, aside)));
}

/* The next xid of the checkpoint replay started from, when replay went
 * through all of the WAL written since its redo point; else invalid
 * (PrescanPreparedTransactions). */
TransactionId replayStartXid = InvalidTransactionId;

/*
 * Whether start-up's replay proves that the transaction of a damaged state
 * file was never prepared (its PREPARE never acknowledged).
 *
 * PREPARE acknowledges only after its WAL record is flushed, and the
 * replay of that record writes the state file again, complete.  So a file
 * still damaged after replay belongs to a transaction whose PREPARE record
 * was not replayed: either it was never flushed (the PREPARE did not
 * finish) or it lies before the redo point replay started from (the
 * PREPARE may have finished; the file was complete then and has been
 * damaged since).  The second is ruled out for a transaction id at or
 * after the starting checkpoint's next xid: that checkpoint read the
 * counter after fixing its redo point, so the id, and any record of its
 * transaction, came after the redo point.  This holds only when replay
 * read all of the WAL written since then, as crash recovery does; with a
 * restored backup, archive recovery (which may stop at a target) or a
 * fall-back to the previous checkpoint (the WAL after the broken one
 * unread) the replay start is invalid and nothing is proven.
 */
bool NeverPrepared(TransactionId xid)
{
    return TransactionIdIsValid(replayStartXid) &&
           TransactionIdFollowsOrEquals(xid, replayStartXid);
}

/* A state file that failed its checks at start-up: removed when its
 * transaction was never prepared, else set aside. */
void DisposeOfDamagedStateFile(TransactionId xid)
{
    if (!NeverPrepared(xid)) {
        SetAsideCorruptStateFile(xid);
        return;
    }
    char path[MAXZQPATH];
    ereport(LOG, (errmsg("removing corrupt twophase state file \"%s\" of transaction %u, which "
                         "was never prepared",
                         state_file_path(path, xid), xid),
                  errdetail("The transaction began after the checkpoint replay started from, "
                            "and no PREPARE record of it was replayed.")));
    RemoveTwoPhaseFile(xid, true);
}

/* The state file of xid at start-up, split into its parts, or null after
 * disposing of a damaged one. */
char *ReadStateFileAtStartup(TransactionId xid, ParsedState *parsed)
{
    char *buf = ReadTwoPhaseFile(xid);
    if (buf != nullptr) {
        uint32 len = reinterpret_cast<TwoPhaseFileHeader *>(buf)->totalLength;
        if (parse_state(buf, len, parsed) && parsed->hdr.xid == xid)
            return buf;
        pfree(buf);
    }
    DisposeOfDamagedStateFile(xid);
    return nullptr;
}

} // namespace

/* ---- Shared memory ---- */

Size TwoPhaseShmemSize(void)
{
    return add_size(EntriesOffset(),
                    mul_size(sizeof(GlobalTransactionData), Size(max_prepared_xacts)));
}

void TwoPhaseShmemInit(void)
{
    bool found;
    TwoPhaseState = static_cast<TwoPhaseStateData *>(
        ShmemInitStruct("Prepared Transaction Table", TwoPhaseShmemSize(), &found));
    if (TwoPhaseState == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
    TwoPhaseEntries = reinterpret_cast<GlobalTransaction>(reinterpret_cast<char *>(TwoPhaseState) +
                                                          EntriesOffset());
    cachedXid = InvalidTransactionId;
    cachedGXact = nullptr;
    if (found)
        return;
    TwoPhaseState->freeGXacts = INVALID_OFFSET;
    TwoPhaseState->numPrepXacts = 0;
    for (int i = 0; i < max_prepared_xacts; i++) {
        GlobalTransaction gxact = &TwoPhaseEntries[i];
        memset(gxact, 0, sizeof(GlobalTransactionData));
        gxact->proc.links.next = TwoPhaseState->freeGXacts;
        TwoPhaseState->freeGXacts = MAKE_OFFSET(gxact);
    }
}

/* ---- PREPARE TRANSACTION ---- */

GlobalTransaction MarkAsPreparing(TransactionId xid, const char *gid, TimestampTz prepared_at,
                                  Oid owner, Oid databaseid)
{
    if (strlen(gid) >= GIDSIZE)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("transaction identifier \"%s\" is too long", gid)));

    LWLockAcquire(TwoPhaseStateLock, LW_EXCLUSIVE);

    /* Entries of PREPAREs that failed are free again. */
    for (int i = 0; i < TwoPhaseState->numPrepXacts; i++) {
        GlobalTransaction gxact = TwoPhaseState->prepXacts[i];
        if (gxact->valid || TransactionIdIsActive(gxact->lockingXid))
            continue;
        FreeGXactSlot(i);
        i--; /* the moved entry is looked at again */
    }

    if (FindGXactByGid(gid, false) != nullptr) {
        LWLockRelease(TwoPhaseStateLock);
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("transaction identifier \"%s\" is already in use", gid)));
    }

    if (TwoPhaseState->freeGXacts == INVALID_OFFSET) {
        LWLockRelease(TwoPhaseStateLock);
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY),
                        errmsg("maximum number of prepared transactions reached"),
                        errhint("Increase max_prepared_transactions (currently %d).",
                                max_prepared_xacts)));
    }

    GlobalTransaction gxact =
        reinterpret_cast<GlobalTransaction>(MAKE_PTR(TwoPhaseState->freeGXacts));
    /* A free entry is none of those in use. */
    Assert(TwoPhaseState->numPrepXacts < max_prepared_xacts && !GXactInUse(gxact));
    TwoPhaseState->freeGXacts = gxact->proc.links.next;

    /* No pid, no xmin, no waits, no subtransactions yet. */
    ZQPROC *proc = &gxact->proc;
    memset(proc, 0, sizeof(ZQPROC));
    SHMQueueElemInit(&proc->links);
    proc->waitStatus = STATUS_OK;
    proc->xid = xid;
    proc->databaseId = databaseid;
    proc->roleId = owner;
    SHMQueueInit(&proc->procLocks);

    gxact->preparedAt = prepared_at;
    gxact->prepareLsn = XLogRecPtr{0, 0};
    gxact->owner = owner;
    gxact->lockingXid = xid;
    gxact->valid = false;
    memset(gxact->gid, 0, GIDSIZE);
    strcpy(gxact->gid, gid);

    TwoPhaseState->prepXacts[TwoPhaseState->numPrepXacts++] = gxact;
    LWLockRelease(TwoPhaseStateLock);
    return gxact;
}

void StartPrepare(GlobalTransaction gxact)
{
    TransactionId xid = gxact->proc.xid;

    /* The first piece holds the header. */
    records.head = palloc0_object(XLogDataPiece);
    records.head->data = static_cast<char *>(palloc(kMinPieceSize));
    records.head->len = 0;
    records.head->buffer = InvalidBuffer;
    records.tail = records.head;
    records.bytesFree = kMinPieceSize;
    records.totalLen = 0;

    TwoPhaseFileHeader hdr;
    memset(&hdr, 0, sizeof(hdr));
    TransactionId *children;
    RelFileNode *commitrels;
    RelFileNode *abortrels;
    hdr.magic = TWOPHASE_MAGIC;
    hdr.totalLength = 0; /* set in EndPrepare */
    hdr.xid = xid;
    hdr.database = gxact->proc.databaseId;
    hdr.preparedAt = gxact->preparedAt;
    hdr.owner = gxact->owner;
    hdr.subxactCount = xactGetCommittedChildren(&children);
    hdr.commitRelCount = smgrGetPendingDeletes(true, &commitrels);
    hdr.abortRelCount = smgrGetPendingDeletes(false, &abortrels);
    memcpy(hdr.gid, gxact->gid, GIDSIZE - 1);
    save_state_data(&hdr, sizeof(hdr));

    if (hdr.subxactCount > 0) {
        save_state_data(children, uint32(hdr.subxactCount) * sizeof(TransactionId));
        /* Other backends see the subtransactions in progress through the
         * entry once it is valid. */
        GXactLoadSubxactData(gxact, hdr.subxactCount, children);
        pfree(children);
    }
    if (hdr.commitRelCount > 0) {
        save_state_data(commitrels, uint32(hdr.commitRelCount) * sizeof(RelFileNode));
        pfree(commitrels);
    }
    if (hdr.abortRelCount > 0) {
        save_state_data(abortrels, uint32(hdr.abortRelCount) * sizeof(RelFileNode));
        pfree(abortrels);
    }
}

void RegisterTwoPhaseRecord(uint8 rmid, uint16 info, const void *data, uint32 len)
{
    TwoPhaseRecordHeader record;
    record.rmid = rmid;
    record.unused = 0;
    record.info = info;
    record.len = len;
    save_state_data(&record, sizeof(record));
    if (len > 0)
        save_state_data(data, len);
}

void EndPrepare(GlobalTransaction gxact)
{
    TransactionId xid = gxact->proc.xid;

    RegisterTwoPhaseRecord(TWOPHASE_RMGR_END, 0, nullptr, 0);

    auto *hdr = reinterpret_cast<TwoPhaseFileHeader *>(records.head->data);
    Assert(hdr->magic == TWOPHASE_MAGIC);
    hdr->totalLength = records.totalLen + sizeof(uint32);

    char path[MAXZQPATH];
    state_file_path(path, xid);
    int fd = BasicOpenFile(path, O_CREAT | O_EXCL | O_WRONLY, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not create twophase state file \"%s\": %m", path)));

    uint32 statefile_crc;
    INIT_CRC32(statefile_crc);
    for (XLogDataPiece *piece = records.head; piece != nullptr; piece = piece->next) {
        COMP_CRC32(statefile_crc, piece->data, piece->len);
        if (write(fd, piece->data, piece->len) != ssize_t(piece->len)) {
            close_keeping_errno(fd);
            ereport(ERROR,
                    (errcode_for_file_access(), errmsg("could not write twophase state file: %m")));
        }
    }
    FIN_CRC32(statefile_crc);

    /* Until the PREPARE record is on disk the file must not pass its check:
     * the complement of the CRC stands in for it. */
    uint32 bogus_crc = ~statefile_crc;
    if (write(fd, &bogus_crc, sizeof(uint32)) != ssize_t(sizeof(uint32))) {
        close_keeping_errno(fd);
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not write twophase state file: %m")));
    }
    if (lseek(fd, -off_t(sizeof(uint32)), SEEK_CUR) < 0) {
        close_keeping_errno(fd);
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not seek in twophase state file: %m")));
    }

    /* From the record to the valid entry: failures leave it to replay. */
    START_CRIT_SECTION();
    LWLockAcquire(CheckPointStartLock, LW_SHARED);
    gxact->prepareLsn = XLogInsert(RM_XACT_ID, XLOG_XACT_PREPARE, records.head);
    XLogFlush(gxact->prepareLsn);

    if (write(fd, &statefile_crc, sizeof(uint32)) != ssize_t(sizeof(uint32))) {
        close_keeping_errno(fd);
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not write twophase state file: %m")));
    }
    if (close(fd) != 0)
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not close twophase state file: %m")));

    MarkAsPrepared(gxact);

    LWLockRelease(CheckPointStartLock);
    END_CRIT_SECTION();

    records.head = records.tail = nullptr;
    records.bytesFree = records.totalLen = 0;
}

/* ---- COMMIT PREPARED and ROLLBACK PREPARED ---- */

void FinishPreparedTransaction(const char *gid, bool isCommit)
{
    GlobalTransaction gxact = LockGXact(gid, GetUserId());
    TransactionId xid = gxact->proc.xid;

    char *buf = ReadTwoPhaseFile(xid);
    ParsedState state;
    if (buf == nullptr ||
        !parse_state(buf, reinterpret_cast<TwoPhaseFileHeader *>(buf)->totalLength, &state))
        ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
                        errmsg("twophase state file for transaction %u is corrupt", xid)));
    const TwoPhaseFileHeader &hdr = state.hdr;

    if (isCommit)
        RecordTransactionCommitPrepared(xid, hdr.subxactCount, state.children, hdr.commitRelCount,
                                        state.commitRels);
    else
        RecordTransactionAbortPrepared(xid, hdr.subxactCount, state.children, hdr.abortRelCount,
                                       state.abortRels);

    /* Others see the outcome from now on. */
    ProcArrayRemove(&gxact->proc);
    LWLockAcquire(TwoPhaseStateLock, LW_EXCLUSIVE);
    /* Being finished, by this transaction (LockGXact). */
    Assert(gxact->valid && gxact->lockingXid == GetTopTransactionId());
    gxact->valid = false;
    LWLockRelease(TwoPhaseStateLock);

    /* The files go before the locks that protect them. */
    int nrels = isCommit ? hdr.commitRelCount : hdr.abortRelCount;
    const RelFileNode *rels = isCommit ? state.commitRels : state.abortRels;
    for (int i = 0; i < nrels; i++) {
        RelFileNode node;
        memcpy(&node, &rels[i], sizeof(node));
        smgrdounlink(smgropen(node), false, false);
    }

    ProcessRecords(state.records, xid,
                   isCommit ? twophase_postcommit_callbacks : twophase_postabort_callbacks);

    if (isCommit)
        zqstat_count_xact_commit();
    else
        zqstat_count_xact_rollback();

    RemoveTwoPhaseFile(xid, true);
    RemoveGXact(gxact);
    if (cachedGXact == gxact)
        cachedXid = InvalidTransactionId;
    pfree(buf);
}

/* ---- Questions of other modules ---- */

bool TransactionIdIsPrepared(TransactionId xid)
{
    LWLockAcquire(TwoPhaseStateLock, LW_SHARED);
    bool result = FindGXactByXid(xid, true) != nullptr;
    LWLockRelease(TwoPhaseStateLock);
    return result;
}

namespace
{

GlobalTransaction TwoPhaseGetGXact(TransactionId xid)
{
    if (xid == cachedXid && cachedGXact != nullptr)
        return cachedGXact;
    LWLockAcquire(TwoPhaseStateLock, LW_SHARED);
    GlobalTransaction result = FindGXactByXid(xid, false);
    LWLockRelease(TwoPhaseStateLock);
    if (result == nullptr)
        elog(ERROR, "failed to find dummy ZQPROC for xid %u", xid);
    cachedXid = xid;
    cachedGXact = result;
    return result;
}

} // namespace

ZQPROC *TwoPhaseGetDummyProc(TransactionId xid)
{
    return &TwoPhaseGetGXact(xid)->proc;
}

int TwoPhaseGetDummyBackendId(TransactionId xid)
{
    return MaxBackends + 1 + int(TwoPhaseGetGXact(xid) - TwoPhaseEntries);
}

/* ---- State files ---- */

char *ReadTwoPhaseFile(TransactionId xid)
{
    char path[MAXZQPATH];
    state_file_path(path, xid);

    int fd = BasicOpenFile(path, O_RDONLY, 0);
    if (fd < 0) {
        ereport(WARNING, (errcode_for_file_access(),
                          errmsg("could not open twophase state file \"%s\": %m", path)));
        return nullptr;
    }
    struct stat stat;
    if (fstat(fd, &stat) != 0) {
        close_keeping_errno(fd);
        ereport(WARNING, (errcode_for_file_access(),
                          errmsg("could not stat twophase state file \"%s\": %m", path)));
        return nullptr;
    }
    /* Too small for header, end record and CRC, more than can be read
     * into memory, or not a whole number of 4-byte items. */
    if (stat.st_size < off_t(MinTwoPhaseFileSize) || stat.st_size > off_t(MaxAllocSize) ||
        stat.st_size % 4 != 0) {
        close(fd);
        return nullptr;
    }

    uint32 len = uint32(stat.st_size);
    char *buf = static_cast<char *>(palloc(len));
    if (read(fd, buf, len) != ssize_t(len)) {
        close_keeping_errno(fd);
        ereport(WARNING, (errcode_for_file_access(),
                          errmsg("could not read twophase state file \"%s\": %m", path)));
        pfree(buf);
        return nullptr;
    }
    close(fd);

    TwoPhaseFileHeader hdr;
    memcpy(&hdr, buf, sizeof(hdr));
    if (hdr.magic != TWOPHASE_MAGIC || hdr.totalLength != len) {
        pfree(buf);
        return nullptr;
    }
    uint32 calc_crc;
    INIT_CRC32(calc_crc);
    COMP_CRC32(calc_crc, buf, len - sizeof(uint32));
    FIN_CRC32(calc_crc);
    uint32 file_crc;
    memcpy(&file_crc, buf + len - sizeof(uint32), sizeof(file_crc));
    if (calc_crc != file_crc) {
        pfree(buf);
        return nullptr;
    }
    return buf;
}

void RemoveTwoPhaseFile(TransactionId xid, bool giveWarning)
{
    char path[MAXZQPATH];
    state_file_path(path, xid);
    if (unlink(path) != 0 && (errno != ENOENT || giveWarning))
        ereport(WARNING, (errcode_for_file_access(),
                          errmsg("could not remove two-phase state file \"%s\": %m", path)));
}

void RecreateTwoPhaseFile(TransactionId xid, void *content, int len)
{
    uint32 statefile_crc;
    INIT_CRC32(statefile_crc);
    COMP_CRC32(statefile_crc, content, Size(len));
    FIN_CRC32(statefile_crc);

    char path[MAXZQPATH];
    state_file_path(path, xid);
    int fd = BasicOpenFile(path, O_CREAT | O_TRUNC | O_WRONLY, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not recreate twophase state file \"%s\": %m", path)));
    if (write(fd, content, Size(len)) != ssize_t(len) ||
        write(fd, &statefile_crc, sizeof(uint32)) != ssize_t(sizeof(uint32))) {
        close_keeping_errno(fd);
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not write twophase state file: %m")));
    }
    if (zq_fsync(fd) != 0) {
        close_keeping_errno(fd);
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not fsync twophase state file: %m")));
    }
    if (close(fd) != 0)
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not close twophase state file: %m")));
}

/* ---- Checkpoints ---- */

void CheckPointTwoPhase(XLogRecPtr redo_horizon)
{
    if (max_prepared_xacts <= 0)
        return;

    TransactionId *xids = palloc_array(TransactionId, Size(max_prepared_xacts));
    int nxids = 0;
    LWLockAcquire(TwoPhaseStateLock, LW_SHARED);
    for (int i = 0; i < TwoPhaseState->numPrepXacts; i++) {
        GlobalTransaction gxact = TwoPhaseState->prepXacts[i];
        if (gxact->valid && XLByteLE(gxact->prepareLsn, redo_horizon))
            xids[nxids++] = gxact->proc.xid;
    }
    LWLockRelease(TwoPhaseStateLock);

    for (int i = 0; i < nxids; i++) {
        TransactionId xid = xids[i];
        char path[MAXZQPATH];
        state_file_path(path, xid);
        int fd = BasicOpenFile(path, O_RDWR, 0);
        if (fd < 0) {
            /* Finished meanwhile. */
            if (errno == ENOENT && !TransactionIdIsPrepared(xid))
                continue;
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not open twophase state file \"%s\": %m", path)));
        }
        if (zq_fsync(fd) != 0) {
            close_keeping_errno(fd);
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not fsync twophase state file \"%s\": %m", path)));
        }
        if (close(fd) != 0)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not close twophase state file \"%s\": %m", path)));
    }
    pfree(xids);
}

/* ---- Start-up ---- */

TransactionId PrescanPreparedTransactions(TransactionId replayStart)
{
    replayStartXid = replayStart;
    TransactionId origNextXid = ShmemVariableCache->nextXid;
    TransactionId result = origNextXid;

    ForEachStateFile([&](TransactionId xid, const char *name) {
        if (TransactionIdFollowsOrEquals(xid, origNextXid)) {
            ereport(WARNING, (errmsg("removing future twophase state file \"%s\"", name)));
            RemoveTwoPhaseFile(xid, true);
            return;
        }
        ParsedState state;
        char *buf = ReadStateFileAtStartup(xid, &state);
        if (buf == nullptr)
            return;

        if (TransactionIdPrecedes(xid, result))
            result = xid;
        /* Subtransaction ids never written to the WAL still count. */
        for (int i = 0; i < state.hdr.subxactCount; i++) {
            TransactionId subxid;
            memcpy(&subxid, &state.children[i], sizeof(subxid));
            if (TransactionIdFollowsOrEquals(subxid, ShmemVariableCache->nextXid)) {
                TransactionId next = subxid + 1;
                if (next < FirstNormalTransactionId)
                    next = FirstNormalTransactionId;
                ShmemVariableCache->nextXid = next;
            }
        }
        ProcessRecords(state.records, xid, twophase_prescan_callbacks);
        pfree(buf);
    });
    return result;
}

void RecoverPreparedTransactions(void)
{
    ForEachStateFile([&](TransactionId xid, const char *name) {
        if (TransactionIdDidCommit(xid) || TransactionIdDidAbort(xid)) {
            ereport(WARNING, (errmsg("removing stale twophase state file \"%s\"", name)));
            RemoveTwoPhaseFile(xid, true);
            return;
        }
        ParsedState state;
        char *buf = ReadStateFileAtStartup(xid, &state);
        if (buf == nullptr)
            return;
        const TwoPhaseFileHeader &hdr = state.hdr;

        ereport(LOG, (errmsg("recovering prepared transaction %u", xid)));

        TransactionId *children = palloc_array(TransactionId, Size(Max(hdr.subxactCount, 1)));
        memcpy(children, state.children, Size(hdr.subxactCount) * sizeof(TransactionId));
        for (int i = 0; i < hdr.subxactCount; i++)
            SubTransSetParent(children[i], xid);

        char gid[GIDSIZE];
        memcpy(gid, hdr.gid, GIDSIZE);
        gid[GIDSIZE - 1] = '\0';
        GlobalTransaction gxact =
            MarkAsPreparing(xid, gid, hdr.preparedAt, hdr.owner, hdr.database);
        GXactLoadSubxactData(gxact, hdr.subxactCount, children);
        MarkAsPrepared(gxact);

        ProcessRecords(state.records, xid, twophase_recover_callbacks);
        pfree(children);
        pfree(buf);
    });
}

/* ---- zq_prepared_xact() ---- */

namespace
{

constexpr int kPreparedXactColumns = 5;

struct PreparedXactStatus {
    GlobalTransaction array;
    int ngxacts;
    int currIdx;
};

} // namespace

Datum zq_prepared_xact(ZQ_FUNCTION_ARGS)
{
    if (fcinfo->flinfo->fn_extra == nullptr) {
        MultiFuncCallContext *funcctx = init_MultiFuncCall(fcinfo);
        MemoryContext oldcontext = MemoryContextSwitchTo(funcctx->multi_call_memory_ctx);
        TupleDesc tupdesc = CreateTemplateTupleDesc(kPreparedXactColumns, false);
        TupleDescInitEntry(tupdesc, AttrNumber(1), "transaction", XIDOID, -1, 0);
        TupleDescInitEntry(tupdesc, AttrNumber(2), "gid", TEXTOID, -1, 0);
        TupleDescInitEntry(tupdesc, AttrNumber(3), "prepared", TIMESTAMPTZOID, -1, 0);
        TupleDescInitEntry(tupdesc, AttrNumber(4), "ownerid", OIDOID, -1, 0);
        TupleDescInitEntry(tupdesc, AttrNumber(5), "dbid", OIDOID, -1, 0);
        funcctx->tuple_desc = BlessTupleDesc(tupdesc);
        auto *status = palloc_object(PreparedXactStatus);
        status->ngxacts = GetPreparedTransactionList(&status->array);
        status->currIdx = 0;
        funcctx->user_fctx = status;
        MemoryContextSwitchTo(oldcontext);
    }
    MultiFuncCallContext *funcctx = per_MultiFuncCall(fcinfo);
    auto *status = static_cast<PreparedXactStatus *>(funcctx->user_fctx);
    auto *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->resultinfo);

    while (status->array != nullptr && status->currIdx < status->ngxacts) {
        GlobalTransaction gxact = &status->array[status->currIdx++];
        if (!gxact->valid)
            continue;
        Datum values[kPreparedXactColumns];
        bool nulls[kPreparedXactColumns] = {};
        values[0] = TransactionIdGetDatum(gxact->proc.xid);
        values[1] = PointerGetDatum(text_from_bytes(gxact->gid, int(strlen(gxact->gid))));
        values[2] = TimestampTzGetDatum(gxact->preparedAt);
        values[3] = ObjectIdGetDatum(gxact->owner);
        values[4] = ObjectIdGetDatum(gxact->proc.databaseId);
        HeapTuple tuple = heap_form_tuple(funcctx->tuple_desc, values, nulls);
        funcctx->call_cntr++;
        rsi->isDone = ExprMultipleResult;
        return heap_copy_tuple_as_datum(tuple, funcctx->tuple_desc->tdtypeid,
                                        funcctx->tuple_desc->tdtypmod);
    }
    end_MultiFuncCall(fcinfo, funcctx);
    rsi->isDone = ExprEndResult;
    ZQ_RETURN_NULL();
}
