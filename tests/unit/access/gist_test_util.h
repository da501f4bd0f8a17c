/*
 * Fixture of the GiST tests: the box table with a GiST box index "gi", and a
 * walk of the tree that checks its shape.
 */
#ifndef ZQ_TESTS_UNIT_ACCESS_GIST_TEST_UTIL_H
#define ZQ_TESTS_UNIT_ACCESS_GIST_TEST_UTIL_H

#include <optional>

#include "server/access/gist/gist_internal.h"
#include "tests/unit/access/box_index_test_util.h"

class GistTest : public BoxIndexTest
{
  protected:
    GistTest() : BoxIndexTest("gist", "gi") {}

    /* The tree's shape: leaves all at one depth, every key within the key
     * of its parent entry, no page reached twice or reached when freed, and
     * counts. */
    struct Shape {
        int depth = -1;
        int leafEntries = 0;
        int invalidEntries = 0;
        int pages = 0;
        bool sound = true;
        std::set<BlockNumber> seen;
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
        bool again = !s->seen.insert(blkno).second;
        if (again || GistPageIsDeleted(page))
            s->sound = false;
        if (again) {
            /* Reached twice: not walked again (a cycle would never end). */
            LockBuffer(buf, BUF_UNLOCK);
            ReleaseBuffer(buf);
            return;
        }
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
            if (cover != nullptr && !Covers(*cover, key))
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
};

#endif
