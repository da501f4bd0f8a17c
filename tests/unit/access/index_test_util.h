/*
 * Fixture of the index and TOAST tests: the status logs of TransamTest, a
 * pool large enough to keep the test's relations, the test process as a
 * backend with storage access, and tables and indexes made as local
 * relations: a table with the heap's local-relation record (relkind 'r'),
 * an index shaped as index creation makes one (its descriptor from the
 * table's columns, its zq_index row, its access method information); the
 * replay of an index's WAL records as crash recovery does it.
 *
 * Transactions are real ones, run with the test's memory context current:
 * SetUp leaves the test inside one; Commit, Abort and Begin end and start
 * them, NextCommand lets the transaction see its own rows.  Relations are
 * made in a transaction that commits (an aborted one takes their records
 * with it), and their records outlive the test's transactions.  After a
 * caught ERROR the test calls AbortAfterError, which aborts the transaction
 * (releasing its locks and pins) and starts the next.
 */
#ifndef ZQ_TESTS_UNIT_ACCESS_INDEX_TEST_UTIL_H
#define ZQ_TESTS_UNIT_ACCESS_INDEX_TEST_UTIL_H

#include <memory>
#include <vector>

#include "server/access/heap/heapam.h"
#include "server/access/heap/heapxlog.h"
#include "server/access/index/genam.h"
#include "server/catalog/index.h"
#include "server/catalog/relcache.h"
#include "server/foundation/stringinfo.h"
#include "server/storage/file/fd.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/lwlock.h"
#include "server/storage/procarray.h"
#include "server/transam/rmgr.h"
#include "server/transam/xact.h"
#include "server/transam/xlog_internal.h"
#include "server/transam/xlogutils.h"
#include "server/types/oid.h"
#include "tests/unit/access/access_test_util.h"
#include "tests/unit/access/index_info_util.h"
#include "tests/unit/transam/transam_fixture.h"

/* A heap tid as one number, for sets and maps of tids. */
inline uint64 tid_key(const ItemPointerData &tid)
{
    return uint64(ItemPointerGetBlockNumber(&tid)) << 16 | ItemPointerGetOffsetNumber(&tid);
}

/* Operator classes of the tests. */
constexpr Oid INT4_BTREE_OPS = 4983;
constexpr Oid TEXT_BTREE_OPS = 1994;
constexpr Oid OID_BTREE_OPS = 1989;
constexpr Oid INT4_HASH_OPS = 5004;
constexpr Oid BTREE_AM = 403;
constexpr Oid HASH_AM = 405;

/* Tables, indexes, rows and scans of the tests, for any fixture whose
 * process runs transactions. */
struct TestRelations {

    /* The records are made in the current transaction; create: with new
     * storage (else the files exist already). */
    static Relation MakeTable(const char *name, Oid oid, const std::vector<Oid> &types,
                              bool create = true);

    static Relation MakeIndex(const char *name, Oid oid, Relation heap,
                              const std::vector<AttrNumber> &keys,
                              const std::vector<Oid> &opclasses, bool unique, Oid am = BTREE_AM,
                              bool create = true);

    /* index_build with the references the build gives back when it
     * closes both relations. */
    static void BuildIndex(Relation heap, Relation index);

    static void CreateStorage(Relation rel);

    /* Inserts a row and its entries in every given index; its tid. */
    static ItemPointerData InsertRow(Relation heap, const std::vector<Relation> &indexes,
                                     std::vector<Datum> values, std::vector<bool> isnull = {});

    /* The index entry of a stored row. */
    static void InsertEntry(Relation index, Relation heap, HeapTuple tup);

    /* The heap tids an index scan returns (entries only, no heap fetch). */
    static std::vector<ItemPointerData> ScanTids(Relation heap, Relation index,
                                                 std::vector<ScanKeyData> keys,
                                                 ScanDirection dir = ForwardScanDirection,
                                                 Snapshot snapshot = SnapshotNow);

    /* Replays, as crash recovery does, the records of resource manager
     * rmid about relation file relNode from the last checkpoint on (the
     * full-page images first), between the manager's start-up and
     * clean-up; after each record stopAfter (when given) may end the
     * replay.  Without apply the records are only handed to stopAfter. */
    static void ReplayRelationWal(RmgrId rmid, Oid relNode,
                                  const std::function<bool(XLogRecordHeader *)> &stopAfter,
                                  bool apply = true);

    /* A key "column op argument" with the operator's function. */
    static ScanKeyData Key(AttrNumber attno, StrategyNumber strategy, RegProcedure proc, Datum arg,
                           Oid subtype = InvalidOid);
};

/* Record data for the description tests, from little-endian fields:
 * target-shaped records start with a file node (1663/1/16385). */
struct WalBody {
    char bytes[64] = {};
    zq_heapxlog::WalWriter w{bytes};
    WalBody &node();
    WalBody &tid(BlockNumber block, OffsetNumber off);
    WalBody &u32(uint32 v);
    WalBody &u16(uint16 v);
    WalBody &pad(int n);
    std::string str() { return std::string(bytes, w.length()); }
};

/* The text a resource manager's description routine gives record data. */
std::string describe_record(void (*desc)(StringInfoData *, uint8, char *), uint8 info,
                            const std::string &data);

class IndexTest : public TransamTest, public TestRelations
{
  protected:
    IndexTest() { nbuffers_ = 1024; }

    void SetUp() override;

    void TearDown() override;

    /* ---- Transactions ---- */

    void Begin();

    void Commit();

    void Abort();

    void End(bool commit) { commit ? Commit() : Abort(); }

    /* The transaction sees what its earlier commands did. */
    static void NextCommand() { CommandCounterIncrement(); }

    /* After a caught ERROR: the transaction is aborted, the next begins. */
    void AbortAfterError();

    /* Waits (up to 30 s) until the backend with this pid sleeps on a
     * heavyweight lock. */
    static bool WaitsForLock(pid_t pid);

    /* A backend child that inherits the relations but none of the test
     * process's storage handles; fn runs in a transaction of its own,
     * committed when it returns 0.  Fork it while the test process is
     * outside any transaction and holds no lock. */
    pid_t IndexBackend(const std::function<int()> &fn);

  private:
    std::unique_ptr<ZqCacheGrowthAllowed> cacheGrowth_;
};

#endif
