// The page layout: header and line pointer bytes, header checks, adding
// items, and the heap and index compactions, including their refusals of
// damaged pages.
#include <string>
#include <vector>

#include "server/storage/page/bufpage.h"
#include "tests/support/zq_test.h"

namespace
{

struct TestPage {
    alignas(8) char bytes[BLCKSZ];
    TestPage(Size special = 0) { PageInit(bytes, BLCKSZ, special); }
    Page page() { return bytes; }
    PageHeader header() { return PageGetHeader(bytes); }
    /* Adds "item<n>" padded to len bytes at the next free offset. */
    OffsetNumber add(const std::string &text, OffsetNumber at = InvalidOffsetNumber,
                     unsigned flags = ITEM_USED)
    {
        return PageAddItem(bytes, const_cast<char *>(text.c_str()), text.size() + 1, at, flags);
    }
    std::string item(OffsetNumber n)
    {
        return std::string(PageGetItem(bytes, PageGetItemId(bytes, n)));
    }
    std::vector<std::string> items()
    {
        std::vector<std::string> v;
        for (OffsetNumber n = 1; n <= PageGetMaxOffsetNumber(bytes); n++)
            v.push_back(ItemIdIsUsed(PageGetItemId(bytes, n)) ? item(n) : "-");
        return v;
    }
};

uint16 u16_at(const char *p, int off)
{
    uint16 v;
    memcpy(&v, p + off, 2);
    return v;
}

TEST(PageLayoutTest, HeaderAndLinePointerBytes)
{
    struct {
        Size special;
        uint16 upper;
    } cases[] = {{0, 8192}, {5, 8184}, {16, 8176}};
    for (const auto &c : cases) {
        TestPage p(c.special);
        EXPECT_EQ(u16_at(p.bytes, 12), 20) << c.special;      // lower
        EXPECT_EQ(u16_at(p.bytes, 14), c.upper) << c.special; // upper
        EXPECT_EQ(u16_at(p.bytes, 16), c.upper) << c.special; // special
        EXPECT_EQ(u16_at(p.bytes, 18), 0x2003) << c.special;  // size | version
    }

    // Offset in bits 0-14, flags in 15-16, length in 17-31, little-endian.
    ItemIdData id;
    ItemIdSet(&id, 0x1234, ITEM_USED, 0x55);
    unsigned char b[4];
    memcpy(b, &id, 4);
    EXPECT_EQ(b[0], 0x34);
    EXPECT_EQ(b[1], 0x12 | 0x80);
    EXPECT_EQ(b[2], 0x55 << 1);
    EXPECT_EQ(b[3], 0x00);
    ItemIdSetFlags(&id, ITEM_DELETE_PENDING);
    EXPECT_EQ(ItemIdGetOffset(&id), 0x1234u);
    EXPECT_EQ(ItemIdGetLength(&id), 0x55u);
    EXPECT_FALSE(ItemIdIsUsed(&id));
    EXPECT_TRUE(ItemIdDeleted(&id));
    ItemIdSet(&id, 0x7FFF, 3, 0x7FFF);
    EXPECT_EQ(id, 0xFFFFFFFFu);

    // The tuple id: block high half, low half, offset number.
    ItemPointerData a, c;
    ItemPointerSet(&a, 0x00010002, 7);
    memcpy(b, &a, 4);
    EXPECT_EQ(u16_at(reinterpret_cast<char *>(&a), 0), 0x0001);
    EXPECT_EQ(u16_at(reinterpret_cast<char *>(&a), 2), 0x0002);
    EXPECT_EQ(u16_at(reinterpret_cast<char *>(&a), 4), 7);
    ItemPointerSet(&c, 0x00020002, 7); // same low half
    EXPECT_FALSE(ItemPointerEquals(&a, &c));
    ItemPointerSet(&c, 0x00010002, 8);
    EXPECT_FALSE(ItemPointerEquals(&a, &c));
    ItemPointerSet(&c, 0x00010002, 7);
    EXPECT_TRUE(ItemPointerEquals(&a, &c));
}

TEST(PageLayoutTest, HeaderValidity)
{
    struct {
        const char *what;
        int offset; /* -1: leave the fresh page; -2: all zero */
        int byte;
        bool valid;
    } cases[] = {
        {"fresh page", -1, 0, true},
        {"all zero", -2, 0, true},
        {"special 8190", 16, -8190, false},
        {"version 2", 18, 2, false},
        {"zero page but the last byte", -3, 1, false},
        {"lower above upper", 12, -9000, false},
    };
    for (const auto &c : cases) {
        TestPage p;
        if (c.offset <= -2)
            memset(p.bytes, 0, BLCKSZ);
        if (c.offset == -3)
            p.bytes[BLCKSZ - 1] = char(c.byte);
        if (c.offset >= 0 && c.byte < 0) {
            uint16 v = uint16(-c.byte);
            memcpy(p.bytes + c.offset, &v, 2);
        } else if (c.offset >= 0) {
            p.bytes[c.offset] = char(c.byte);
        }
        EXPECT_EQ(PageHeaderIsValid(p.header()), c.valid) << c.what;
    }
}

TEST(PageLayoutTest, AddingItems)
{
    // Offset 0 reuses the first free line pointer and keeps lower.
    TestPage p;
    p.add("one");
    p.add("two");
    p.add("three");
    ItemIdSet(PageGetItemId(p.page(), 2), 0, 0, 0); // free: unused, no space
    uint16 lower = p.header()->lower;
    EXPECT_EQ(p.add("new"), 2);
    EXPECT_EQ(p.header()->lower, lower);
    EXPECT_EQ(p.items(), (std::vector<std::string>{"one", "new", "three"}));

    // A number in normal mode shifts the line pointers from there up.
    EXPECT_EQ(p.add("ins", 2), 2);
    EXPECT_EQ(p.items(), (std::vector<std::string>{"one", "ins", "new", "three"}));

    // Beyond the end plus one, and overwriting a used one: warnings, 0.
    std::string log = zq_capture_stderr([&] { EXPECT_EQ(p.add("x", 6), 0); });
    EXPECT_NE(log.find("WARNING:  01000: specified item offset is too large"), std::string::npos)
        << log;
    log = zq_capture_stderr([&] { EXPECT_EQ(p.add("x", 1, ITEM_USED | PAGE_ADD_OVERWRITE), 0); });
    EXPECT_NE(log.find("WARNING:  01000: will not overwrite a used ItemId"), std::string::npos)
        << log;
    EXPECT_EQ(p.items(), (std::vector<std::string>{"one", "ins", "new", "three"}));

    // Overwrite mode at the end appends.
    EXPECT_EQ(p.add("end", 5, ITEM_USED | PAGE_ADD_OVERWRITE), 5);
    EXPECT_EQ(p.item(5), "end");
}

TEST(PageLayoutTest, TheFirstFreeLinePointerIsReusedWhereverItIs)
{
    // Pointers are looked at several at a time: a free one at each place
    // of a group and in the tail after the last whole group, and pointers
    // that are unused but still hold space, which are not free.  With a
    // caller's knowledge of the pointers in use (usedBelow), the search
    // starts there.
    constexpr int kItems = 11;
    struct Case {
        std::vector<int> free;      // made free: unused, no space
        std::vector<int> unused;    // unused with their space kept
        int expected;
        int usedBelow = -1; // -1: PageAddItem
    } cases[] = {
        {{}, {}, kItems + 1}, {{1}, {}, 1}, {{2}, {}, 2}, {{3}, {}, 3}, {{4}, {}, 4},
        {{5}, {}, 5}, {{8}, {}, 8}, {{9}, {}, 9}, {{11}, {}, 11}, {{7, 10}, {}, 7},
        {{6}, {2, 3}, 6}, {{}, {1, 4, 9}, kItems + 1},
        {{2}, {}, 2, 0}, {{2}, {}, 2, 2}, {{2, 9}, {}, 9, 3}, {{2, 7}, {}, kItems + 1, 8},
        {{1}, {}, kItems + 1, kItems + 1}, {{}, {}, kItems + 1, kItems + 5},
    };
    for (const auto &c : cases) {
        TestPage p;
        for (int i = 1; i <= kItems; i++)
            p.add("item" + std::to_string(i));
        for (int n : c.free)
            ItemIdSet(PageGetItemId(p.page(), n), 0, 0, 0);
        for (int n : c.unused) {
            ItemId lp = PageGetItemId(p.page(), n);
            ItemIdSetFlags(lp, ItemIdGetFlags(lp) & ~unsigned(ITEM_USED));
        }
        std::string text = "new";
        OffsetNumber at = c.usedBelow < 0
                              ? p.add(text)
                              : PageAddItemAfterUsed(p.page(), text.data(), text.size() + 1,
                                                     ITEM_USED, OffsetNumber(c.usedBelow));
        EXPECT_EQ(at, c.expected) << ::testing::PrintToString(c.free) << " from " << c.usedBelow;
        EXPECT_EQ(p.item(at), "new");
    }
}

TEST(PageLayoutTest, ItemSpaceIsRoundedToFour)
{
    char item[BLCKSZ] = {};
    struct {
        const char *what;
        int freeBytes; /* upper - lower before adding */
        Size size;
        bool fits;
        int taken; /* bytes of data space used */
    } cases[] = {
        {"13 bytes take 16", 400, 13, true, 16},
        {"15 free and a line pointer: too little", 15 + 4, 13, false, 0},
        {"exactly the free space minus 4", 64, 60, true, 60},
        {"one byte more", 64, 61, false, 0},
    };
    for (const auto &c : cases) {
        TestPage p;
        p.header()->upper = uint16(p.header()->lower + c.freeBytes);
        uint16 upper = p.header()->upper;
        OffsetNumber n = PageAddItem(p.page(), item, c.size, InvalidOffsetNumber, ITEM_USED);
        EXPECT_EQ(n != InvalidOffsetNumber, c.fits) << c.what;
        EXPECT_EQ(upper - p.header()->upper, c.taken) << c.what;
        if (c.fits) {
            EXPECT_EQ(ItemIdGetLength(PageGetItemId(p.page(), n)), c.size) << c.what;
        }
    }

    // Free space keeps room for one more line pointer.
    TestPage p;
    struct {
        int gap;
        Size free;
    } spaces[] = {{3, 0}, {4, 0}, {5, 1}, {100, 96}};
    for (const auto &s : spaces) {
        p.header()->upper = uint16(p.header()->lower + s.gap);
        EXPECT_EQ(PageGetFreeSpace(p.page()), s.free) << s.gap;
    }
}

TEST(PageLayoutTest, RepairFragmentationCompactsLiveItems)
{
    TestPage p;
    for (const char *s : {"alpha", "beta", "gamma", "delta"})
        p.add(s);
    ItemIdSetFlags(PageGetItemId(p.page(), 2), ITEM_USED | ITEM_DELETE_PENDING);
    ItemIdSetFlags(PageGetItemId(p.page(), 4), ITEM_USED | ITEM_DELETE_PENDING);
    OffsetNumber unused[4];
    EXPECT_EQ(PageRepairFragmentation(p.page(), unused), 2);
    EXPECT_EQ(unused[0], 1);
    EXPECT_EQ(unused[1], 3);
    EXPECT_EQ(p.items(), (std::vector<std::string>{"alpha", "-", "gamma", "-"}));
    EXPECT_EQ(p.header()->upper, BLCKSZ - 8 - 8); // "alpha\0" and "gamma\0" take 8 each
    EXPECT_EQ(ItemIdGetLength(PageGetItemId(p.page(), 2)), 0u);

    // Everything pending: all line pointers stay, free, upper = special.
    TestPage q(16);
    for (const char *s : {"a", "b", "c"})
        q.add(s);
    for (OffsetNumber n = 1; n <= 3; n++)
        ItemIdSetFlags(PageGetItemId(q.page(), n), ITEM_USED | ITEM_DELETE_PENDING);
    uint16 lower = q.header()->lower;
    EXPECT_EQ(PageRepairFragmentation(q.page(), unused), 3);
    EXPECT_EQ(std::vector<OffsetNumber>(unused, unused + 3), (std::vector<OffsetNumber>{0, 1, 2}));
    EXPECT_EQ(q.header()->upper, q.header()->special);
    EXPECT_EQ(q.header()->lower, lower);

    // Damage is refused.
    TestPage d;
    d.add("x");
    d.header()->special = 8190;
    EXPECT_ZQ_ERROR(PageRepairFragmentation(d.page(), nullptr), ERRCODE_DATA_CORRUPTED,
                    "corrupted page pointers: lower = 24, upper = 8188, special = 8190");
    TestPage e;
    e.add("x");
    ItemIdSetOffset(PageGetItemId(e.page(), 1), 100);
    EXPECT_ZQ_ERROR(PageRepairFragmentation(e.page(), nullptr), ERRCODE_DATA_CORRUPTED,
                    "corrupted item pointer: 100");
}

TEST(PageLayoutTest, IndexDeletes)
{
    TestPage p;
    // Index items have lengths that are multiples of 4.
    for (const char *s : {"kk1", "kk2", "kk3", "kk4", "kk5"})
        p.add(s);
    TestPage before = p;

    // Unsorted numbers: refused, page unchanged.
    OffsetNumber bad[] = {3, 2, 5};
    EXPECT_ZQ_ERROR(PageIndexMultiDelete(p.page(), bad, 3), ERRCODE_INTERNAL_ERROR,
                    "incorrect index offsets supplied");
    EXPECT_EQ(memcmp(p.bytes, before.bytes, BLCKSZ), 0);

    OffsetNumber three[] = {1, 3, 5};
    PageIndexMultiDelete(p.page(), three, 3);
    EXPECT_EQ(p.items(), (std::vector<std::string>{"kk2", "kk4"}));
    EXPECT_EQ(p.header()->upper, BLCKSZ - 8);

    OffsetNumber two[] = {1, 2};
    PageIndexMultiDelete(p.page(), two, 2);
    EXPECT_TRUE(PageIsEmpty(p.page()));
    EXPECT_EQ(p.header()->upper, BLCKSZ);

    // One at a time: the data below moves up and the pointers follow.
    TestPage q;
    for (const char *s : {"aa1", "bb2", "cc3"})
        q.add(s);
    PageIndexTupleDelete(q.page(), 2);
    EXPECT_EQ(q.items(), (std::vector<std::string>{"aa1", "cc3"}));
    EXPECT_EQ(q.header()->upper, BLCKSZ - 8);
    EXPECT_ZQ_ERROR(PageIndexTupleDelete(q.page(), 3), ERRCODE_INTERNAL_ERROR,
                    "invalid index offnum: 3");
    ItemIdSetLength(PageGetItemId(q.page(), 1), 5);
    EXPECT_ZQ_ERROR(PageIndexTupleDelete(q.page(), 1), ERRCODE_DATA_CORRUPTED,
                    "corrupted item pointer: offset = 8188, size = 5");
}

TEST(PageLayoutTest, TempPageKeepsSpecialSpace)
{
    TestPage p(8);
    p.add("item");
    memcpy(PageGetSpecialPointer(p.page()), "SPECIAL", 8);
    Page temp = PageGetTempPage(p.page(), 8);
    EXPECT_TRUE(PageIsEmpty(temp));
    EXPECT_EQ(PageGetHeader(temp)->upper, BLCKSZ - 8);
    EXPECT_STREQ(PageGetSpecialPointer(temp), "SPECIAL");
    PageAddItem(temp, const_cast<char *>("new"), 4, InvalidOffsetNumber, ITEM_USED);
    PageRestoreTempPage(temp, p.page());
    EXPECT_EQ(p.items(), (std::vector<std::string>{"new"}));
    EXPECT_STREQ(PageGetSpecialPointer(p.page()), "SPECIAL");
}

TEST(PageLayoutDeathTest, AddingToADamagedPageIsAPanic)
{
    TestPage p;
    p.header()->lower = 10;
    EXPECT_DEATH(
        p.add("x"),
        "PANIC:  XX001: corrupted page pointers: lower = 10, upper = 8192, special = 8192");
}

} // namespace
