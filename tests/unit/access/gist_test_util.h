/*
 * Fixture of the GiST tests: a table of one box column (its rows are never
 * stored: entries point at made-up heap tids) with a GiST box index "gi",
 * boxes as values, scans, and a walk of the tree that checks its shape.
 */
#ifndef ZQ_TESTS_UNIT_ACCESS_GIST_TEST_UTIL_H
#define ZQ_TESTS_UNIT_ACCESS_GIST_TEST_UTIL_H

#include <map>
#include <optional>
#include <random>
#include <set>

#include "server/access/gist/gist_internal.h"
#include "server/foundation/fmgrprotos.h"
#include "server/types/geo_decls.h"
#include "tests/unit/access/index_test_util.h"

constexpr Oid GIST_AM = 783;
constexpr Oid GIST_BOX_OPS = 5054;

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

inline uint64 tid_key(const ItemPointerData &tid)
{
    return uint64(ItemPointerGetBlockNumber(&tid)) << 16 | ItemPointerGetOffsetNumber(&tid);
}

/* The box predicate a leaf applies for each of the twelve strategies. */
inline bool box_strategy_holds(uint16 strategy, const Box &key, const Box &q)
{
    static const ZQFunction preds[] = {box_left,      box_overleft, box_overlap, box_overright,
                                       box_right,     box_same,     box_contain, box_contained,
                                       box_overbelow, box_below,    box_above,   box_overabove};
    return DatumGetBool(
        DirectFunctionCall2(preds[strategy - 1], PointerGetDatum(&key), PointerGetDatum(&q)));
}

class GistTest : public IndexTest
{
  protected:
    void SetUp() override
    {
        IndexTest::SetUp();
        table_ = MakeTable("t", 16384, {BOXOID});
        index_ = MakeIndex("gi", 16385, table_, {1}, {GIST_BOX_OPS}, false, GIST_AM);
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

    std::vector<ItemPointerData> Scan(uint16 strategy, const Box &q)
    {
        return ScanTids(table_, index_, {Key(1, strategy, F_BOX_OVERLAP, geo_datum(q))});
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

    /* The tree's shape: leaves all at one depth, every key within the key
     * of its parent entry, and counts. */
    struct Shape {
        int depth = -1;
        int leafEntries = 0;
        int invalidEntries = 0;
        int pages = 0;
        bool sound = true;
    };

    Shape Walk()
    {
        Shape s;
        WalkPage(GIST_ROOT_BLKNO, 0, nullptr, &s);
        return s;
    }

    void WalkPage(BlockNumber blkno, int depth, const Box *cover, Shape *s)
    {
        Buffer buf = ReadBuffer(index_, blkno);
        LockBuffer(buf, BUF_SHARE);
        Page page = BufferGetPage(buf);
        s->pages++;
        bool leaf = GistPageIsLeaf(page);
        if (leaf) {
            if (s->depth >= 0 && s->depth != depth)
                s->sound = false;
            s->depth = depth;
        }
        std::vector<std::pair<BlockNumber, std::optional<Box>>> children;
        for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++) {
            IndexTuple itup = GistPageGetItem(page, off);
            if (!leaf && GistTupleIsInvalid(itup)) {
                s->invalidEntries++;
                children.push_back({ItemPointerGetBlockNumber(&itup->t_tid), std::nullopt});
                continue;
            }
            Box key = geo_load<Box>((char *)itup + sizeof(IndexTupleData));
            if (cover != nullptr && !(key.high.x <= cover->high.x && key.high.y <= cover->high.y &&
                                      key.low.x >= cover->low.x && key.low.y >= cover->low.y))
                s->sound = false;
            if (leaf)
                s->leafEntries++;
            else
                children.push_back({ItemPointerGetBlockNumber(&itup->t_tid), key});
        }
        LockBuffer(buf, BUF_UNLOCK);
        ReleaseBuffer(buf);
        for (auto &[child, key] : children)
            WalkPage(child, depth + 1, key ? &*key : nullptr, s);
    }

    Relation table_ = nullptr;
    Relation index_ = nullptr;
    std::map<uint64, Box> boxes_;
};

#endif
