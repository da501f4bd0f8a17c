// Memory contexts: chunk sizes, block growth, keeper blocks, free lists,
// in-place growth, the context tree and the request-size limit.
#include <sys/mman.h>
#include <sys/resource.h>
#include <vector>

#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/palloc_typed.h"
#include "tests/support/setting_scope.h"
#include "tests/support/zq_test.h"

namespace
{

constexpr Size aligned8(Size n)
{
    return (n + 7) & ~Size(7);
}

struct SetStats {
    long total = -1;
    long blocks = -1;
    long free = -1;
    long chunks = -1;
};

// Reads the one-line summary that MemoryContextStats prints for `context`.
SetStats stats_of(MemoryContext context)
{
    testing::internal::CaptureStderr();
    MemoryContextStats(context);
    std::string out = testing::internal::GetCapturedStderr();
    SetStats s;
    std::string prefix = std::string(context->name) + ": ";
    EXPECT_EQ(out.rfind(prefix, 0), 0u) << out;
    long used = 0;
    EXPECT_EQ(sscanf(out.c_str() + prefix.size(),
                     "%ld total in %ld blocks; %ld free (%ld chunks); %ld used", &s.total,
                     &s.blocks, &s.free, &s.chunks, &used),
              5)
        << out;
    EXPECT_EQ(used, s.total - s.free);
    return s;
}

class McxtTest : public testing::Test
{
  protected:
    MemoryContext make(Size minsize, Size initsize, Size maxsize)
    {
        MemoryContext cxt =
            AllocSetContextCreate(TopMemoryContext, "TestContext", minsize, initsize, maxsize);
        made.push_back(cxt);
        return cxt;
    }
    void TearDown() override
    {
        MemoryContextSwitchTo(TopMemoryContext);
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            MemoryContextDelete(*it);
    }
    std::vector<MemoryContext> made;
};

TEST_F(McxtTest, RequestNearChunkLimitInSmallContextGetsDoubledBlockThatIsNotKeeper)
{
    MemoryContext cxt = make(0, 1024, 8192);
    void *p = MemoryContextAlloc(cxt, 5000);
    EXPECT_EQ(GetMemoryChunkSpace(p), 8192u + 16u);
    SetStats s = stats_of(cxt);
    EXPECT_EQ(s.blocks, 1);
    EXPECT_EQ(s.total, 16384);

    // The block had a size other than the initial one, so a reset frees it.
    MemoryContextReset(cxt);
    s = stats_of(cxt);
    EXPECT_EQ(s.blocks, 0);
    EXPECT_EQ(s.total, 0);
}

TEST_F(McxtTest, FirstBlockOfInitialSizeIsKeptAcrossResets)
{
    MemoryContext cxt = make(0, 1024, 8192);
    EXPECT_TRUE(MemoryContextIsEmpty(cxt));
    (void)MemoryContextAlloc(cxt, 100);
    EXPECT_FALSE(MemoryContextIsEmpty(cxt));
    (void)MemoryContextAlloc(cxt, 900); // no room left: a second block
    EXPECT_EQ(stats_of(cxt).blocks, 2);

    MemoryContextReset(cxt);
    EXPECT_TRUE(MemoryContextIsEmpty(cxt));
    SetStats s = stats_of(cxt);
    EXPECT_EQ(s.blocks, 1);
    EXPECT_EQ(s.total, 1024);
    EXPECT_EQ(s.free, 1024 - 32);

    // A second reset in a row changes nothing.
    MemoryContextReset(cxt);
    EXPECT_EQ(stats_of(cxt).total, 1024);
}

TEST_F(McxtTest, ChunkSizesArePowersOfTwoUpToTheLimit)
{
    MemoryContext cxt = make(0, 8192, 8388608);
    const struct {
        Size request;
        Size space;
    } cases[] = {
        {0, 8 + 16},       {1, 8 + 16},           {8, 8 + 16},       {9, 16 + 16},
        {16, 16 + 16},     {17, 32 + 16},         {4097, 8192 + 16}, {8192, 8192 + 16},
        {8193, 8200 + 16}, {100000, 100000 + 16},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetMemoryChunkSpace(MemoryContextAlloc(cxt, c.request)), c.space)
            << "request " << c.request;
}

TEST_F(McxtTest, FreedSmallChunkIsReusedAndFreedLargeChunkReturnsItsBlock)
{
    MemoryContext cxt = make(0, 8192, 8388608);
    void *small = MemoryContextAlloc(cxt, 16);
    pfree(small);
    EXPECT_EQ(MemoryContextAlloc(cxt, 9), small);

    long blocks_before = stats_of(cxt).blocks;
    void *large = MemoryContextAlloc(cxt, 8193);
    EXPECT_EQ(stats_of(cxt).blocks, blocks_before + 1);
    pfree(large);
    EXPECT_EQ(stats_of(cxt).blocks, blocks_before);

    // The active block stays at the head: small requests keep using it.
    void *a = MemoryContextAlloc(cxt, 16);
    (void)MemoryContextAlloc(cxt, 20000);
    void *b = MemoryContextAlloc(cxt, 16);
    EXPECT_EQ((char *)b, (char *)a + 32);
}

TEST_F(McxtTest, RegularBlocksDoubleUpToTheMaximum)
{
    MemoryContext cxt = make(0, 8192, 65536);
    std::vector<long> sizes;
    SetStats prev = stats_of(cxt);
    while (sizes.size() < 6) {
        (void)MemoryContextAlloc(cxt, 1024);
        SetStats now = stats_of(cxt);
        if (now.blocks != prev.blocks) {
            ASSERT_EQ(now.blocks, prev.blocks + 1);
            sizes.push_back(now.total - prev.total);
        }
        prev = now;
    }
    EXPECT_EQ(sizes, (std::vector<long>{8192, 16384, 32768, 65536, 65536, 65536}));
}

TEST_F(McxtTest, RemainderOfFullBlockGoesToFreeLists)
{
    MemoryContext cxt = make(0, 1024, 8192);
    // 1024 - 32 header = 992 bytes: one 512-byte chunk (528) leaves 464.
    (void)MemoryContextAlloc(cxt, 512);
    (void)MemoryContextAlloc(cxt, 512); // needs a new block; 464 is cut up
    SetStats s = stats_of(cxt);
    // 464 -> 256 (272), 192 -> 128 (144), 48 -> 32 (48): three chunks.
    EXPECT_EQ(s.chunks, 3);
    void *reuse = MemoryContextAlloc(cxt, 200);
    EXPECT_EQ(GetMemoryChunkSpace(reuse), 256u + 16u);
    EXPECT_EQ(stats_of(cxt).chunks, 2);
}

TEST_F(McxtTest, ReallocGrowsLastChunkInPlaceElseMoves)
{
    MemoryContext cxt = make(0, 8192, 8388608);
    char *p = (char *)MemoryContextAlloc(cxt, 100);
    memset(p, 'a', 100);
    char *q = (char *)repalloc(p, 200);
    EXPECT_EQ(q, p);
    EXPECT_EQ(GetMemoryChunkSpace(q), 256u + 16u);

    (void)MemoryContextAlloc(cxt, 8); // q is no longer the last chunk
    char *r = (char *)repalloc(q, 300);
    EXPECT_NE(r, q);
    EXPECT_EQ(std::string(r, 100), std::string(100, 'a'));

    // Shrinking keeps the chunk.
    EXPECT_EQ(repalloc(r, 10), r);

    // A large chunk is resized with its block.
    char *big = (char *)MemoryContextAlloc(cxt, 10000);
    memset(big, 'b', 10000);
    char *bigger = (char *)repalloc(big, 50000);
    EXPECT_EQ(GetMemoryChunkSpace(bigger), 50000u + 16u);
    EXPECT_EQ(std::string(bigger, 10000), std::string(10000, 'b'));
    pfree(bigger);
}

// Large chunks of a quarter megabyte and more live in mappings of their
// own; freed ones are kept for the next large block.  Whatever the path
// (malloc'd, mapped, remapped, moved onto a kept piece, grown into the kept
// piece after it), a chunk keeps its contents and its own bytes.
TEST_F(McxtTest, LargeChunksKeepTheirContentsThroughGrowthAndReuse)
{
    MemoryContext cxt = make(0, 8192, 8388608);
    struct Live {
        char *p;
        Size size;
        char fill;
    };
    std::vector<Live> live;
    auto check = [&](const Live &l) {
        // Every page's first and last byte, and both ends.
        for (Size off = 0; off < l.size; off += 4096)
            ASSERT_EQ(l.p[off], l.fill) << "offset " << off << " of " << l.size;
        for (Size off = 4095; off < l.size; off += 4096)
            ASSERT_EQ(l.p[off], l.fill) << "offset " << off << " of " << l.size;
        ASSERT_EQ(l.p[l.size - 1], l.fill);
    };
    uint32 seed = 12345;
    auto next = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
    const Size sizes[] = {9000, 200000, 262144, 300000, 1 << 20, 3000000};
    char fill = 'a';
    for (int step = 0; step < 150; step++) {
        uint32 r = next();
        size_t k = live.empty() ? 0 : next() % live.size();
        if (live.size() < 12 && (live.empty() || r % 3 == 0)) {
            Size size = sizes[next() % 6] + next() % 5000;
            char *p = (char *)MemoryContextAlloc(cxt, size);
            fill = char('a' + (fill - 'a' + 1) % 26);
            memset(p, fill, size);
            live.push_back({p, size, fill});
        } else if (r % 3 == 1 && live[k].size < (4 << 20)) {
            Live &l = live[k];
            Size grown = l.size + sizes[next() % 6];
            l.p = (char *)repalloc(l.p, grown);
            ASSERT_EQ(GetMemoryChunkSpace(l.p), aligned8(grown) + 16);
            check({l.p, l.size, l.fill});
            memset(l.p + l.size, l.fill, grown - l.size);
            l.size = grown;
        } else {
            check(live[k]);
            pfree(live[k].p);
            live.erase(live.begin() + long(k));
        }
        if (::testing::Test::HasFatalFailure())
            return;
    }
    // Each large chunk is a block of its own.
    EXPECT_EQ(stats_of(cxt).blocks, long(live.size()));
    for (const Live &l : live) {
        check(l);
        pfree(l.p);
    }
    EXPECT_EQ(stats_of(cxt).blocks, 0);
}

/* Whether the page holding p is mapped in this process. */
bool page_is_mapped(const void *p)
{
    unsigned char vec;
    void *page = (void *)((uintptr_t)p & ~(uintptr_t)4095);
    return mincore(page, 4096, &vec) == 0;
}

TEST_F(McxtTest, FreedLargeBlockIsReusedAndGrowsIntoTheKeptPieceAfterIt)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitized build keeps large blocks in malloc'd memory";
#endif
    AllocSetDropKeptBlocks();
    // A process keeps freed blocks up to what one sort may use.
    ZqSettingScope maintenance(maintenance_work_mem, 64 * 1024);
    MemoryContext cxt = make(0, 8192, 8388608);
    // The next block of the same size takes the freed one's pages.
    char *p = (char *)MemoryContextAlloc(cxt, 1 << 20);
    memset(p, 'x', 1 << 20);
    pfree(p);
    char *q = (char *)MemoryContextAlloc(cxt, 1 << 20);
    EXPECT_EQ(q, p);
    pfree(q);

    // A small block taken from the front of a big kept piece grows into the
    // rest of it where it is.
    char *big = (char *)MemoryContextAlloc(cxt, 16 << 20);
    pfree(big);
    char *front = (char *)MemoryContextAlloc(cxt, 300000);
    EXPECT_EQ(front, big);
    memset(front, 'y', 300000);
    char *grown = (char *)repalloc(front, 12 << 20);
    EXPECT_EQ(grown, front);
    EXPECT_EQ(std::string(grown, 300000), std::string(300000, 'y'));
    // The block's figures are the chunk's, whatever its mapping holds.
    SetStats s = stats_of(cxt);
    EXPECT_EQ(s.blocks, 1);
    EXPECT_EQ(s.total, (12 << 20) + 32 + 16);
    EXPECT_EQ(s.free, 0);
    pfree(grown);

    // Above that allowance a freed block goes back to the system: the next
    // one maps fresh pages (at the old address only by the kernel's choice,
    // so the allowance is lowered below the block's size and the block is
    // checked to be gone from the process's mappings).
    AllocSetDropKeptBlocks();
    maintenance.set(1024);
    char *over = (char *)MemoryContextAlloc(cxt, 2 << 20);
    pfree(over);
    EXPECT_FALSE(page_is_mapped(over));
}

TEST_F(McxtTest, TreeOperations)
{
    MemoryContext parent = make(0, 1024, 8192);
    MemoryContext a = AllocSetContextCreate(parent, "a", 0, 1024, 8192);
    MemoryContext b = AllocSetContextCreate(parent, "b", 0, 1024, 8192);
    MemoryContext a1 = AllocSetContextCreate(a, "a1", 0, 1024, 8192);
    (void)AllocSetContextCreate(a1, "a11", 0, 1024, 8192);
    EXPECT_EQ(parent->firstchild, b); // newest first
    EXPECT_EQ(b->nextchild, a);
    EXPECT_FALSE(MemoryContextIsEmpty(parent)); // it has children

    // Reset reaches the children.
    (void)MemoryContextAlloc(a1, 10000);
    MemoryContextReset(parent);
    EXPECT_TRUE(MemoryContextIsEmpty(a1->firstchild));
    EXPECT_EQ(stats_of(a1).blocks, 0);

    MemoryContextDelete(a); // with child and grandchild
    EXPECT_EQ(parent->firstchild, b);
    EXPECT_EQ(b->nextchild, nullptr);

    (void)AllocSetContextCreate(b, "b1", 0, 1024, 8192);
    MemoryContextResetAndDeleteChildren(parent);
    EXPECT_EQ(parent->firstchild, nullptr);
    EXPECT_TRUE(MemoryContextIsEmpty(parent));
}

TEST_F(McxtTest, ChunkKnowsItsContext)
{
    MemoryContext c1 = make(0, 1024, 8192);
    MemoryContext c2 = make(0, 1024, 8192);
    void *p = MemoryContextAlloc(c1, 40);
    EXPECT_EQ(GetMemoryChunkContext(p), c1);
    EXPECT_TRUE(MemoryContextContains(c1, p));
    EXPECT_FALSE(MemoryContextContains(c2, p));
    EXPECT_FALSE(MemoryContextContains(c1, nullptr));
    EXPECT_FALSE(MemoryContextContains(c1, (char *)p + 1));

    MemoryContext current = CurrentMemoryContext;
    MemoryContext old = MemoryContextSwitchTo(c2);
    EXPECT_EQ(old, current);
    char *s = pstrdup("hello");
    EXPECT_EQ(GetMemoryChunkContext(s), c2);
    char *n = pnstrdup("hello", 3);
    EXPECT_STREQ(n, "hel");
    char *z = (char *)palloc0(64);
    EXPECT_EQ(std::string(z, 64), std::string(64, '\0'));
    MemoryContextSwitchTo(old);
}

TEST_F(McxtTest, ErrorContextKeepsEightKilobytes)
{
    FlushErrorState();
    SetStats s = stats_of(ErrorContext);
    EXPECT_EQ(s.blocks, 1);
    EXPECT_EQ(s.total, 8192);
}

TEST(McxtLimits, RequestsAboveOneGigabyteAreRefused)
{
    EXPECT_ZQ_ERROR(palloc(0x40000000), ERRCODE_INTERNAL_ERROR,
                    "invalid memory alloc request size 1073741824");
    EXPECT_ZQ_ERROR(palloc0((Size)-1), ERRCODE_INTERNAL_ERROR,
                    "invalid memory alloc request size 18446744073709551615");
    void *p = palloc(10);
    EXPECT_ZQ_ERROR(repalloc(p, 0x40000000), ERRCODE_INTERNAL_ERROR,
                    "invalid memory alloc request size 1073741824");
    EXPECT_ZQ_ERROR(MemoryContextAllocZeroAligned(TopMemoryContext, 0x40000000),
                    ERRCODE_INTERNAL_ERROR, "invalid memory alloc request size 1073741824");
    pfree(p);
}

TEST(McxtLimits, TypedArraysRefuseOverflowingCounts)
{
    // n * sizeof(T) wraps around to a small size without the check.
    const Size wraps = SIZE_MAX / 8 + 2;
    EXPECT_ZQ_ERROR(palloc_array<int64>(wraps), ERRCODE_INTERNAL_ERROR,
                    "invalid memory alloc request size 18446744073709551615");
    EXPECT_ZQ_ERROR(palloc0_array(int64, wraps), ERRCODE_INTERNAL_ERROR,
                    "invalid memory alloc request size 18446744073709551615");
    EXPECT_ZQ_ERROR(palloc_array<int32>(0x10000000), ERRCODE_INTERNAL_ERROR,
                    "invalid memory alloc request size 1073741824");
    int32 *z = palloc0_array<int32>(5);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(z[i], 0);
    pfree(z);
}

TEST(McxtLimits, TypedResizesContextsAndHeadersRefuseOverflow)
{
    const Size wraps = SIZE_MAX / 8 + 2; /* times 8 wraps around to 8 */
    const char *refused = "invalid memory alloc request size 18446744073709551615";
    int64 *a = palloc_array(int64, 4);
    EXPECT_ZQ_ERROR(repalloc_array(a, wraps), ERRCODE_INTERNAL_ERROR, refused);
    a[3] = 7;
    a = repalloc_array(a, 100);
    EXPECT_EQ(a[3], 7);
    EXPECT_EQ(GetMemoryChunkSpace(a) >= 100 * sizeof(int64), true);
    pfree(a);

    EXPECT_ZQ_ERROR(MemoryContextAlloc_array<int64>(TopMemoryContext, wraps),
                    ERRCODE_INTERNAL_ERROR, refused);
    EXPECT_ZQ_ERROR(MemoryContextAllocZero_array<int64>(TopMemoryContext, wraps),
                    ERRCODE_INTERNAL_ERROR, refused);
    int32 *z = MemoryContextAllocZero_array<int32>(TopMemoryContext, 3);
    EXPECT_EQ(GetMemoryChunkContext(z), TopMemoryContext);
    EXPECT_EQ(z[0] | z[1] | z[2], 0);
    pfree(z);

    /* A header plus an array: both the product and the sum are checked (a
     * product just below the largest size plus a header wraps around). */
    EXPECT_EQ(palloc_flex_size<int32>(16, 3), Size(28));
    EXPECT_EQ(palloc_flex_size<int64>(16, wraps), SIZE_MAX);
    EXPECT_EQ(palloc_flex_size<char>(16, SIZE_MAX - 8), SIZE_MAX);
    EXPECT_ZQ_ERROR(palloc_sized<int64>(palloc_flex_size<char>(16, SIZE_MAX - 8)),
                    ERRCODE_INTERNAL_ERROR, refused);
}

// Runs in a child with a small address-space limit, so the C allocator fails.
void allocate_beyond_address_limit()
{
    struct rlimit rl;
    rl.rlim_cur = rl.rlim_max = 512L * 1024 * 1024;
    setrlimit(RLIMIT_AS, &rl);
    ErrorData *e = zq_catch_error([] { (void)palloc(700L * 1024 * 1024); });
    if (e && strcmp(e->message, "out of memory") == 0 && e->sqlerrcode == ERRCODE_OUT_OF_MEMORY &&
        e->detail)
        fprintf(stderr, "caught: %s\n", e->detail);
    fflush(stderr);
    _exit(0);
}

TEST(McxtLimitsDeathTest, ExhaustedAllocatorIsOutOfMemoryError)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
    EXPECT_EXIT(allocate_beyond_address_limit(), testing::ExitedWithCode(0),
                "TopMemoryContext: .* total in .*caught: Failed on request of size 734003200\\.");
}

} // namespace
