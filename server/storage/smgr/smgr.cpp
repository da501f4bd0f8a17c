/*
 * The storage manager switch: per-process relation handles, the
 * operations table smgrsw, transactional creation and removal of relation
 * files (pending deletes), and the WAL records of file creation and
 * truncation (see smgr.h).
 *
 * Invariants:
 * - A handle exists from smgropen until smgrclose; when it has an owner
 *   (normally a relation record's storage field), that variable points at
 *   it, and closing the handle clears the variable.
 * - Every pending delete carries the nesting level that made it; at the
 *   end of a level the entries of that level and deeper are acted on
 *   (abort) or handed to the parent level (subtransaction commit), so none
 *   outlives its top-level transaction.
 * - Removal happens after the transaction's outcome is decided, so a
 *   failure to remove a file is only a WARNING.
 * - A node with relation 0 names no relation: it is a database's directory
 *   in one tablespace, scheduled by DROP DATABASE.
 */
#include "server/storage/smgr/smgr.h"

#include "server/catalog/catalog.h"
#include "server/commands/tablespace.h"
#include "server/foundation/copydir.h"
#include "server/foundation/elog.h"
#include "server/foundation/hsearch.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/process/zqstat.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/freespace/freespace.h"
#include "server/storage/ipc.h"
#include "server/transam/rmgr.h"
#include "server/transam/xact.h"

namespace
{
void smgrshutdown(int code, Datum arg);
} // namespace

/* The operations of one storage manager; an empty slot is skipped by the
 * loops that call every manager. */
typedef struct f_smgr {
    bool (*init)(void);
    bool (*shutdown)(void);
    bool (*close)(SMgrRelation reln);
    bool (*create)(SMgrRelation reln, bool isRedo);
    bool (*unlink)(RelFileNode rnode, bool isRedo);
    bool (*extend)(SMgrRelation reln, BlockNumber blocknum, char *buffer, bool isTemp);
    bool (*extendrun)(SMgrRelation reln, BlockNumber blocknum, char *buffer, BlockNumber nblocks,
                      bool isTemp);
    bool (*read)(SMgrRelation reln, BlockNumber blocknum, char *buffer);
    int (*readv)(SMgrRelation reln, BlockNumber blocknum, char *const *buffers, int nblocks);
    bool (*write)(SMgrRelation reln, BlockNumber blocknum, char *buffer, bool isTemp);
    bool (*writev)(SMgrRelation reln, BlockNumber blocknum, char *const *buffers, int nblocks,
                   bool isTemp);
    BlockNumber (*nblocks)(SMgrRelation reln);
    bool (*exists)(SMgrRelation reln);
    BlockNumber (*truncate)(SMgrRelation reln, BlockNumber nblocks, bool isTemp);
    bool (*immedsync)(SMgrRelation reln);
    void (*writeback)(SMgrRelation reln, BlockNumber blocknum, BlockNumber nblocks);
    bool (*commit)(void);
    bool (*abort)(void);
    bool (*sync)(void);
} f_smgr;

static const f_smgr smgrsw[] = {
    /* 0: magnetic disk */
    {mdinit, nullptr, mdclose, mdcreate, mdunlink, mdextend, mdextendrun, mdread, mdreadv, mdwrite,
     mdwritev, mdnblocks, mdexists, mdtruncate, mdimmedsync, mdwriteback, nullptr, nullptr, mdsync},
};

static const int NSmgr = lengthof(smgrsw);
static_assert(lengthof(smgrsw) == NStorageManagers);

const char *const StorageManager[NStorageManagers] = {"magnetic disk"};

/* A relation file to remove at the end of a (sub)transaction. */
typedef struct PendingFileDelete {
    RelFileNode node;
    int which;
    bool is_temp;   /* its buffers are local */
    bool at_commit; /* remove at commit (true) or at abort (false) */
    int nest_level; /* the transaction nesting level that asked */
    struct PendingFileDelete *next;
} PendingFileDelete;

/* Newest first, in TopMemoryContext. */
static PendingFileDelete *pendingDeletes = nullptr;

/* The handles, created on the first smgropen. */
static DynaHashTable *SMgrRelationHash = nullptr;

namespace
{

void remember_pending_delete(const RelFileNode &node, int which, bool isTemp, bool atCommit)
{
    PendingFileDelete *pending = MemoryContextAlloc_object<PendingFileDelete>(TopMemoryContext);
    pending->node = node;
    pending->which = which;
    pending->is_temp = isTemp;
    pending->at_commit = atCommit;
    pending->nest_level = GetCurrentTransactionNestLevel();
    pending->next = pendingDeletes;
    pendingDeletes = pending;
}

/* Removes a database's directory in one tablespace.  All of the
 * database's buffers (in every tablespace) and its free space are
 * forgotten first, whether or not the directory exists: the buffers of a
 * directory that is missing could never be written. */
void unlink_database_directory(RelFileNode rnode)
{
    DropBuffers(rnode.dbNode);
    FreeSpaceMapForgetDatabase(rnode.dbNode);
    char *path = GetDatabasePath(rnode.dbNode, rnode.spcNode);
    if (is_directory(path) && !rmtree(path, true))
        ereport(WARNING, (errmsg("could not remove database directory \"%s\"", path)));
    pfree(path);
}

/* Removes a relation's files now: its buffers and free space are forgotten
 * first, so nothing writes them back. */
void smgr_internal_unlink(RelFileNode rnode, int which, bool isTemp, bool isRedo)
{
    if (rnode.relNode == InvalidOid) {
        unlink_database_directory(rnode);
        return;
    }
    DropRelFileNodeBuffers(rnode, isTemp, 0);
    FreeSpaceMapForgetRel(&rnode);
    zqstat_drop_relation(rnode.relNode);
    if (!smgrsw[which].unlink(rnode, isRedo))
        ereport(WARNING,
                (errcode_for_file_access(), errmsg("could not remove relation %u/%u/%u: %m",
                                                   rnode.spcNode, rnode.dbNode, rnode.relNode)));
}

void log_smgr_record(uint8 info, char *data, uint32 len)
{
    XLogDataPiece rdata = {data, len, InvalidBuffer, false, nullptr};
    XLogInsert(RM_SMGR_ID, uint8(info | XLOG_NOT_TRANSACTIONAL), &rdata);
}

} // namespace

/* ---- Handles ---- */

void smgrinit(void)
{
    for (int i = 0; i < NSmgr; i++) {
        if (smgrsw[i].init != nullptr && !smgrsw[i].init())
            elog(FATAL, "smgr initialization failed on %s: %m", StorageManager[i]);
    }
    on_proc_exit(smgrshutdown, 0);
}

namespace
{

void smgrshutdown(int, Datum)
{
    for (int i = 0; i < NSmgr; i++) {
        if (smgrsw[i].shutdown != nullptr && !smgrsw[i].shutdown())
            elog(FATAL, "smgr shutdown failed on %s: %m", StorageManager[i]);
    }
}

} // namespace

SMgrRelation smgropen(RelFileNode rnode)
{
    if (SMgrRelationHash == nullptr) {
        DynaHashParams ctl;
        memset(&ctl, 0, sizeof(ctl));
        ctl.keysize = sizeof(RelFileNode);
        ctl.entrysize = sizeof(SMgrRelationData);
        ctl.hash = tag_hash;
        SMgrRelationHash =
            hash_create("smgr relation table", 400, &ctl, HASHFLAG_ELEM | HASHFLAG_FUNCTION);
    }

    bool found;
    SMgrRelation reln =
        static_cast<SMgrRelation>(hash_search(SMgrRelationHash, &rnode, HASHACTION_ENTER, &found));
    if (!found) {
        reln->owner = nullptr;
        reln->which = 0;
        reln->segments = nullptr;
    }
    return reln;
}

void smgrsetowner(SMgrRelation *owner, SMgrRelation reln)
{
    if (reln->owner != nullptr)
        *reln->owner = nullptr;
    reln->owner = owner;
    *owner = reln;
}

void smgrclose(SMgrRelation reln)
{
    if (!smgrsw[reln->which].close(reln))
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not close relation %u/%u/%u: %m", reln->node.spcNode,
                               reln->node.dbNode, reln->node.relNode)));

    SMgrRelation *owner = reln->owner;
    if (hash_search(SMgrRelationHash, &reln->node, HASHACTION_REMOVE, nullptr) == nullptr)
        elog(ERROR, "SMgrRelation hashtable corrupted");
    /* Last, so that after an error above the record still exists and is
     * still referenced. */
    if (owner != nullptr)
        *owner = nullptr;
}

void smgrcloseall(void)
{
    if (SMgrRelationHash == nullptr)
        return;
    DynaHashSeqStatus status;
    hash_seq_init(&status, SMgrRelationHash);
    SMgrRelation reln;
    while ((reln = static_cast<SMgrRelation>(hash_seq_search(&status))) != nullptr)
        smgrclose(reln);
}

void smgrclosenode(RelFileNode rnode)
{
    if (SMgrRelationHash == nullptr)
        return;
    SMgrRelation reln =
        static_cast<SMgrRelation>(hash_search(SMgrRelationHash, &rnode, HASHACTION_FIND, nullptr));
    if (reln != nullptr)
        smgrclose(reln);
}

/* ---- Files ---- */

void smgrcreate(SMgrRelation reln, bool isTemp, bool isRedo)
{
    TablespaceNewbasespace(reln->node.spcNode, reln->node.dbNode, isRedo);
    if (!smgrsw[reln->which].create(reln, isRedo))
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not create relation %u/%u/%u: %m", reln->node.spcNode,
                               reln->node.dbNode, reln->node.relNode)));
    if (isRedo)
        return;

    /* Logged outside the transaction: replay creates the file whatever the
     * outcome, and an abort removes it again. */
    SmgrCreateRecord xlrec = {reln->node};
    log_smgr_record(SMGR_WAL_CREATE, reinterpret_cast<char *>(&xlrec), sizeof(xlrec));
    remember_pending_delete(reln->node, reln->which, isTemp, false);
}

void smgrscheduleunlink(SMgrRelation reln, bool isTemp)
{
    remember_pending_delete(reln->node, reln->which, isTemp, true);
    /* The files themselves stay until commit. */
    smgrclose(reln);
}

void smgrscheduledbunlink(Oid spcNode, Oid dbNode)
{
    RelFileNode node = {spcNode, dbNode, InvalidOid};
    remember_pending_delete(node, 0, false, true);
}

void smgrdounlink(SMgrRelation reln, bool isTemp, bool isRedo)
{
    RelFileNode rnode = reln->node;
    int which = reln->which;
    smgrclose(reln);
    smgr_internal_unlink(rnode, which, isTemp, isRedo);
}

namespace
{

[[noreturn]] void report_extend_failure(SMgrRelation reln)
{
    ereport(ERROR, (errcode_for_file_access(),
                    errmsg("could not extend relation %u/%u/%u: %m", reln->node.spcNode,
                           reln->node.dbNode, reln->node.relNode),
                    errhint("Check free disk space.")));
}

[[noreturn]] void read_failed(SMgrRelation reln, BlockNumber blocknum)
{
    ereport(ERROR, (errcode_for_file_access(),
                    errmsg("could not read block %u of relation %u/%u/%u: %m", blocknum,
                           reln->node.spcNode, reln->node.dbNode, reln->node.relNode)));
}

} // namespace

void smgrextend(SMgrRelation reln, BlockNumber blocknum, char *buffer, bool isTemp)
{
    if (!smgrsw[reln->which].extend(reln, blocknum, buffer, isTemp))
        report_extend_failure(reln);
}

void smgrextendrun(SMgrRelation reln, BlockNumber blocknum, char *buffer, BlockNumber nblocks,
                   bool isTemp)
{
    if (!smgrsw[reln->which].extendrun(reln, blocknum, buffer, nblocks, isTemp))
        report_extend_failure(reln);
}

void smgrread(SMgrRelation reln, BlockNumber blocknum, char *buffer)
{
    if (!smgrsw[reln->which].read(reln, blocknum, buffer))
        read_failed(reln, blocknum);
}

int smgrreadv(SMgrRelation reln, BlockNumber blocknum, char *const *buffers, int nblocks)
{
    int nread = smgrsw[reln->which].readv(reln, blocknum, buffers, nblocks);
    if (nread < 1)
        read_failed(reln, blocknum);
    return nread;
}

void smgrwrite(SMgrRelation reln, BlockNumber blocknum, char *buffer, bool isTemp)
{
    if (!smgrsw[reln->which].write(reln, blocknum, buffer, isTemp))
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not write block %u of relation %u/%u/%u: %m", blocknum,
                               reln->node.spcNode, reln->node.dbNode, reln->node.relNode)));
}

void smgrwritev(SMgrRelation reln, BlockNumber blocknum, char *const *buffers, int nblocks,
                bool isTemp)
{
    if (nblocks > 1 && smgrsw[reln->which].writev(reln, blocknum, buffers, nblocks, isTemp))
        return;
    for (int i = 0; i < nblocks; i++)
        smgrwrite(reln, blocknum + BlockNumber(i), buffers[i], isTemp);
}

BlockNumber smgrnblocks(SMgrRelation reln)
{
    BlockNumber nblocks = smgrsw[reln->which].nblocks(reln);
    /* Never taken as 0: a wrong count would let an extension overwrite
     * existing blocks. */
    if (nblocks == InvalidBlockNumber)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not count blocks of relation %u/%u/%u: %m",
                               reln->node.spcNode, reln->node.dbNode, reln->node.relNode)));
    return nblocks;
}

bool smgrexists(SMgrRelation reln)
{
    return smgrsw[reln->which].exists(reln);
}

BlockNumber smgrtruncate(SMgrRelation reln, BlockNumber nblocks, bool isTemp)
{
    /* Buffers past the new end are dropped unwritten; the free space map
     * forgets their pages. */
    DropRelFileNodeBuffers(reln->node, isTemp, nblocks);
    FreeSpaceMapTruncateRel(&reln->node, nblocks);

    BlockNumber newblks = smgrsw[reln->which].truncate(reln, nblocks, isTemp);
    if (newblks == InvalidBlockNumber)
        ereport(ERROR,
                (errcode_for_file_access(),
                 errmsg("could not truncate relation %u/%u/%u to %u blocks: %m", reln->node.spcNode,
                        reln->node.dbNode, reln->node.relNode, nblocks)));
    if (!isTemp) {
        SmgrTruncateRecord xlrec = {newblks, reln->node};
        log_smgr_record(SMGR_WAL_TRUNCATE, reinterpret_cast<char *>(&xlrec), sizeof(xlrec));
    }
    return newblks;
}

void smgrimmedsync(SMgrRelation reln)
{
    if (!smgrsw[reln->which].immedsync(reln))
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not sync relation %u/%u/%u: %m", reln->node.spcNode,
                               reln->node.dbNode, reln->node.relNode)));
}

void smgrwriteback(SMgrRelation reln, BlockNumber blocknum, BlockNumber nblocks)
{
    if (nblocks > 0)
        smgrsw[reln->which].writeback(reln, blocknum, nblocks);
}

/* ---- Transaction end ---- */

void smgrDoPendingDeletes(bool isCommit)
{
    int nestLevel = GetCurrentTransactionNestLevel();
    PendingFileDelete *prev = nullptr;
    PendingFileDelete *next;
    for (PendingFileDelete *pending = pendingDeletes; pending != nullptr; pending = next) {
        next = pending->next;
        if (pending->nest_level < nestLevel) {
            prev = pending; /* an outer level's: keep */
            continue;
        }
        /* Unlinked first, so that a failure is not retried. */
        if (prev != nullptr)
            prev->next = next;
        else
            pendingDeletes = next;
        if (pending->at_commit == isCommit)
            smgr_internal_unlink(pending->node, pending->which, pending->is_temp, false);
        pfree(pending);
    }
}

int smgrGetPendingDeletes(bool forCommit, RelFileNode **ptr)
{
    int nestLevel = GetCurrentTransactionNestLevel();
    int nrels = 0;
    for (PendingFileDelete *p = pendingDeletes; p != nullptr; p = p->next)
        if (p->nest_level >= nestLevel && p->at_commit == forCommit)
            nrels++;
    if (nrels == 0) {
        *ptr = nullptr;
        return 0;
    }
    RelFileNode *rptr = palloc_array<RelFileNode>(Size(nrels));
    *ptr = rptr;
    for (PendingFileDelete *p = pendingDeletes; p != nullptr; p = p->next)
        if (p->nest_level >= nestLevel && p->at_commit == forCommit)
            *rptr++ = p->node;
    return nrels;
}

void AtSubCommit_smgr(void)
{
    int nestLevel = GetCurrentTransactionNestLevel();
    for (PendingFileDelete *p = pendingDeletes; p != nullptr; p = p->next)
        if (p->nest_level >= nestLevel)
            p->nest_level = nestLevel - 1;
}

void AtSubAbort_smgr(void)
{
    smgrDoPendingDeletes(false);
}

void PostPrepare_smgr(void)
{
    /* The prepared transaction's state file carries the lists now. */
    PendingFileDelete *next;
    for (PendingFileDelete *pending = pendingDeletes; pending != nullptr; pending = next) {
        next = pending->next;
        pfree(pending);
    }
    pendingDeletes = nullptr;
}

void smgrcommit(void)
{
    for (int i = 0; i < NSmgr; i++)
        if (smgrsw[i].commit != nullptr && !smgrsw[i].commit())
            elog(ERROR, "transaction commit failed on %s: %m", StorageManager[i]);
}

void smgrabort(void)
{
    for (int i = 0; i < NSmgr; i++)
        if (smgrsw[i].abort != nullptr && !smgrsw[i].abort())
            elog(ERROR, "transaction abort failed on %s: %m", StorageManager[i]);
}

void smgrsync(void)
{
    for (int i = 0; i < NSmgr; i++)
        if (smgrsw[i].sync != nullptr && !smgrsw[i].sync())
            elog(ERROR, "storage sync failed on %s: %m", StorageManager[i]);
}

/* ---- WAL ---- */

void smgr_redo(XLogRecPtr, XLogRecordHeader *record)
{
    uint8 info = uint8(record->info & 0xF0);
    if (info == SMGR_WAL_CREATE) {
        SmgrCreateRecord xlrec;
        memcpy(&xlrec, XLogRecGetData(record), sizeof(xlrec));
        /* Finds an existing file; logs and schedules nothing. */
        smgrcreate(smgropen(xlrec.node), false, true);
    } else if (info == SMGR_WAL_TRUNCATE) {
        SmgrTruncateRecord xlrec;
        memcpy(&xlrec, XLogRecGetData(record), sizeof(xlrec));
        SMgrRelation reln = smgropen(xlrec.node);
        DropRelFileNodeBuffers(xlrec.node, false, xlrec.blkno);
        FreeSpaceMapTruncateRel(&reln->node, xlrec.blkno);
        /* The truncation is history: failing to repeat it only warns. */
        if (smgrsw[reln->which].truncate(reln, xlrec.blkno, false) == InvalidBlockNumber)
            ereport(WARNING, (errcode_for_file_access(),
                              errmsg("could not truncate relation %u/%u/%u to %u blocks: %m",
                                     xlrec.node.spcNode, xlrec.node.dbNode, xlrec.node.relNode,
                                     xlrec.blkno)));
    } else {
        elog(PANIC, "smgr_redo: unknown op code %u", unsigned(info));
    }
}

void smgr_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = uint8(xl_info & 0xF0);
    if (info == SMGR_WAL_CREATE) {
        SmgrCreateRecord xlrec;
        memcpy(&xlrec, rec, sizeof(xlrec));
        appendStringInfo(buf, "file create: %u/%u/%u", xlrec.node.spcNode, xlrec.node.dbNode,
                         xlrec.node.relNode);
    } else if (info == SMGR_WAL_TRUNCATE) {
        SmgrTruncateRecord xlrec;
        memcpy(&xlrec, rec, sizeof(xlrec));
        appendStringInfo(buf, "file truncate: %u/%u/%u to %u blocks", xlrec.node.spcNode,
                         xlrec.node.dbNode, xlrec.node.relNode, xlrec.blkno);
    } else {
        appendStringInfoString(buf, "UNKNOWN");
    }
}
