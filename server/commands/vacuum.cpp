/*
 * The VACUUM and ANALYZE statements (see vacuum.h): which relations, in
 * which transactions, which pass per relation, and the bookkeeping after a
 * database-wide VACUUM (transaction-id horizons of zq_database, commit-log
 * truncation, wraparound warnings).  Also the cost-based delay that every
 * heap and index page pass calls, and the in-place statistics updates of
 * zq_class and zq_database rows.
 *
 * Invariants:
 *  - VACUUM never runs inside a transaction block: it commits the
 *    statement's transaction, runs one transaction per table (and one per
 *    TOAST table), and leaves a fresh transaction for the caller to commit.
 *  - The relation list lives in vac_context, which survives those commits;
 *    relations, buffer pins and snapshots never do.
 *  - Cost accounting is active only inside the per-relation loop, and every
 *    exit from it, errors included, switches it off.
 */
#include "server/commands/vacuum.h"

#include <algorithm>
#include <cmath>

#include "port/zq_sleep.h"
#include "server/access/heap/heapam.h"
#include "server/access/heap/heapxlog.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/inval.h"
#include "server/catalog/namespace.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/commands/analyze.h"
#include "server/commands/vacuum_internal.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/nodes/parsenodes.h"
#include "server/process/zqstat.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/freespace/freespace.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/page/bufpage.h"
#include "server/storage/procarray.h"
#include "server/transam/clog.h"
#include "server/transam/snapshot.h"
#include "server/transam/varsup.h"
#include "server/transam/xact.h"
#include "server/transam/xlog.h"
#include "server/types/name.h"

namespace
{

/* zq_class.relkind of tables and of TOAST tables. */
constexpr char kRelkindTable = 'r';
// The kind vacuum_rel expects when it calls itself. TOAST tables are not collected by
// get_rel_oids, because each is handled together with its table.
constexpr char kRelkindToast = 't';

// Created and deleted by vacuum(). It holds the relation list, which the commits between tables
// must not free.
MemoryContext vac_context = nullptr;
// Message level of the running statement; vacuum() sets it from VERBOSE before anything else reads
// it.
int elevel = -1;

/* The OIDs to process, in vac_context. */
List *get_rel_oids(List *relids, const RangeVar *vacrel)
{
    // The caller's list is used as it stands and is not copied into vac_context, so it must itself
    // outlive the commits between tables.
    if (relids != NIL)
        return relids;
    List *oid_list = NIL;
    if (vacrel != nullptr) {
        Oid relid = RangeVarGetRelid(vacrel, false);
        MemoryContext old = MemoryContextSwitchTo(vac_context);
        oid_list = lappend_oid(oid_list, relid);
        MemoryContextSwitchTo(old);
        return oid_list;
    }
    // The catalog is read to its end before the first table is processed, since a scan cannot stay
    // open across the commits that follow.
    Relation pgclass = heap_open(ZQ_CLASS_RELATION_ID, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(pgclass, SnapshotNow, 0, nullptr);
    HeapTuple tuple;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        if (((Form_zq_class)GETSTRUCT(tuple))->relkind != kRelkindTable)
            continue;
        // Switched for the append alone, so that whatever the scan allocates stays out of the
        // long-lived context.
        MemoryContext old = MemoryContextSwitchTo(vac_context);
        oid_list = lappend_oid(oid_list, HeapTupleGetOid(tuple));
        MemoryContextSwitchTo(old);
    }
    heap_endscan(scan);
    heap_close(pgclass, AccessShareLock);
    return oid_list;
}

/* Starts a transaction of the command's own with a snapshot. */
void start_own_transaction(void)
{
    StartTransactionCommand();
    // The snapshot of the statement ended with the previous commit, so each new transaction has to
    // set its own.
    ActiveSnapshot = CopySnapshot(GetTransactionSnapshot());
}

/* Ends a skipped relation: releases it and commits. */
void skip_relation(Relation onerel, LockMode lmode)
{
    // Null when the table was gone before it could be opened; there is then no lock to give back.
    if (onerel != nullptr)
        relation_close(onerel, lmode);
    StrategyHintVacuum(false);
    CommitTransactionCommand();
}

/* Vacuums one relation (and its TOAST table) in transactions of its own;
 * false when it was skipped for rights or kind. */
bool vacuum_rel(Oid relid, VacuumStmt *vacstmt, char expected_relkind)
{
    start_own_transaction();
    StrategyHintVacuum(true);
    CHECK_FOR_INTERRUPTS();

    // The list was made in an earlier transaction and the table may have been dropped since;
    // relation_open would raise an error for it. Returning true means that a vanished table does
    // not block the bookkeeping after a database-wide VACUUM.
    if (!SearchSysCacheExists(CACHE_REL_BY_OID, ObjectIdGetDatum(relid), 0, 0, 0)) {
        skip_relation(nullptr, NoLock);
        return true;
    }
    // FULL moves rows between pages and needs the table to itself. The weaker lock of a plain
    // VACUUM lets reads and writes go on but keeps a second VACUUM out.
    LockMode lmode = vacstmt->isFull ? AccessExclusiveLock : ShareUpdateExclusiveLock;
    Relation onerel = relation_open(relid, lmode);
    if (!zq_vacuum::may_process(onerel)) {
        ereport(WARNING, (errmsg("skipping \"%s\" --- only table or database owner can vacuum it",
                                 RelationGetRelationName(onerel))));
        skip_relation(onerel, lmode);
        return false;
    }
    if (onerel->classRow->relkind != expected_relkind) {
        ereport(
            WARNING,
            (errmsg("skipping \"%s\" --- cannot vacuum indexes, views, or special system tables",
                    RelationGetRelationName(onerel))));
        skip_relation(onerel, lmode);
        return false;
    }
    // Temporary tables of other sessions are passed over without a warning, and true keeps them
    // from counting as skipped.
    if (isOtherTempNamespace(RelationGetNamespace(onerel))) {
        skip_relation(onerel, lmode);
        return true;
    }

    /* The session lock keeps the table locked across the commit below and
     * its TOAST table's pass. */
    LockRelId onerelid = onerel->lockInfo.lockRelId;
    bool istemp = onerel->isTemp;
    LockRelationForSession(&onerelid, istemp, lmode);
    // Read while the relation is open, because onerel must not be used after relation_close.
    // onerelid is a copy for the same reason.
    Oid toast_relid = onerel->classRow->reltoastrelid;

    if (vacstmt->isFull)
        full_vacuum_rel(onerel, vacstmt);
    else
        lazy_vacuum_rel(onerel, vacstmt);

    // Gives back no lock: the one held by the transaction ends with the commit, and the session
    // lock carries on.
    relation_close(onerel, NoLock);
    StrategyHintVacuum(false);
    CommitTransactionCommand();

    bool result = true;
    // The TOAST table gets its pass after the main pass has committed, with the same options.
    // InvalidOid means there is none. If it is skipped for rights or kind, the whole table counts
    // as skipped.
    if (toast_relid != InvalidOid && !vacuum_rel(toast_relid, vacstmt, kRelkindToast))
        result = false;
    UnlockRelationForSession(&onerelid, lmode);
    return result;
}

/* Runs ANALYZE of one relation, in a transaction of its own or in the
 * caller's with a context reset afterwards. */
void analyze_one(Oid relid, VacuumStmt *vacstmt, bool use_own_xacts, MemoryContext anl_context)
{
    // A transaction of its own frees its memory at commit. The caller's transaction goes on to the
    // end of the statement, so there the work runs in anl_context, which is emptied after the
    // table.
    MemoryContext old_context = nullptr;
    if (use_own_xacts)
        start_own_transaction();
    else
        old_context = MemoryContextSwitchTo(anl_context);
    StrategyHintVacuum(true);
    analyze_rel(relid, vacstmt);
    StrategyHintVacuum(false);
    if (use_own_xacts) {
        CommitTransactionCommand();
    } else {
        // Switch back first, because a context must not be current while it is reset.
        MemoryContextSwitchTo(old_context);
        MemoryContextResetAndDeleteChildren(anl_context);
    }
}

/* Overwrites the two horizons of the database's row in place. */
void vac_update_dbstats(Oid dbid, TransactionId vacuumXID, TransactionId frozenXID)
{
    // No new row version is made, so the values count at once and an abort does not take them
    // back. The scan in vac_truncate_clog, which follows directly, relies on seeing them.
    Relation relation = heap_open(ZQ_DATABASE_RELATION_ID, RowExclusiveLock);
    HeapScanDescriptor scan = heap_beginscan(relation, SnapshotNow, 0, nullptr);
    HeapTuple tuple;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        if (HeapTupleGetOid(tuple) == dbid)
            break;
    }
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "could not find tuple for database %u", dbid);
    // Points into the shared buffer, so the assignments below change the page itself. The scan
    // holds the pin on that page and therefore may end only after the buffer has been marked as
    // changed.
    auto *dbform = (Form_zq_database)GETSTRUCT(tuple);
    LockBuffer(scan->rs_cbuf, BUF_EXCLUSIVE);
    dbform->datvacuumxid = vacuumXID;
    dbform->datfrozenxid = frozenXID;
    LockBuffer(scan->rs_cbuf, BUF_UNLOCK);
    CacheInvalidateHeapTuple(relation, tuple);
    WriteNoReleaseBuffer(scan->rs_cbuf);
    heap_endscan(scan);
    heap_close(relation, RowExclusiveLock);
}

/* Truncates the commit log below the oldest vacuum horizon of all
 * databases and moves the wraparound limits to the oldest frozen one. */
void vac_truncate_clog(TransactionId vacuumXID, TransactionId frozenXID)
{
    // Serves as the present: a horizon that seems to lie after it is so old that the comparison
    // has wrapped round. The two parameters start as this database's horizons and are lowered to
    // the oldest found.
    TransactionId myXID = GetCurrentTransactionId();
    NameData oldest_datname;
    bool vacuumAlreadyWrapped = false, frozenAlreadyWrapped = false;
    namestrcpy(&oldest_datname, "");

    Relation relation = heap_open(ZQ_DATABASE_RELATION_ID, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(relation, SnapshotNow, 0, nullptr);
    HeapTuple tuple;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        auto *dbform = (Form_zq_database)GETSTRUCT(tuple);
        if (HeapTupleGetOid(tuple) == MyDatabaseId)
            oldest_datname = dbform->datname;
        // A database that accepts no connections cannot be vacuumed, and its horizons would hold
        // back the result for good.
        if (!dbform->datallowconn)
            continue;
        if (TransactionIdIsNormal(dbform->datvacuumxid)) {
            // Transaction ids compare on a circle, each seeing about 2 billion ids behind it and
            // as many ahead. With myXID 2147483800 and a horizon of 100 the distance of 2147483700
            // exceeds 2147483648, so 100 appears to lie in the future.
            if (TransactionIdPrecedes(myXID, dbform->datvacuumxid))
                vacuumAlreadyWrapped = true;
            else if (TransactionIdPrecedes(dbform->datvacuumxid, vacuumXID))
                vacuumXID = dbform->datvacuumxid;
        }
        if (TransactionIdIsNormal(dbform->datfrozenxid)) {
            if (TransactionIdPrecedes(myXID, dbform->datfrozenxid)) {
                frozenAlreadyWrapped = true;
            } else if (TransactionIdPrecedes(dbform->datfrozenxid, frozenXID)) {
                frozenXID = dbform->datfrozenxid;
                oldest_datname = dbform->datname;
            }
        }
    }
    heap_endscan(scan);
    heap_close(relation, AccessShareLock);

    // The true minimum is unknown once a horizon has wrapped, so neither the commit log nor the
    // limits are touched.
    if (vacuumAlreadyWrapped) {
        ereport(WARNING,
                (errmsg("some databases have not been vacuumed in over 2 billion transactions"),
                 errdetail("You may have already suffered transaction-wraparound data loss.")));
        return;
    }
    TruncateCLOG(vacuumXID);
    // The commit log has been cut by now. What this return prevents is a new limit taken from a
    // minimum that leaves out the wrapped database.
    if (frozenAlreadyWrapped) {
        ereport(WARNING,
                (errmsg("some databases have not been vacuumed in over 1 billion transactions"),
                 errhint("Better vacuum them soon, or you may have a wraparound failure.")));
        return;
    }
    SetTransactionIdLimit(frozenXID, NameStr(oldest_datname));
    // The subtraction gives the right distance even after the counter has passed zero: myXID 1000
    // and frozenXID 4294966296 give an age of 2000.
    auto age = (int32)(myXID - frozenXID);
    // With the 32-bit maximum of 4294967295 the threshold is 536870911 * 3 = 1610612733. An age of
    // 1700000000 is above it, and the message then leaves 2147483647 - 1700000000 = 447483647
    // transactions.
    if (age > (int32)((MaxTransactionId >> 3) * 3)) {
        ereport(WARNING,
                (errmsg("database \"%s\" must be vacuumed within %u transactions",
                        NameStr(oldest_datname), (uint32)(INT32_MAX - age)),
                 errhint("To avoid a database shutdown, execute a full-database VACUUM in \"%s\".",
                         NameStr(oldest_datname))));
    }
}

/* The per-relation loop; its caller switches cost accounting off on every
 * way out. */
bool process_relations(List *relations, VacuumStmt *vacstmt, bool use_own_xacts,
                       MemoryContext anl_context, bool all_rels)
{
    // A delay of zero leaves accounting off. Starting the balance at zero keeps charges from
    // earlier work out of the first table's sleep.
    VacuumCostActive = (VacuumCostDelay > 0);
    VacuumCostBalance = 0;
    ListCell *cur;
    foreach (cur, relations) {
        Oid relid = lfirst_oid(cur);
        // all_rels can be cleared here but not set again, so one skipped table is enough to
        // prevent the database-wide bookkeeping. The loop itself goes on with the next table.
        if (vacstmt->doVacuum && !vacuum_rel(relid, vacstmt, kRelkindTable))
            all_rels = false;
        if (vacstmt->doAnalyze)
            analyze_one(relid, vacstmt, use_own_xacts, anl_context);
    }
    return all_rels;
}

} // namespace

/* The owner of the own database (zq_database is shared and has no
 * catalog cache). */
static Oid database_owner(void)
{
    // Stays InvalidOid if no row matches. That is no user's OID, so may_process then refuses.
    Oid owner = InvalidOid;
    Relation relation = heap_open(ZQ_DATABASE_RELATION_ID, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(relation, SnapshotNow, 0, nullptr);
    HeapTuple tuple;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        if (HeapTupleGetOid(tuple) == MyDatabaseId) {
            owner = ((Form_zq_database)GETSTRUCT(tuple))->datdba;
            break;
        }
    }
    heap_endscan(scan);
    heap_close(relation, AccessShareLock);
    return owner;
}

bool zq_vacuum::may_process(Relation onerel)
{
    Oid user = GetUserId();
    if (superuser() || onerel->classRow->relowner == user)
        return true;
    // The owner of one database has no say over catalogs that all databases share. The lookup of
    // the database owner comes last because it has to scan zq_database.
    if (onerel->classRow->relisshared)
        return false;
    return database_owner() == user;
}

int zq_vacuum::compare_tids(const ItemPointerData *a, const ItemPointerData *b)
{
    BlockNumber ablk = ItemPointerGetBlockNumber(a), bblk = ItemPointerGetBlockNumber(b);
    // Compared rather than subtracted, since the difference of two unsigned block numbers need not
    // fit an int. The block decides first: (5,9) sorts before (7,1).
    if (ablk != bblk)
        return ablk < bblk ? -1 : 1;
    OffsetNumber aoff = ItemPointerGetOffsetNumber(a), boff = ItemPointerGetOffsetNumber(b);
    if (aoff != boff)
        return aoff < boff ? -1 : 1;
    return 0;
}

void zq_vacuum::clean_heap_page(Relation onerel, Buffer buffer, const OffsetNumber *offsets,
                                int noffsets)
{
    // The caller must hold the exclusive lock on the buffer. It still holds the lock and its pin
    // on return.
    Assert(BufferIsLockedByMe(buffer, BUF_EXCLUSIVE));
    OffsetNumber unused[MaxOffsetNumber];
    Page page = BufferGetPage(buffer);
    // From here to the end of the section an error becomes a PANIC, because the page would be
    // changed without its log record. The array is on the stack, so this code needs no allocation
    // inside.
    START_CRIT_SECTION();
    for (int i = 0; i < noffsets; i++) {
        ItemId itemid = PageGetItemId(page, offsets[i]);
        ItemIdSetFlags(itemid, ItemIdGetFlags(itemid) & ~ITEM_USED);
    }
    // Closes the gaps that the freed items leave, and fills unused with the offsets of the unused
    // item pointers. That list, not the one passed in, goes into the log record.
    int uncnt = PageRepairFragmentation(page, unused);
    if (!onerel->isTemp) {
        XLogRecPtr recptr = log_heap_clean(onerel, buffer, unused, uncnt);
        // The page carries the position of its log record, so that it is not written to disk
        // before the record is.
        PageSetLSN(page, recptr);
        PageSetTLI(page, ThisTimeLineID);
    } else {
        MyXactMadeTempRelUpdate = true;
    }
    END_CRIT_SECTION();
}

void zq_vacuum::report_index_stats(Relation indrel, const IndexBulkDeleteStats *stats, int level,
                                   bool vacuumed, const char *rusage)
{
    if (vacuumed)
        ereport(
            level,
            (errmsg("index \"%s\" now contains %.0f row versions in %u pages",
                    RelationGetRelationName(indrel), stats->num_index_tuples, stats->num_pages),
             errdetail("%.0f index row versions were removed.\n"
                       "%u index pages have been deleted, %u are currently reusable.\n"
                       "%s.",
                       stats->tuples_removed, stats->pages_deleted, stats->pages_free, rusage)));
    else
        ereport(level,
                (errmsg("index \"%s\" now contains %.0f row versions in %u pages",
                        RelationGetRelationName(indrel), stats->num_index_tuples, stats->num_pages),
                 errdetail("%u index pages have been deleted, %u are currently reusable.\n"
                           "%s.",
                           stats->pages_deleted, stats->pages_free, rusage)));
}

void vacuum(VacuumStmt *vacstmt, List *relids)
{
    const char *stmttype = vacstmt->doVacuum ? "VACUUM" : "ANALYZE";
    elevel = vacstmt->isVerbose ? INFO : DEBUG2;
    bool in_outer_xact = false;
    // VACUUM commits the transaction it was called in, so a transaction block has to be refused
    // before any work. ANALYZE can run inside one and merely remembers that it does.
    if (vacstmt->doVacuum)
        PreventTransactionChain(vacstmt, stmttype);
    else
        in_outer_xact = IsInTransactionChain(vacstmt);
    if (vacstmt->doVacuum && vacstmt->isFull && vacstmt->isFreeze)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("VACUUM FULL FREEZE is not supported"),
                        errhint("Use VACUUM FULL, then VACUUM FREEZE.")));
    /* Autovacuum passes its list; only the statement tells the collector
     * to forget dropped tables. */
    if (vacstmt->doVacuum && relids == NIL)
        zqstat_vacuum_tabstat();

    vac_context = AllocSetContextCreate(PortalContext != nullptr ? PortalContext : TopMemoryContext,
                                        "Vacuum", 0, 8192, 8 * 1024 * 1024);
    // True when neither a list nor a table was given. process_relations clears it if a table had
    // to be skipped.
    bool all_rels = (relids == NIL && vacstmt->relation == nullptr);
    List *relations = get_rel_oids(relids, vacstmt->relation);

    TransactionId initialOldestXmin = InvalidTransactionId;
    TransactionId initialFreezeLimit = InvalidTransactionId;
    // Taken before the first table is processed. A horizon read at the end could be newer than the
    // ones earlier tables were cleaned with and would promise too much.
    if (vacstmt->doVacuum && all_rels)
        vacuum_set_xid_limits(vacstmt, false, &initialOldestXmin, &initialFreezeLimit);

    // VACUUM needs its own transactions in any case. ANALYZE uses them outside a block for two or
    // more tables; for a single table, or inside a block, it stays in the caller's transaction.
    bool use_own_xacts = vacstmt->doVacuum || (!in_outer_xact && list_length(relations) > 1);
    MemoryContext anl_context = nullptr;
    if (!use_own_xacts)
        anl_context =
            AllocSetContextCreate(PortalContext != nullptr ? PortalContext : TopMemoryContext,
                                  "Analyze", 0, 8192, 8 * 1024 * 1024);
    else
        CommitTransactionCommand(); /* the statement's own transaction */

    // VacuumCostActive is a global of the backend. An error that jumped past this point would
    // leave it on and slow down later statements.
    ZQ_TRY();
    {
        all_rels = process_relations(relations, vacstmt, use_own_xacts, anl_context, all_rels);
    }
    ZQ_CATCH();
    {
        VacuumCostActive = false;
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    VacuumCostActive = false;

    /* The caller commits a transaction of its own when the statement ends. */
    if (use_own_xacts)
        start_own_transaction();

    // Order matters: the own row must hold the new horizons before vac_truncate_clog scans all
    // rows, or the old values would pull the minimum down.
    if (vacstmt->doVacuum && all_rels) {
        PrintFreeSpaceMapStatistics(elevel);
        vac_update_dbstats(MyDatabaseId, initialOldestXmin, initialFreezeLimit);
        vac_truncate_clog(initialOldestXmin, initialFreezeLimit);
    }
    MemoryContextDelete(vac_context);
    vac_context = nullptr;
    if (anl_context != nullptr)
        MemoryContextDelete(anl_context);
}

void vacuum_set_xid_limits(VacuumStmt *vacstmt, bool sharedRel, TransactionId *oldestXmin,
                           TransactionId *freezeLimit)
{
    *oldestXmin = GetOldestXmin(sharedRel);
    Assert(TransactionIdIsNormal(*oldestXmin));
    TransactionId limit;
    // FREEZE takes the newest cutoff possible, the oldest xmin itself. Otherwise it lies
    // 1073741823 transactions back: at 3000000000 the limit is 1926258177. In a young cluster the
    // subtraction wraps round to a high number, which still counts as older on the circle.
    if (vacstmt->isFreeze)
        limit = *oldestXmin;
    else
        limit = GetCurrentTransactionId() - (MaxTransactionId >> 2);
    // The subtraction can land on one of the reserved ids below the first normal one, which have
    // no place in the order.
    if (!TransactionIdIsNormal(limit))
        limit = FirstNormalTransactionId;
    // Rows newer than the oldest xmin may still be invisible to a running transaction, and
    // freezing would make them visible to it. The limit therefore must not pass that point.
    if (TransactionIdPrecedes(*oldestXmin, limit)) {
        ereport(WARNING, (errmsg("oldest xmin is far in the past"),
                          errhint("Close open transactions soon to avoid wraparound problems.")));
        limit = *oldestXmin;
    }
    *freezeLimit = limit;
}

void vac_update_relstats(Oid relid, BlockNumber num_pages, double num_tuples, bool hasindex)
{
    Relation rd = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    HeapTuple ctup = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(relid), 0, 0, 0);
    if (!HeapTupleIsValid(ctup))
        elog(ERROR, "zq_class entry for relid %u vanished during vacuuming", relid);
    // The cache supplies only the row's position. The row itself is fetched from the heap, because
    // a change to the cached copy would not reach the table.
    HeapTupleData rtup;
    rtup.t_self = ctup->t_self;
    ReleaseSysCache(ctup);
    Buffer buffer;
    if (!heap_fetch(rd, SnapshotNow, &rtup, &buffer, false, nullptr))
        elog(ERROR, "zq_class entry for relid %u vanished during vacuuming", relid);

    LockBuffer(buffer, BUF_EXCLUSIVE);
    // Points into the pinned buffer, so these assignments overwrite the stored row without making
    // a new version.
    auto *pgcform = (Form_zq_class)GETSTRUCT(&rtup);
    pgcform->relpages = (int32)num_pages;
    pgcform->reltuples = (float4)num_tuples;
    pgcform->relhasindex = hasindex;
    // Without an index there can be no primary key. If indexes remain the flag is left alone,
    // since the arguments do not say whether one of them is the key.
    if (!hasindex)
        pgcform->relhaspkey = false;
    LockBuffer(buffer, BUF_UNLOCK);

    /* Other backends reread the row; this one's relation cache too. */
    CacheInvalidateHeapTuple(rd, &rtup);
    WriteBuffer(buffer);
    heap_close(rd, RowExclusiveLock);
}

void vac_open_indexes(Relation relation, LockMode lockmode, int *nindexes, Relation **Irel)
{
    // A table without indexes yields a count of 0 and a null array, which vac_close_indexes
    // accepts.
    List *indexoidlist = RelationGetIndexList(relation);
    *nindexes = list_length(indexoidlist);
    *Irel = *nindexes > 0 ? palloc_array(Relation, *nindexes) : nullptr;
    int i = 0;
    ListCell *lc;
    foreach (lc, indexoidlist) {
        Relation ind = index_open(lfirst_oid(lc));
        LockRelation(&ind->lockInfo, lockmode);
        (*Irel)[i++] = ind;
    }
    list_free(indexoidlist);
}

void vac_close_indexes(int nindexes, Relation *Irel, LockMode lockmode)
{
    if (Irel == nullptr)
        return;
    while (nindexes--) {
        Relation ind = Irel[nindexes];
        // With NoLock the locks stay until the transaction ends. The array is freed either way and
        // must not be used after the call.
        if (lockmode != NoLock)
            UnlockRelation(&ind->lockInfo, lockmode);
        index_close(ind);
    }
    pfree(Irel);
}

bool vac_is_partial_index(Relation indrel)
{
    // An access method that does not store nulls can leave rows out just as a predicate does, so
    // its indexes count as partial: their entries need not equal the rows of the table.
    if (!indrel->accessMethod->amnullsindexed)
        return true;
    return !heap_attisnull(indrel->indexTuple, Anum_zq_index_indpred);
}

int zq_vacuum::vacuum_delay_msec(void)
{
    // With an interrupt waiting there is no sleep, so that it is serviced sooner. Below the limit
    // the balance simply goes on growing.
    if (!VacuumCostActive || InterruptPending || VacuumCostBalance < VacuumCostLimit)
        return 0;
    // Scales the delay with the overshoot, in whole milliseconds: delay 10, balance 250 and limit
    // 200 give 12. A balance of 1000 would give 50 and is capped at 4 * 10 = 40.
    int msec = VacuumCostDelay * VacuumCostBalance / VacuumCostLimit;
    return std::min(msec, VacuumCostDelay * 4);
}

void vacuum_delay_point(void)
{
    CHECK_FOR_INTERRUPTS();
    int msec = zq_vacuum::vacuum_delay_msec();
    if (msec > 0) {
        /* The sleep ends early on a signal; interrupts are serviced below. */
        zq_usleep(msec * 1000L);
        // Cleared only after a sleep, so costs that have not yet reached the limit carry over to
        // the next call.
        VacuumCostBalance = 0;
        CHECK_FOR_INTERRUPTS();
    }
}
