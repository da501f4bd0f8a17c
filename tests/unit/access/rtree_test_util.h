/*
 * Fixture of the R-tree tests: the box table with an R-tree box index "ri"
 * and a walk of the tree that checks its shape.
 */
#ifndef ZQ_TESTS_UNIT_ACCESS_RTREE_TEST_UTIL_H
#define ZQ_TESTS_UNIT_ACCESS_RTREE_TEST_UTIL_H

#include "server/access/rtree/rtree_internal.h"
#include "tests/unit/access/box_index_test_util.h"

class RtreeTest : public BoxIndexTest
{
  protected:
    RtreeTest() : BoxIndexTest("rtree", "ri") {}

    /* The tree's shape: leaves all at one depth, every inner key exactly
     * covering the keys of its child, counts per level. */
    struct Shape {
        int depth = -1;
        int leafEntries = 0;
        std::vector<int> pagesPerLevel;
        bool sound = true;
    };

    Shape Walk()
    {
        Shape s;
        WalkPage(RT_ROOT_BLKNO, 0, nullptr, &s);
        return s;
    }

    void WalkPage(BlockNumber blkno, int depth, const Box *cover, Shape *s)
    {
        Buffer buf = ReadBuffer(index_, blkno);
        Page page = BufferGetPage(buf);
        if (int(s->pagesPerLevel.size()) <= depth)
            s->pagesPerLevel.resize(size_t(depth) + 1);
        s->pagesPerLevel[size_t(depth)]++;
        bool leaf = RTPageIsLeaf(page);
        if (leaf) {
            if (s->depth >= 0 && s->depth != depth)
                s->sound = false;
            s->depth = depth;
        }
        std::vector<std::pair<BlockNumber, Box>> children;
        for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++) {
            IndexTuple itup = RTPageGetItem(page, off);
            Box key = geo_load<Box>(DatumGetPointer(RTEntryKey(itup)));
            if (cover != nullptr && !Covers(*cover, key))
                s->sound = false;
            if (leaf)
                s->leafEntries++;
            else
                children.push_back({ItemPointerGetBlockNumber(&itup->t_tid), key});
        }
        ReleaseBuffer(buf);
        for (auto &[child, key] : children)
            WalkPage(child, depth + 1, &key, s);
    }

    /* Entries of a page: the child block of each inner entry, or the
     * number of entries of a leaf as one element. */
    std::vector<BlockNumber> Children(BlockNumber blkno, bool *leaf = nullptr)
    {
        Buffer buf = ReadBuffer(index_, blkno);
        Page page = BufferGetPage(buf);
        std::vector<BlockNumber> out;
        if (leaf != nullptr)
            *leaf = RTPageIsLeaf(page);
        for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++)
            out.push_back(ItemPointerGetBlockNumber(&RTPageGetItem(page, off)->t_tid));
        ReleaseBuffer(buf);
        return out;
    }
};

#endif
