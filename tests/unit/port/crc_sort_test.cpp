/*
 * Checks the CRC code against known values and a plain byte-at-a-time table walk, then the sort
 * routines for order, stability, odd comparators and exceptions. The integer comparators build on
 * cmp_int, and sort_both_ways hands the same data and comparator to either the typed sort or the
 * one sized at run time, so one test body covers both. The unstable sort is called directly and
 * its order is checked against std::sort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "port/zq_crc.h"
#include "port/zq_sort.h"

TEST(Crc32, KnownVectors)
{
    struct {
        const char *input;
        uint32_t crc;
    } cases[] = {
        {"abc", 0x01DB4402u},
        {"123456789", 0xC40ED0B0u},
        {"", 0x00000000u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zq_crc32(c.input, strlen(c.input)), c.crc) << c.input;
}

TEST(Crc32, IncrementalEqualsWhole)
{
    uint32_t crc;
    INIT_CRC32(crc);
    COMP_CRC32(crc, "1234", 4);
    COMP_CRC32(crc, "56789", 5);
    FIN_CRC32(crc);
    EXPECT_EQ(crc, 0xC40ED0B0u);
}

TEST(Crc32, EveryLengthAndAlignmentMatchesTheByteStep)
{
    unsigned char buf[300];
    // Since 131 is odd, any 256 neighbouring bytes all differ, so a byte read from the wrong
    // offset changes the input.
    for (size_t i = 0; i < sizeof(buf); i++)
        buf[i] = static_cast<unsigned char>(i * 131 + 7);
    // Starts 0 to 8 shift the data across every alignment of an 8-byte word. Lengths run 0 to 8
    // one by one, then 10, 12, 14, 16, 19 and so on with growing gaps.
    for (size_t start = 0; start < 9; start++)
        for (size_t len = 0; start + len <= sizeof(buf); len += 1 + len / 8) {
            uint32_t expected = 0xFFFFFFFFu;
            // The reference takes one byte per step, high byte of the register first. Neither side
            // applies FIN_CRC32, so the raw registers are compared.
            for (size_t i = start; i < start + len; i++)
                expected = zq_crc32_table[((expected >> 24) ^ buf[i]) & 0xFF] ^ (expected << 8);
            uint32_t crc = 0xFFFFFFFFu;
            COMP_CRC32(crc, buf + start, len);
            ASSERT_EQ(crc, expected) << "start " << start << " length " << len;
        }
}

static int cmp_int(const void *a, const void *b)
{
    int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
    // Comparing instead of subtracting avoids signed overflow for values far apart; x > y supplies
    // the 0 or 1.
    return x < y ? -1 : x > y;
}

/* Both entry points: elements of a run-time size, and typed elements. */
template <typename T>
void sort_both_ways(std::vector<T> &v, bool typed, zq_comparator_arg cmp, void *arg)
{
    if (typed)
        zq_sort_typed(v.data(), v.size(), [&](const T &a, const T &b) { return cmp(&a, &b, arg); });
    else
        zq_qsort_arg(v.data(), v.size(), sizeof(T), cmp, arg);
}

static int cmp_int_arg(const void *a, const void *b, void *)
{
    return cmp_int(a, b);
}

TEST(Sort, SortsAndIsStable)
{
    for (bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed" : "sized at run time");
        std::vector<int> v;
        // 1013 is prime and larger than 1000, so the values are all distinct: 0, 828, 643 and so
        // on. Equal keys are left to the pairs below.
        for (int i = 0; i < 1000; i++)
            v.push_back((i * 7919) % 1013);
        sort_both_ways(v, typed, cmp_int_arg, nullptr);
        for (size_t i = 1; i < v.size(); i++)
            ASSERT_LE(v[i - 1], v[i]);

        /* Pairs sorted by key only keep their original order among equal keys. */
        struct Pair {
            // key must stay the first member: cmp_int_arg reads the int at the start of each
            // element, and so never sees seq.
            int key, seq;
        };
        std::vector<Pair> p;
        for (int i = 0; i < 200; i++)
            p.push_back({i % 5, i});
        sort_both_ways(p, typed, cmp_int_arg, nullptr);
        for (size_t i = 1; i < p.size(); i++) {
            // Key 0, for example, was added with seq 0, 5, 10, and must come out in that order.
            if (p[i - 1].key == p[i].key) {
                ASSERT_LT(p[i - 1].seq, p[i].seq);
            }
        }
    }
    std::vector<int> plain = {3, 1, 2};
    zq_qsort(plain.data(), plain.size(), sizeof(int), cmp_int);
    EXPECT_EQ(plain, (std::vector<int>{1, 2, 3}));
}

static int inconsistent(const void *, const void *, void *arg)
{
    unsigned &state = *static_cast<unsigned *>(arg);
    // The unsigned state wraps without overflow trouble, and the answer of -1, 0 or 1 depends on
    // it alone, so asking twice about the same pair can give different answers.
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % 3) - 1;
}

TEST(Sort, InPlaceSortOrdersEveryShape)
{
    std::mt19937 rng(3);
    for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(17), size_t(1000), size_t(30000)}) {
        std::vector<std::vector<int>> shapes(5, std::vector<int>(n));
        for (size_t i = 0; i < n; i++) {
            shapes[0][i] = int(rng() % 1000000);   // random
            shapes[1][i] = int(i);                 // ascending
            shapes[2][i] = int(n - i);             // descending
            shapes[3][i] = 7;                      // all equal
            shapes[4][i] = int(i % 2 ? i : n - i); // organ pipe
        }
        for (std::vector<int> &v : shapes) {
            std::vector<int> expected = v;
            std::sort(expected.begin(), expected.end());
            // Equal ints cannot be told apart, so an unstable sort must still match std::sort
            // exactly.
            zq_sort_unstable_typed(v.data(), v.size(),
                                   [](int a, int b) { return a < b ? -1 : a > b; });
            ASSERT_EQ(v, expected) << "n " << n;
        }
    }
    // With no depth left, partitioning gives way to heap sort.
    std::vector<int> v(5000);
    // 5000 elements share 100 values, so the heap sort meets many duplicates.
    for (size_t i = 0; i < v.size(); i++)
        v[i] = int(rng() % 100);
    std::vector<int> expected = v;
    std::sort(expected.begin(), expected.end());
    auto cmp = [](int a, int b) { return a < b ? -1 : a > b; };
    zq_sort_impl::intro_sort(v.data(), 0, v.size(), 0, cmp);
    EXPECT_EQ(v, expected);
}

TEST(Sort, InconsistentComparatorKeepsElements)
{
    std::vector<int> v(5000);
    for (int i = 0; i < 5000; i++)
        v[i] = i;
    unsigned state = 1;
    zq_sort_unstable_typed(v.data(), v.size(),
                           [&](int a, int b) { return inconsistent(&a, &b, &state); });
    // The order left by such a comparator means nothing. Sorting a copy and finding exactly 0 to
    // 4999 proves that no element was lost or doubled.
    std::vector<int> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 5000; i++)
        ASSERT_EQ(sorted[size_t(i)], i);

    for (bool typed : {false, true}) {
        std::vector<int> v(500);
        for (int i = 0; i < 500; i++)
            v[i] = i;
        unsigned state = 1;
        sort_both_ways(v, typed, inconsistent, &state);
        std::vector<bool> seen(500, false);
        for (int x : v) {
            // The range checks must come before seen[x] is indexed. With 500 elements, all in
            // range and none repeated, every value is present.
            ASSERT_GE(x, 0);
            ASSERT_LT(x, 500);
            ASSERT_FALSE(seen[x]);
            seen[x] = true;
        }
    }
}

static int throwing(const void *a, const void *b, void *arg)
{
    // Ordering 300 elements takes at least 299 comparisons, so the 50th call is reached in the
    // middle of the work.
    if (++*static_cast<int *>(arg) == 50)
        throw std::runtime_error("comparison failed");
    return cmp_int(a, b);
}

TEST(Sort, ComparatorMayThrow)
{
    std::vector<int> v(300);
    for (int i = 0; i < 300; i++)
        v[i] = 300 - i;
    for (bool typed : {false, true}) {
        // The count restarts for each sort because throwing fires only when it equals 50. The
        // order v is left in does not matter to the next round.
        int calls = 0;
        EXPECT_THROW(sort_both_ways(v, typed, throwing, &calls), std::runtime_error);
    }
    int calls = 0;
    EXPECT_THROW(zq_sort_unstable_typed(v.data(), v.size(),
                                        [&](int a, int b) { return throwing(&a, &b, &calls); }),
                 std::runtime_error);
}
