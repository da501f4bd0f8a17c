// TID bitmaps: exact and lossy pages, union, intersection, iteration order.
#include <string>
#include <vector>

#include "server/nodes/tidbitmap.h"
#include "tests/support/zq_test.h"

/* Tuple ids in the 6-byte layout of the page format. */
static std::vector<uint16> tids(std::initializer_list<std::pair<uint32, uint16>> list)
{
    std::vector<uint16> v;
    for (auto &t : list) {
        v.push_back((uint16)(t.first >> 16));
        v.push_back((uint16)(t.first & 0xFFFF));
        v.push_back(t.second);
    }
    return v;
}

static void add(TIDBitmap *tbm, std::initializer_list<std::pair<uint32, uint16>> list)
{
    std::vector<uint16> v = tids(list);
    tbm_add_tuples(tbm, (const ItemPointerData *)v.data(), (int)list.size());
}

/* "block:off,off" per page, lossy pages as "block:L". */
static std::string iterate(TIDBitmap *tbm)
{
    std::string s;
    tbm_begin_iterate(tbm);
    TbmPageResult *r;
    while ((r = tbm_iterate(tbm)) != NULL) {
        if (!s.empty())
            s += " ";
        s += std::to_string(r->block) + ":";
        if (r->count < 0)
            s += "L";
        for (int i = 0; i < r->count; i++)
            s += (i ? "," : "") + std::to_string(r->offsets[i]);
    }
    return s;
}

struct Counts {
    int entries, exact, chunks, limit, status;
};
static Counts counts(TIDBitmap *tbm)
{
    Counts c;
    tbm_counts(tbm, &c.entries, &c.exact, &c.chunks, &c.limit, &c.status);
    return c;
}

TEST(TIDBitmap, CreateLimits)
{
    EXPECT_EQ(counts(tbm_create(0)).limit, 16);
    EXPECT_EQ(counts(tbm_create(5600)).limit, 100);
    EXPECT_EQ(counts(tbm_create(0x7FFFFFFFFFFFL)).limit, 2147483646);
    TIDBitmap *t = tbm_create(0);
    EXPECT_TRUE(tbm_is_empty(t));
    tbm_begin_iterate(t);
    EXPECT_EQ(tbm_iterate(t), nullptr);
    tbm_free(t);
}

TEST(TIDBitmap, OnePageInlineAndErrors)
{
    TIDBitmap *t = tbm_create(1 << 20);
    add(t, {{5, 1}, {5, 3}});
    Counts c = counts(t);
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.entries, 1);
    EXPECT_EQ(iterate(t), "5:1,3");

    TIDBitmap *e = tbm_create(0);
    std::vector<uint16> bad0 = tids({{1, 0}}), bad256 = tids({{1, 256}});
    EXPECT_ZQ_ERROR(tbm_add_tuples(e, (const ItemPointerData *)bad0.data(), 1),
                    ERRCODE_INTERNAL_ERROR, "tuple offset out of range: 0");
    EXPECT_ZQ_ERROR(tbm_add_tuples(e, (const ItemPointerData *)bad256.data(), 1),
                    ERRCODE_INTERNAL_ERROR, "tuple offset out of range: 256");

    // Block numbers use both 16-bit halves.
    TIDBitmap *big = tbm_create(1 << 20);
    add(big, {{70000, 255}, {3, 2}});
    EXPECT_EQ(iterate(big), "3:2 70000:255");
}

TEST(TIDBitmap, LossyPagesStayWithinTheLimit)
{
    TIDBitmap *t = tbm_create(0); // limit 16
    for (uint32 b = 1; b <= 17; b++)
        add(t, {{b, 1}});
    Counts c = counts(t);
    EXPECT_EQ(c.entries, 16);
    EXPECT_EQ(c.exact, 15);
    EXPECT_EQ(c.chunks, 1);
    std::string s = iterate(t);
    // 17 pages in block order, two of them lossy.
    int lossy = 0, pages = 0;
    uint32 last = 0;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = s.find(' ', pos);
        std::string item = s.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        uint32 blk = (uint32)std::stoul(item);
        EXPECT_GT(blk, last);
        last = blk;
        pages++;
        if (item.back() == 'L')
            lossy++;
        pos = end == std::string::npos ? s.size() : end + 1;
    }
    EXPECT_EQ(pages, 17);
    EXPECT_EQ(lossy, 2);

    // Adding to a lossy page changes nothing.
    TIDBitmap *u = tbm_create(0);
    for (uint32 b = 1; b <= 17; b++)
        add(u, {{b, 1}});
    Counts before = counts(u);
    std::string text_before = iterate(u);
    TIDBitmap *v = tbm_create(0);
    for (uint32 b = 1; b <= 17; b++)
        add(v, {{b, 1}});
    for (uint32 b = 1; b <= 17; b++)
        add(v, {{b, 1}});
    EXPECT_EQ(counts(v).entries, before.entries);
    EXPECT_EQ(iterate(v), text_before);
}

TEST(TIDBitmap, ChunkFirstPageJoinsTheChunk)
{
    // Page 512 exact, then page 513 made lossy through a union with a chunk.
    TIDBitmap *a = tbm_create(1 << 20);
    add(a, {{512, 4}, {600, 1}});
    TIDBitmap *lossy = tbm_create(0);
    for (uint32 b = 513; b <= 529; b++)
        add(lossy, {{b, 1}});
    tbm_union(a, lossy);
    std::string s = iterate(a);
    EXPECT_EQ(s.rfind("512:L", 0), 0u) << s; // 512 is now the chunk's lossy first page
    EXPECT_NE(s.find("600:1"), std::string::npos);
}

TEST(TIDBitmap, UnionAndIntersect)
{
    TIDBitmap *a = tbm_create(1 << 20);
    add(a, {{1, 1}, {1, 2}, {2, 5}, {7, 3}});
    TIDBitmap *b = tbm_create(1 << 20);
    add(b, {{1, 2}, {1, 9}, {3, 4}});
    tbm_union(a, b);
    EXPECT_EQ(iterate(a), "1:1,2,9 2:5 3:4 7:3");

    TIDBitmap *c = tbm_create(1 << 20);
    add(c, {{1, 2}, {2, 6}, {3, 4}, {3, 5}});
    TIDBitmap *d = tbm_create(1 << 20);
    add(d, {{1, 1}, {1, 2}, {2, 5}, {3, 4}, {9, 9}});
    tbm_intersect(d, c);
    EXPECT_EQ(iterate(d), "1:2 3:4");
    EXPECT_EQ(counts(d).exact, 2);

    // An exact page that is lossy on the other side becomes lossy.  Seventeen
    // pages in seventeen chunks, one over the limit: every page turns lossy.
    TIDBitmap *f = tbm_create(0);
    for (uint32 k = 0; k < 17; k++)
        add(f, {{7 + 256 * k, 1}});
    EXPECT_EQ(counts(f).chunks, 17);
    EXPECT_EQ(counts(f).entries, 17); // over the limit; nothing more can be done
    TIDBitmap *e = tbm_create(1 << 20);
    add(e, {{7, 1}, {8, 1}});
    tbm_intersect(e, f);
    EXPECT_EQ(iterate(e), "7:L");
    // The same from a single inline page, which then needs the page table.
    TIDBitmap *one = tbm_create(1 << 20);
    add(one, {{7, 3}});
    tbm_intersect(one, f);
    EXPECT_EQ(counts(one).status, 2);
    EXPECT_EQ(counts(one).chunks, 1);
    EXPECT_EQ(iterate(one), "7:L");
    // And a chunk keeps only pages the other side has.
    TIDBitmap *f2 = tbm_create(1 << 20);
    add(f2, {{263, 2}, {300, 1}});
    tbm_intersect(f, f2);
    EXPECT_EQ(iterate(f), "263:L");

    // Intersecting with an empty bitmap empties the first; one page goes back to status 0.
    TIDBitmap *g = tbm_create(1 << 20);
    add(g, {{4, 4}});
    tbm_intersect(g, tbm_create(0));
    EXPECT_TRUE(tbm_is_empty(g));
    EXPECT_EQ(counts(g).status, 0);
    TIDBitmap *h = tbm_create(1 << 20);
    add(h, {{4, 4}, {5, 5}});
    tbm_intersect(h, tbm_create(0));
    EXPECT_TRUE(tbm_is_empty(h));
    EXPECT_EQ(iterate(h), "");
}

TEST(TIDBitmap, PageTableGrowsPastItsInitialSize)
{
    // Far more pages than the table is first made for, added in descending
    // order and spread over several chunks' worth of block numbers.
    const uint32 npages = 1000;
    TIDBitmap *t = tbm_create(1 << 20);
    for (uint32 b = npages; b >= 1; b--)
        add(t, {{b * 3, (uint16)(b % 255 + 1)}});
    Counts c = counts(t);
    EXPECT_EQ(c.status, 2);
    EXPECT_EQ(c.entries, (int)npages);
    EXPECT_EQ(c.exact, (int)npages);
    EXPECT_EQ(c.chunks, 0);

    // Intersecting removes entries while walking the table: keep even pages.
    TIDBitmap *even = tbm_create(1 << 20);
    for (uint32 b = 2; b <= npages; b += 2)
        add(even, {{b * 3, (uint16)(b % 255 + 1)}});
    tbm_intersect(t, even);
    EXPECT_EQ(counts(t).exact, (int)npages / 2);

    tbm_begin_iterate(t);
    TbmPageResult *r;
    uint32 expect = 2;
    while ((r = tbm_iterate(t)) != NULL) {
        ASSERT_EQ(r->block, expect * 3);
        ASSERT_EQ(r->count, 1);
        ASSERT_EQ(r->offsets[0], expect % 255 + 1);
        expect += 2;
    }
    EXPECT_EQ(expect, npages + 2);
    tbm_free(t);
    tbm_free(even);
}
