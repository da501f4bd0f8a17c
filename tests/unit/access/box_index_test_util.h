/*
 * What the tests of the spatial indexes share: boxes as values, random
 * boxes, the box predicate of each of the twelve strategies, and a fixture
 * of a table of one box column (its rows are never stored: entries point
 * at made-up heap tids) with an index on it, inserts, scans, the rows a
 * scan must return, and the index's pages as bytes (to compare, save and
 * put back).
 */
#ifndef ZQ_TESTS_UNIT_ACCESS_BOX_INDEX_TEST_UTIL_H
#define ZQ_TESTS_UNIT_ACCESS_BOX_INDEX_TEST_UTIL_H

#include <map>
#include <random>
#include <set>

#include "server/catalog/catalog_optab.h"
#include "server/foundation/fmgrprotos.h"
#include "server/storage/smgr/smgr.h"
#include "server/types/geo_decls.h"
#include "tests/unit/access/index_test_util.h"

/* A built-in access method and one of its operator classes, by name (the
 * fixture runs without catalog caches). */
inline Oid am_oid(const char *amname)
{
    for (int i = 0; i < builtin_am_count; i++)
        if (strcmp(NameStr(builtin_am_rows[i].row.amname), amname) == 0)
            return builtin_am_rows[i].oid;
    ADD_FAILURE() << "no access method " << amname;
    return InvalidOid;
}

inline Oid opclass_oid(const char *amname, const char *opcname)
{
    Oid am = am_oid(amname);
    for (int i = 0; i < builtin_opclass_count; i++)
        if (builtin_opclass_rows[i].opcamid == am &&
            strcmp(builtin_opclass_rows[i].opcname, opcname) == 0)
            return builtin_opclass_rows[i].oid;
    ADD_FAILURE() << "no operator class " << amname << "/" << opcname;
    return InvalidOid;
}

inline Box make_box(double x1, double y1, double x2, double y2)
{
    return box_fill(x1, x2, y1, y2);
}

/* A box of sides up to maxside somewhere in [0, extent)^2. */
inline Box random_box(std::mt19937 &rng, double extent, double maxside)
{
    std::uniform_real_distribution<double> pos(0, extent), side(0, maxside);
    double x = pos(rng), y = pos(rng);
    return make_box(x, y, x + side(rng), y + side(rng));
}

/* A coordinate of the kinds that try the edges of the box methods: not a
 * number, infinite, huge, or on a grid finer than the tolerance (1e-6) of
 * the geometric comparisons. */
inline double edge_coordinate(std::mt19937 &rng)
{
    std::uniform_int_distribution<int> kind(0, 9), grid(0, 39);
    switch (kind(rng)) {
    case 0:
        return NAN;
    case 1:
        return INFINITY;
    case 2:
        return -INFINITY;
    case 3:
        return grid(rng) % 2 ? 1e300 : -1e300;
    default:
        return grid(rng) / 4 + (grid(rng) % 4) * 4e-7;
    }
}

inline Box edge_box(std::mt19937 &rng)
{
    return make_box(edge_coordinate(rng), edge_coordinate(rng), edge_coordinate(rng),
                    edge_coordinate(rng));
}

/* The box operator's function of each of the twelve strategies. */
constexpr RegProcedure kBoxStrategyProcs[] = {
    F_BOX_LEFT,    F_BOX_OVERLEFT,  F_BOX_OVERLAP,   F_BOX_OVERRIGHT, F_BOX_RIGHT, F_BOX_SAME,
    F_BOX_CONTAIN, F_BOX_CONTAINED, F_BOX_OVERBELOW, F_BOX_BELOW,     F_BOX_ABOVE, F_BOX_OVERABOVE};

/* The box predicate a leaf applies for each of the twelve strategies. */
inline bool box_strategy_holds(uint16 strategy, const Box &key, const Box &q)
{
    static const ZQFunction preds[] = {box_left,      box_overleft, box_overlap, box_overright,
                                       box_right,     box_same,     box_contain, box_contained,
                                       box_overbelow, box_below,    box_above,   box_overabove};
    return DatumGetBool(
        DirectFunctionCall2(preds[strategy - 1], PointerGetDatum(&key), PointerGetDatum(&q)));
}

/* A bulk delete of the entries whose heap tids (as tid_key) are in gone. */
inline IndexBulkDeleteStats *BulkDelete(Relation index, const std::set<uint64> &gone)
{
    return index_bulk_delete(
        index,
        [](ItemPointer tid, void *state) {
            return static_cast<const std::set<uint64> *>(state)->count(tid_key(*tid)) > 0;
        },
        const_cast<std::set<uint64> *>(&gone));
}

/* A table "t" of one box column with the index "name" of the method's
 * box_ops class on it, made and committed by SetUp. */
class BoxIndexTest : public IndexTest
{
  protected:
    BoxIndexTest(const char *am, const char *name) : am_(am), name_(name) {}

    void SetUp() override
    {
        IndexTest::SetUp();
        table_ = MakeTable("t", 16384, {BOXOID});
        index_ =
            MakeIndex(name_, 16385, table_, {1}, {opclass_oid(am_, "box_ops")}, false, am_oid(am_));
        BuildIndex(table_, index_);
        Commit();
        Begin();
    }

    /* Inserts an entry for made-up row n; its tid. */
    ItemPointerData Insert(const Box &b, int n)
    {
        Datum d = geo_datum(b);
        bool isnull = false;
        ItemPointerData tid;
        ItemPointerSet(&tid, BlockNumber(n / 100 + 1), OffsetNumber(n % 100 + 1));
        index_insert(index_, &d, &isnull, &tid, table_, false);
        pfree(DatumGetPointer(d));
        boxes_[tid_key(tid)] = b;
        return tid;
    }

    static ScanKeyData StrategyKey(uint16 strategy, const Box &q)
    {
        return Key(1, strategy, kBoxStrategyProcs[strategy - 1], geo_datum(q));
    }

    std::vector<ItemPointerData> Scan(uint16 strategy, const Box &q)
    {
        return ScanTids(table_, index_, {StrategyKey(strategy, q)});
    }

    /* What a scan must return: the inserted rows whose box passes. */
    std::multiset<uint64> Expected(uint16 strategy, const Box &q, const std::set<uint64> &gone = {})
    {
        std::multiset<uint64> out;
        for (const auto &[key, b] : boxes_)
            if (!gone.count(key) && box_strategy_holds(strategy, b, q))
                out.insert(key);
        return out;
    }

    static std::multiset<uint64> Keys(const std::vector<ItemPointerData> &tids)
    {
        std::multiset<uint64> out;
        for (const ItemPointerData &t : tids)
            out.insert(tid_key(t));
        return out;
    }

    /* Mark, read on and restore gives the entries after the mark again; a
     * batch fetch over fewer matches than asked returns them all and ends. */
    void CheckMarkRestoreAndBatches()
    {
        std::mt19937 rng(3);
        for (int n = 0; n < 2000; n++)
            Insert(random_box(rng, 100, 3), n);
        Box all = make_box(-1, -1, 200, 200);
        ScanKeyData key = StrategyKey(3, all);
        IndexScanDescriptor scan = index_beginscan(table_, index_, SnapshotNow, 1, &key);
        std::vector<uint64> seen;
        for (int i = 0; i < 700; i++) {
            ASSERT_TRUE(index_getnext_indexitem(scan, ForwardScanDirection));
            seen.push_back(tid_key(scan->xs_ctup.t_self));
        }
        index_markpos(scan);
        std::vector<uint64> after, again;
        for (int i = 0; i < 600; i++) {
            ASSERT_TRUE(index_getnext_indexitem(scan, ForwardScanDirection));
            after.push_back(tid_key(scan->xs_ctup.t_self));
        }
        index_restrpos(scan);
        for (int i = 0; i < 600; i++) {
            ASSERT_TRUE(index_getnext_indexitem(scan, ForwardScanDirection));
            again.push_back(tid_key(scan->xs_ctup.t_self));
        }
        EXPECT_EQ(after, again);
        while (index_getnext_indexitem(scan, ForwardScanDirection))
            after.push_back(tid_key(scan->xs_ctup.t_self));
        seen.insert(seen.end(), after.begin(), after.end());
        EXPECT_EQ(std::multiset<uint64>(seen.begin(), seen.end()), Expected(3, all));
        index_endscan(scan);

        Box small = make_box(10, 10, 14, 14);
        ScanKeyData k2 = StrategyKey(3, small);
        scan = index_beginscan_multi(index_, SnapshotNow, 1, &k2);
        std::vector<ItemPointerData> tids(Expected(3, small).size() + 10);
        int32 got = 0;
        EXPECT_FALSE(index_getmulti(scan, tids.data(), int32(tids.size()), &got));
        EXPECT_EQ(size_t(got), Expected(3, small).size());
        EXPECT_FALSE(index_getmulti(scan, tids.data(), int32(tids.size()), &got));
        EXPECT_EQ(got, 0);
        index_endscan(scan);
    }

    /* The index's blocks as bytes, through the buffer pool. */
    std::vector<std::string> Pages()
    {
        std::vector<std::string> out;
        for (BlockNumber blk = 0; blk < RelationGetNumberOfBlocks(index_); blk++) {
            Buffer buf = ReadBuffer(index_, blk);
            out.emplace_back(BufferGetPage(buf), BLCKSZ);
            ReleaseBuffer(buf);
        }
        return out;
    }

    /* Makes the index's file hold exactly these pages, with no buffer of
     * it left in the pool. */
    void PutPages(const std::vector<std::string> &pages)
    {
        FlushRelationBuffers(index_);
        DropRelFileNodeBuffers(index_->node, false, 0);
        RelationOpenSmgr(index_);
        smgrtruncate(index_->smgr, 0, false);
        for (size_t i = 0; i < pages.size(); i++)
            smgrextend(index_->smgr, BlockNumber(i), const_cast<char *>(pages[i].data()), false);
    }

    /* Whether the index holds exactly the pages before, followed only by
     * new (all-zero) blocks: what a change that failed may leave. */
    bool UnchangedButNewBlocks(const std::vector<std::string> &before)
    {
        std::vector<std::string> after = Pages();
        if (after.size() < before.size())
            return false;
        for (size_t blk = before.size(); blk < after.size(); blk++)
            if (!PageIsNew(after[blk].data()))
                return false;
        after.resize(before.size());
        return after == before;
    }

    /* Whether inner is within outer (exactly). */
    static bool Covers(const Box &outer, const Box &inner)
    {
        return inner.high.x <= outer.high.x && inner.high.y <= outer.high.y &&
               inner.low.x >= outer.low.x && inner.low.y >= outer.low.y;
    }

    Relation table_ = nullptr;
    Relation index_ = nullptr;
    std::map<uint64, Box> boxes_;

  private:
    const char *am_;
    const char *name_;
};

#endif
