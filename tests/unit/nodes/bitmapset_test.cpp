// Bitmap sets: empty forms, word growth, hashing, errors.
#include <vector>

#include "server/foundation/palloc_typed.h"
#include "server/nodes/bitmapset.h"
#include "tests/support/zq_test.h"

// Checks bitmap sets down to their stored words, where member x is bit x % 32 of word x / 32. Sets
// are built from exact word patterns, including trailing zero words that ordinary insertion would
// not leave, and are read back as sorted member lists. Several operations may change their first
// argument or return another pointer, so the tests go on with the returned set. NULL stands for
// the empty set throughout.
static Bitmapset *words(std::initializer_list<bitmapword> ws)
{
    Bitmapset *s = palloc_sized<Bitmapset>(
        palloc_flex_size<bitmapword>(offsetof(Bitmapset, words), ws.size()));
    s->nwords = (int)ws.size();
    int i = 0;
    for (bitmapword w : ws)
        s->words[i++] = w;
    return s;
}

// bms_first_member removes the member it returns, so the loop drains a copy and leaves the
// caller's set intact. Members come out in ascending order.
static std::vector<int> members(const Bitmapset *s)
{
    std::vector<int> v;
    Bitmapset *t = bms_copy(s);
    int x;
    while ((x = bms_first_member(t)) >= 0)
        v.push_back(x);
    return v;
}

TEST(Bitmapset, SingletonsAndEmptyForms)
{
    Bitmapset *s0 = bms_make_singleton(0);
    EXPECT_EQ(s0->nwords, 1);
    EXPECT_EQ(s0->words[0], 1u);
    Bitmapset *s32 = bms_make_singleton(32);
    EXPECT_EQ(s32->nwords, 2);
    EXPECT_EQ(s32->words[0], 0u);
    EXPECT_EQ(s32->words[1], 1u);

    // Words that are all zero must behave just like NULL, in hashing as well, because equal sets
    // need equal hashes.
    Bitmapset *zero2 = words({0, 0});
    EXPECT_TRUE(bms_equal(NULL, zero2));
    EXPECT_TRUE(bms_equal(zero2, NULL));
    EXPECT_TRUE(bms_is_empty(zero2));
    EXPECT_EQ(bms_membership(zero2), BMS_EMPTY_SET);
    EXPECT_EQ(bms_hash_value(zero2), 0u);
    EXPECT_EQ(bms_hash_value(NULL), 0u);

    Bitmapset *three1 = words({8});
    // Trailing zero words carry no members and must not affect comparison or hash.
    Bitmapset *three3 = words({8, 0, 0});
    EXPECT_TRUE(bms_equal(three1, three3));
    EXPECT_EQ(bms_hash_value(three1), bms_hash_value(three3));
    EXPECT_TRUE(bms_is_subset(three3, three1));
    EXPECT_FALSE(bms_nonempty_difference(three3, three1));
    Bitmapset *two_words = words({1, 2});
    EXPECT_NE(bms_hash_value(two_words), bms_hash_value(words({1})));
    // word 1 rotated left once, then word 0 XORed in
    EXPECT_EQ(bms_hash_value(two_words), (2u << 1) ^ 1u);
}

TEST(Bitmapset, GrowthAndInPlaceChanges)
{
    Bitmapset *a = bms_make_singleton(3);
    // 70 is bit 6 of word 2, so the one-word set has to grow to three words.
    Bitmapset *b = bms_add_member(a, 70);
    EXPECT_EQ(b->nwords, 3);
    EXPECT_EQ(members(b), (std::vector<int>{3, 70}));
    Bitmapset *c = bms_add_member(b, 4);
    EXPECT_EQ(c, b); // within the words: in place

    Bitmapset *d = bms_make_singleton(5);
    // 500 belongs to word 15, far past the single word present, so nothing is removed.
    EXPECT_EQ(bms_del_member(d, 500), d);
    EXPECT_EQ(members(d), (std::vector<int>{5}));
    EXPECT_EQ(bms_del_member(NULL, 1), nullptr);

    // Word 0 holds bits 1 and 5, word 1 bit 1 (33) and word 2 bit 0 (64).
    Bitmapset *f = words({(1u << 5) | (1u << 1) | 0, 2, 1});
    EXPECT_EQ(bms_first_member(f), 1);
    EXPECT_EQ(bms_first_member(f), 5);
    EXPECT_EQ(bms_first_member(f), 33);
    EXPECT_EQ(bms_first_member(f), 64);
    EXPECT_EQ(bms_first_member(f), -1);
    EXPECT_TRUE(bms_is_empty(f));
    // Draining clears bits but does not shrink the set.
    EXPECT_EQ(f->nwords, 3);

    EXPECT_EQ(bms_int_members(bms_make_singleton(1), NULL), nullptr);
    EXPECT_EQ(bms_int_members(NULL, bms_make_singleton(1)), nullptr);
    // {0, 1, 32} meets {1}. Word 1 has no counterpart in the shorter set and must be cleared, or
    // 32 would survive.
    Bitmapset *g = bms_int_members(words({3, 1}), words({2}));
    EXPECT_EQ(members(g), (std::vector<int>{1}));
    EXPECT_EQ(g->words[1], 0u);

    // The first set is the shorter one, so the result needs more words than it had.
    Bitmapset *h = bms_add_members(bms_make_singleton(1), bms_make_singleton(40));
    EXPECT_EQ(members(h), (std::vector<int>{1, 40}));
    Bitmapset *j = bms_join(bms_make_singleton(100), bms_make_singleton(2));
    EXPECT_EQ(members(j), (std::vector<int>{2, 100}));
    // {0, 1, 2} loses 1; the second set's extra word has nothing to act on.
    EXPECT_EQ(members(bms_del_members(words({7}), words({2, 9}))), (std::vector<int>{0, 2}));
}

TEST(Bitmapset, SetOperationsAndCounts)
{
    Bitmapset *a = words({0x6, 0x1}); // {1, 2, 32}
    Bitmapset *b = words({0x4});      // {2}
    EXPECT_EQ(members(bms_union(a, b)), (std::vector<int>{1, 2, 32}));
    EXPECT_EQ(members(bms_union(NULL, b)), (std::vector<int>{2}));
    EXPECT_EQ(bms_union(NULL, NULL), nullptr);
    EXPECT_EQ(members(bms_intersect(a, b)), (std::vector<int>{2}));
    EXPECT_EQ(bms_intersect(a, NULL), nullptr);
    EXPECT_EQ(members(bms_difference(a, b)), (std::vector<int>{1, 32}));
    EXPECT_EQ(members(bms_difference(a, NULL)), (std::vector<int>{1, 2, 32}));
    EXPECT_TRUE(bms_is_subset(b, a));
    EXPECT_FALSE(bms_is_subset(a, b));
    EXPECT_TRUE(bms_is_subset(NULL, b));
    EXPECT_FALSE(bms_is_subset(b, NULL));
    EXPECT_TRUE(bms_overlap(a, b));
    EXPECT_FALSE(bms_overlap(a, NULL));
    EXPECT_TRUE(bms_nonempty_difference(b, NULL));
    EXPECT_FALSE(bms_nonempty_difference(NULL, b));
    EXPECT_TRUE(bms_is_member(32, a));
    // 1000 lies past the last word, so the answer must come from the length check and not from
    // reading the array.
    EXPECT_FALSE(bms_is_member(1000, a));
    EXPECT_EQ(bms_num_members(a), 3);
    // 32 bits in the first word plus the top bit of the second.
    EXPECT_EQ(bms_num_members(words({0xFFFFFFFF, 0x80000000})), 33);

    EXPECT_EQ(bms_membership(words({0x6})), BMS_MULTIPLE);
    EXPECT_EQ(bms_membership(words({0, 0x100})), BMS_SINGLETON); // {40}
    // One bit in each of two words: counting must go on after the first nonzero word.
    EXPECT_EQ(bms_membership(words({1, 1})), BMS_MULTIPLE);
    EXPECT_EQ(bms_singleton_member(words({0, 0x100})), 40);
}

TEST(Bitmapset, Errors)
{
    // The sign is checked even for a NULL set, although bms_del_member(NULL, 1) simply returns
    // NULL.
    const char *negative = "negative bitmapset member not allowed";
    EXPECT_ZQ_ERROR(bms_is_member(-1, NULL), ERRCODE_INTERNAL_ERROR, negative);
    EXPECT_ZQ_ERROR(bms_make_singleton(-2), ERRCODE_INTERNAL_ERROR, negative);
    EXPECT_ZQ_ERROR(bms_add_member(NULL, -3), ERRCODE_INTERNAL_ERROR, negative);
    EXPECT_ZQ_ERROR(bms_del_member(NULL, -4), ERRCODE_INTERNAL_ERROR, negative);
    EXPECT_ZQ_ERROR(bms_singleton_member(NULL), ERRCODE_INTERNAL_ERROR, "bitmapset is empty");
    EXPECT_ZQ_ERROR(bms_singleton_member(words({0, 0})), ERRCODE_INTERNAL_ERROR,
                    "bitmapset is empty");
    EXPECT_ZQ_ERROR(bms_singleton_member(words({1, 1})), ERRCODE_INTERNAL_ERROR,
                    "bitmapset has multiple members");
    // Here both members share a word; in the case before they sit in different words.
    EXPECT_ZQ_ERROR(bms_singleton_member(words({3})), ERRCODE_INTERNAL_ERROR,
                    "bitmapset has multiple members");
}
