/*
 * Tests the dynamic hash table at three levels: its operations as callers see them, its internal
 * layout, and the hash functions beneath it. Several local tables come from one helper and hold
 * integer keys; a structural check recomputes where the elements belong after growth and
 * collisions. Shared tables draw on a global arena, which a test must set up before it builds the
 * table parameters, because the header and directory are taken from it first. Two handles on one
 * such table stand for two attached processes, and the last test damages tables in child
 * processes.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <set>
#include <string>
#include <vector>

#include "server/access/hash/hashfunc.h"
#include "server/foundation/elog.h"
#include "server/foundation/hsearch.h"
#include "server/foundation/memutils.h"
#include "server/nodes/bitmapset.h"
#include "tests/support/zq_test.h"

namespace {

// The key stands first, where the table puts it on entry; the 64-bit payload makes the entry 16
// bytes with 8-byte alignment.
struct IntEntry {
    int32 key;
    int32 value;
    int64 payload;
};

/* Hash functions with known collisions, to exercise chains. */
uint32 constant_hash(const void *, Size)
{
    // Every key lands in one chain, which no split can shorten, so lookups depend on key
    // comparison alone.
    return 42;
}
uint32 identity_hash(const void *key, Size)
{
    return uint32(*static_cast<const int32 *>(key));
}

// Count of calls to counting_keycopy, global because the callback has no argument to carry state.
// The test that uses it resets it after creating its table.
int keycopy_calls;
void *counting_keycopy(void *dest, const void *src, Size keysize)
{
    keycopy_calls++;
    return memcpy(dest, src, keysize);
}

/* Checks the structure: every element sits in the bucket its hash value
 * maps to, and the chains hold exactly nentries elements. */
void check_invariants(DynaHashTable *t)
{
    DynaHashHeader *h = t->hctl;
    int64 count = 0;
    for (uint32 b = 0; b <= h->max_bucket; b++) {
        // The high part of the bucket number picks the segment and the low part the slot: with 256
        // slots a segment, bucket 300 is slot 44 of segment 1.
        HashSegment seg = t->dir[b >> h->sshift];
        ASSERT_NE(seg, nullptr) << "bucket " << b;
        for (DynaHashElement *e = seg[b & uint32(h->ssize - 1)]; e != nullptr; e = e->link) {
            // The wider mask can name buckets that do not exist yet; a result beyond max_bucket
            // falls back to the narrower one. With max_bucket 128 and masks 255 and 127, hash 200
            // first gives 200, which is too large, and then 72.
            uint32 want = e->hashvalue & h->high_mask;
            if (want > h->max_bucket)
                want = e->hashvalue & h->low_mask;
            ASSERT_EQ(want, b);
            count++;
        }
    }
    EXPECT_EQ(count, h->nentries);
}

// nelem sets the initial size and is not a limit. A null parent leaves HASHFLAG_CONTEXT out, so
// hash_create chooses where the table's context goes.
DynaHashTable *make_int_table(const char *name, int32 nelem, HashValueFunc fn = tag_hash,
                              MemoryContext parent = nullptr)
{
    DynaHashParams p;
    memset(&p, 0, sizeof(p));
    p.keysize = sizeof(int32);
    p.entrysize = sizeof(IntEntry);
    p.hash = fn;
    int flags = HASHFLAG_ELEM | HASHFLAG_FUNCTION;
    if (parent != nullptr) {
        p.hcxt = parent;
        flags |= HASHFLAG_CONTEXT;
    }
    return hash_create(name, nelem, &p, flags);
}

class DynaHash : public ::testing::Test
{
};

} // namespace

TEST_F(DynaHash, LinearHashingGrowsOneBucketAtATime)
{
    DynaHashTable *t = make_int_table("growth", 100);
    DynaHashHeader *h = t->hctl;
    // 100 expected entries are rounded up to 128 buckets, numbered 0 to 127, which fit in one
    // segment.
    EXPECT_EQ(h->max_bucket, 127u);
    EXPECT_EQ(h->high_mask, 255u);
    EXPECT_EQ(h->low_mask, 127u);
    EXPECT_EQ(h->nsegs, 1);
    EXPECT_EQ(h->nelem_alloc, 32);

    bool found;
    for (int32 k = 0; k < 127; k++) {
        IntEntry *e = static_cast<IntEntry *>(hash_search(t, &k, HASHACTION_ENTER, &found));
        ASSERT_FALSE(found);
        e->value = k * 3;
    }
    EXPECT_EQ(h->max_bucket, 127u);

    /* The 128th entry reaches the fill factor: bucket 128 splits off bucket 0. */
    std::vector<uint32> bucket0_hashes;
    for (DynaHashElement *e = t->dir[0][0]; e != nullptr; e = e->link)
        bucket0_hashes.push_back(e->hashvalue);
    int32 k = 127;
    static_cast<IntEntry *>(hash_search(t, &k, HASHACTION_ENTER, &found))->value = k * 3;
    EXPECT_EQ(h->max_bucket, 128u);
    EXPECT_EQ(h->high_mask, 255u);
    EXPECT_EQ(h->low_mask, 127u);
    std::vector<uint32> moved;
    for (DynaHashElement *e = t->dir[0][128]; e != nullptr; e = e->link)
        moved.push_back(e->hashvalue);
    // These hashes end in binary 1000 0000; under the old mask 127 that was 0, which is why they
    // came from bucket 0.
    for (uint32 hv : moved)
        EXPECT_EQ(hv & 255u, 128u);
    check_invariants(t);

    /* Bucket 256 is slot 0 of segment 1, made when that bucket comes into use. */
    for (k = 128; k < 256; k++)
        static_cast<IntEntry *>(hash_search(t, &k, HASHACTION_ENTER, &found))->value = k * 3;
    // From the first split on, each new entry adds a bucket, so 256 entries bring max_bucket to
    // 256. That number no longer fits the mask 255, so the old high mask becomes the low one and
    // the new high mask is 511.
    EXPECT_EQ(h->max_bucket, 256u);
    EXPECT_EQ(h->nsegs, 2);
    EXPECT_EQ(h->high_mask, 511u);
    EXPECT_EQ(h->low_mask, 255u);
    ASSERT_NE(t->dir[1], nullptr);
    check_invariants(t);

    /* Many more splits, past the default directory of 256 segments (65536
     * buckets), which must double. */
    const int32 N = 70000;
    for (k = 256; k < N; k++) {
        IntEntry *e = static_cast<IntEntry *>(hash_search(t, &k, HASHACTION_ENTER, &found));
        ASSERT_FALSE(found) << k;
        e->value = k * 3;
        // The shift puts the value above bit 32, so an entry that lost the upper half of its
        // payload would be noticed.
        e->payload = int64(k) << 33;
        if (k == 1000 || k == 5000) {
            check_invariants(t);
        }
    }
    EXPECT_EQ(h->nentries, N);
    EXPECT_EQ(h->max_bucket, uint32(N));
    // 70001 buckets at 256 a segment need 274 segments, more than 256, so the directory doubled
    // once.
    EXPECT_EQ(h->dsize, 512);
    check_invariants(t);

    for (k = 0; k < N; k++) {
        IntEntry *e = static_cast<IntEntry *>(hash_search(t, &k, HASHACTION_FIND, &found));
        ASSERT_TRUE(found) << k;
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->key, k);
        ASSERT_EQ(e->value, k * 3);
        // Earlier entries were entered without setting payload, so there is no expected value for
        // them.
        if (k >= 256) {
            ASSERT_EQ(e->payload, int64(k) << 33);
        }
        ASSERT_EQ(reinterpret_cast<uintptr_t>(e) % 8, 0u);
    }
    for (k = N; k < N + 1000; k++)
        ASSERT_EQ(hash_search(t, &k, HASHACTION_FIND, &found), nullptr);
    EXPECT_FALSE(found);
    hash_destroy(t);
}

TEST_F(DynaHash, CollidingHashValuesStillMatchByKey)
{
    struct {
        const char *name;
        HashValueFunc fn;
    } cases[] = {{"constant", constant_hash}, {"identity", identity_hash}};
    for (const auto &c : cases) {
        // Sized for 4 entries and given 600, the table has to split many times; with the constant
        // hash those splits must carry the whole chain along or leave it whole.
        DynaHashTable *t = make_int_table(c.name, 4, c.fn);
        bool found;
        for (int32 k = 0; k < 600; k++)
            static_cast<IntEntry *>(hash_search(t, &k, HASHACTION_ENTER, &found))->value = -k;
        check_invariants(t);
        for (int32 k = 0; k < 600; k++) {
            IntEntry *e = static_cast<IntEntry *>(hash_search(t, &k, HASHACTION_FIND, &found));
            ASSERT_NE(e, nullptr) << c.name << " " << k;
            EXPECT_EQ(e->value, -k);
        }
        int32 absent = 1000;
        EXPECT_EQ(hash_search(t, &absent, HASHACTION_FIND, nullptr), nullptr) << c.name;
        hash_destroy(t);
    }
}

TEST_F(DynaHash, EnterFindRemoveSemantics)
{
    DynaHashParams p;
    memset(&p, 0, sizeof(p));
    p.keysize = sizeof(int32);
    p.entrysize = sizeof(IntEntry);
    p.hash = tag_hash;
    p.keycopy = counting_keycopy;
    DynaHashTable *t =
        hash_create("semantics", 10, &p, HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_KEYCOPY);
    keycopy_calls = 0;

    // Starts as true so that the false after a miss must have been written by hash_search.
    bool found = true;
    int32 k = 7;
    EXPECT_EQ(hash_search(t, &k, HASHACTION_REMOVE, &found), nullptr);
    EXPECT_FALSE(found);
    EXPECT_EQ(hash_search(t, &k, HASHACTION_FIND, &found), nullptr);
    EXPECT_FALSE(found);

    IntEntry *e = static_cast<IntEntry *>(hash_search(t, &k, HASHACTION_ENTER, &found));
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(found);
    EXPECT_EQ(e->key, 7);
    EXPECT_EQ(keycopy_calls, 1);
    e->value = 70;

    /* Entering a present key returns the same entry without copying the key. */
    IntEntry *again = static_cast<IntEntry *>(hash_search(t, &k, HASHACTION_ENTER, &found));
    EXPECT_EQ(again, e);
    EXPECT_TRUE(found);
    EXPECT_EQ(again->value, 70);
    EXPECT_EQ(keycopy_calls, 1);
    EXPECT_EQ(hash_search(t, &k, HASHACTION_ENTER_NULL, &found), e);
    EXPECT_TRUE(found);

    /* A removed entry stays readable until its element is reused. */
    IntEntry *removed = static_cast<IntEntry *>(hash_search(t, &k, HASHACTION_REMOVE, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(removed, e);
    EXPECT_EQ(removed->value, 70);
    EXPECT_EQ(t->hctl->nentries, 0);
    EXPECT_EQ(hash_search(t, &k, HASHACTION_FIND, &found), nullptr);

    int32 k2 = 8;
    IntEntry *reused = static_cast<IntEntry *>(hash_search(t, &k2, HASHACTION_ENTER, &found));
    // The freed element is handed out again at the same address, so a pointer to a removed entry
    // must not be used after the next insertion.
    EXPECT_EQ(reused, e);
    EXPECT_EQ(reused->key, 8);

    EXPECT_ZQ_ERROR(hash_search(t, &k, DynaHashAction(7), &found), ERRCODE_INTERNAL_ERROR,
                    "unrecognized hash action code: 7");
    hash_destroy(t);
}

TEST_F(DynaHash, StringKeysComparedAndCopiedUpToKeySize)
{
    struct NameEntry {
        char name[8];
        int32 value;
    };
    DynaHashParams p;
    memset(&p, 0, sizeof(p));
    p.keysize = 8;
    p.entrysize = sizeof(NameEntry);
    /* No hash function given: string_hash, strncmp and strncpy. */
    DynaHashTable *t = hash_create("names", 16, &p, HASHFLAG_ELEM);
    EXPECT_EQ(t->hash, string_hash);

    char key[8] = {0};
    strcpy(key, "abc");
    bool found;
    static_cast<NameEntry *>(hash_search(t, key, HASHACTION_ENTER, &found))->value = 1;
    /* Bytes after the NUL do not matter to string keys. */
    char probe[8] = {'a', 'b', 'c', '\0', 'x', 'y', 'z', 'w'};
    NameEntry *e = static_cast<NameEntry *>(hash_search(t, probe, HASHACTION_FIND, &found));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, 1);
    EXPECT_STREQ(e->name, "abc");

    /* A key filling the whole field is stored without a terminator and still
     * found by the same key. */
    char full[9] = "abcdefgh";
    static_cast<NameEntry *>(hash_search(t, full, HASHACTION_ENTER, &found))->value = 2;
    e = static_cast<NameEntry *>(hash_search(t, full, HASHACTION_FIND, &found));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, 2);
    // memcmp with an explicit length, because a string comparison would read past the unterminated
    // name into value.
    EXPECT_EQ(memcmp(e->name, "abcdefgh", 8), 0);
    EXPECT_EQ(t->hctl->nentries, 2);
    hash_destroy(t);
}

TEST_F(DynaHash, SequentialScanVisitsEveryEntryOnceEvenWhenRemoving)
{
    DynaHashTable *t = make_int_table("scan", 8);
    DynaHashSeqStatus status;
    hash_seq_init(&status, t);
    EXPECT_EQ(hash_seq_search(&status), nullptr);
    EXPECT_EQ(hash_seq_search(&status), nullptr);

    const int32 N = 3000;
    bool found;
    for (int32 k = 0; k < N; k++)
        hash_search(t, &k, HASHACTION_ENTER, &found);

    std::set<int32> seen;
    hash_seq_init(&status, t);
    // insert reports false for a repeated key; together with the size check below this proves one
    // visit for each entry.
    while (IntEntry *e = static_cast<IntEntry *>(hash_seq_search(&status)))
        ASSERT_TRUE(seen.insert(e->key).second) << "twice: " << e->key;
    EXPECT_EQ(seen.size(), size_t(N));

    /* Removing the entry just returned does not disturb the scan. */
    seen.clear();
    hash_seq_init(&status, t);
    while (IntEntry *e = static_cast<IntEntry *>(hash_seq_search(&status))) {
        int32 k = e->key;
        ASSERT_TRUE(seen.insert(k).second) << "twice: " << k;
        ASSERT_EQ(hash_search(t, &k, HASHACTION_REMOVE, &found), e);
    }
    EXPECT_EQ(seen.size(), size_t(N));
    EXPECT_EQ(t->hctl->nentries, 0);
    hash_seq_init(&status, t);
    EXPECT_EQ(hash_seq_search(&status), nullptr);
    hash_destroy(t);
}

TEST_F(DynaHash, PrivateContextIsMadeUnderParentAndDestroyed)
{
    MemoryContext parent = AllocSetContextCreate(TopMemoryContext, "hash parent", 0, 1024, 8192);
    DynaHashTable *t = make_int_table("my table", 10, tag_hash, parent);
    ASSERT_NE(parent->firstchild, nullptr);
    EXPECT_STREQ(parent->firstchild->name, "my table");
    EXPECT_STREQ(t->tabname, "my table");
    // The handle itself lies in the private context, so deleting that one context releases it too.
    EXPECT_EQ(GetMemoryChunkContext(t), parent->firstchild);
    hash_destroy(t);
    EXPECT_EQ(parent->firstchild, nullptr);
    hash_destroy(nullptr);

    /* A table that cannot be set up leaves no context behind. */
    DynaHashParams p;
    memset(&p, 0, sizeof(p));
    p.keysize = 4;
    p.entrysize = 8;
    p.hcxt = parent;
    struct {
        const char *what;
        int flags;
        int32 ssize, ffactor;
        Size keysize, entrysize;
    } bad[] = {
        {"segment size not a power of two", HASHFLAG_SEGMENT, 100, 1, 4, 8},
        {"zero fill factor", HASHFLAG_FFACTOR, 256, 0, 4, 8},
        {"entry smaller than key", HASHFLAG_ELEM, 256, 1, 16, 8},
        {"zero key size", HASHFLAG_ELEM, 256, 1, 0, 8},
    };
    for (const auto &b : bad) {
        p.ssize = b.ssize;
        p.ffactor = b.ffactor;
        p.keysize = b.keysize;
        p.entrysize = b.entrysize;
        SCOPED_TRACE(b.what);
        // HASHFLAG_CONTEXT puts the table under parent, where a context left over from the failed
        // creation would appear as firstchild.
        EXPECT_ZQ_ERROR(hash_create("bad", 10, &p, b.flags | HASHFLAG_CONTEXT),
                        ERRCODE_INTERNAL_ERROR, "failed to initialize hash table");
        EXPECT_EQ(parent->firstchild, nullptr) << b.what;
    }
    MemoryContextDelete(parent);
}

TEST_F(DynaHash, HashFunctionsAndLog2)
{
    // The result is rounded up to the smallest exponent whose power of two is at least n: 5 gives
    // 3 because 4 is too small and 8 is enough. Zero and negative numbers give 0.
    struct {
        int64 n;
        int log2;
    } logs[] = {{-3, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {1024, 10}, {1025, 11}};
    for (const auto &l : logs)
        EXPECT_EQ(my_log2(l.n), l.log2) << l.n;

    Oid oid = 123456789;
    EXPECT_EQ(oid_hash(&oid, sizeof(oid)), 123456789u);
    EXPECT_EQ(tag_hash("abc", 3), hash_any(reinterpret_cast<const unsigned char *>("abc"), 3));
    /* string_hash stops at the NUL, whatever the key size. */
    EXPECT_EQ(string_hash("abc\0zzz", 8), tag_hash("abc", 3));

    /* Bitmapset keys: two separately built equal sets find one entry. */
    struct SetEntry {
        Bitmapset *key;
        int value;
    };
    DynaHashParams p;
    memset(&p, 0, sizeof(p));
    // The key is a pointer to a set, so callers pass the address of their pointer; the hash and
    // match functions must follow it, as comparing pointer bytes would never match two separate
    // sets.
    p.keysize = sizeof(Bitmapset *);
    p.entrysize = sizeof(SetEntry);
    p.hash = bitmap_hash;
    p.match = bitmap_match;
    DynaHashTable *t =
        hash_create("sets", 8, &p, HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_COMPARE);
    Bitmapset *a = bms_add_member(bms_make_singleton(3), 70);
    Bitmapset *b = bms_add_member(bms_make_singleton(70), 3);
    Bitmapset *c = bms_make_singleton(3);
    EXPECT_EQ(bitmap_hash(&a, sizeof(a)), bms_hash_value(b));
    EXPECT_EQ(bitmap_match(&a, &b, sizeof(a)), 0);
    EXPECT_EQ(bitmap_match(&a, &c, sizeof(a)), 1);
    bool found;
    static_cast<SetEntry *>(hash_search(t, &a, HASHACTION_ENTER, &found))->value = 7;
    EXPECT_FALSE(found);
    auto *hit = static_cast<SetEntry *>(hash_search(t, &b, HASHACTION_FIND, &found));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->value, 7);
    EXPECT_EQ(hash_search(t, &c, HASHACTION_FIND, &found), nullptr);
    hash_destroy(t);
    bms_free(a);
    bms_free(b);
    bms_free(c);
}

/* Values computed from the algorithm's description (lookup2, little-endian
 * words), covering every tail length path and a multi-block input. */
TEST(HashAny, KnownValues)
{
    // With lookup2's 12-byte blocks, the strings of 11, 12 and 23 characters give a tail alone,
    // one full block, and a block followed by an 11-byte tail.
    struct {
        std::string in;
        uint32 hash;
    } cases[] = {
        {"", 0xcc88cd5eu},
        {"a", 0x205b07d3u},
        {"abc", 0x2263b747u},
        {"abcdefghijk", 0xe4605380u},
        {"abcdefghijkl", 0xdd496902u},
        {"abcdefghijklmnopqrstuvw", 0x647c0688u},
        {std::string("\x01\x00\x00\x00", 4), 0xf50b11fau},
        {std::string(13, '\xff'), 0x1fdaab56u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hash_any(reinterpret_cast<const unsigned char *>(c.in.data()), int(c.in.size())),
                  c.hash)
            << '"' << c.in << '"';

    /* The inline form for 16-byte keys (buffer tags) gives hash_any's value. */
    std::string mixed(16, '\0');
    for (size_t i = 0; i < mixed.size(); i++)
        mixed[i] = char(i * 37 + 1);
    const std::string keys16[] = {"abcdefghijklmnop", std::string(16, '\xff'),
                                  std::string(16, '\0'), mixed};
    for (const std::string &k : keys16) {
        ASSERT_EQ(k.size(), 16u);
        const auto *bytes = reinterpret_cast<const unsigned char *>(k.data());
        EXPECT_EQ(hash_any_16(bytes), hash_any(bytes, 16));
    }
}

/* ---- Shared tables: a bump allocator over a fixed arena stands in for
 * shared memory. ---- */

namespace {

// One allocator state for all shared-table tests, a global since the allocation callback takes
// just a size. Nothing is freed singly; make_arena starts it afresh.
struct Arena {
    char *base = nullptr;
    Size used = 0, limit = 0;
} arena;

void *arena_alloc(Size size)
{
    // Rounding up keeps used a multiple of the entry alignment, so the next block starts aligned
    // as well.
    size = HASH_ENTRY_ALIGNED(size);
    // Exhaustion is a null return, not an error; hash_search turns it into null or "out of shared
    // memory" depending on the action.
    if (arena.used + size > arena.limit)
        return nullptr;
    void *p = arena.base + arena.used;
    arena.used += size;
    return p;
}

struct SharedTable {
    DynaHashParams params;
    int flags;
};

SharedTable shared_params(int32 dsize, int32 ssize)
{
    SharedTable s;
    memset(&s.params, 0, sizeof(s.params));
    s.params.keysize = sizeof(int32);
    s.params.entrysize = sizeof(IntEntry);
    s.params.hash = tag_hash;
    s.params.alloc = arena_alloc;
    // Equal initial and maximum sizes fix the directory, so the number of buckets is capped at
    // dsize times ssize.
    s.params.dsize = s.params.max_dsize = dsize;
    s.params.ssize = ssize;
    s.flags = HASHFLAG_SHARED_MEM | HASHFLAG_ALLOC | HASHFLAG_DIRSIZE | HASHFLAG_ELEM |
              HASHFLAG_FUNCTION | (ssize != DEF_SEGSIZE ? HASHFLAG_SEGMENT : 0);
    Size hdr = hash_get_shared_size(&s.params, s.flags);
    s.params.hctl = static_cast<DynaHashHeader *>(arena_alloc(hdr));
    // The directory follows the header in the same block, whose size hash_get_shared_size worked
    // out for both.
    s.params.dir = reinterpret_cast<HashSegment *>(s.params.hctl + 1);
    return s;
}

class SharedDynaHash : public DynaHash
{
  protected:
    std::vector<char> memory;
    void make_arena(Size size)
    {
        // Eight spare bytes leave room for rounding the start up: an address ending in 3 moves to
        // 8, losing 5 bytes, and at most 7 are ever lost.
        memory.assign(size + 8, 0);
        arena.base = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(memory.data()) + 7) &
                                              ~uintptr_t(7));
        arena.used = 0;
        arena.limit = size;
    }
};

} // namespace

TEST_F(SharedDynaHash, EstimateCoversCreationAndFilling)
{
    // 1000 entries need 1024 buckets or 4 segments, well under the default of 256; 2^20 buckets
    // need 4096 segments, which then sets the size.
    EXPECT_EQ(hash_select_dirsize(1000), 256);
    EXPECT_EQ(hash_select_dirsize(1 << 20), 4096);
    /* 1000 entries of 40 bytes: 1024 buckets in 4 segments of 256 heads,
     * directory 256, 32 batches of 32 elements (16-byte header + entry). */
    static_assert(sizeof(DynaHashHeader) == 64);
    EXPECT_EQ(hash_estimate_size(1000, 40), Size(64 + 256 * 8 + 4 * 256 * 8 + 32 * 32 * (16 + 40)));

    const int32 N = 1000;
    // The arena is exactly as large as the estimate, so an estimate that is too small makes
    // creation or an insertion below fail.
    make_arena(hash_estimate_size(N, sizeof(IntEntry)));
    SharedTable s = shared_params(hash_select_dirsize(N), DEF_SEGSIZE);
    /* A shared table's handle lives as long as the process. */
    DynaHashTable *t = nullptr;
    zq_process_lifetime([&] { t = hash_create("shared estimate", N, &s.params, s.flags); });
    EXPECT_TRUE(t->isshared);
    EXPECT_EQ(t->hcxt, nullptr);
    bool found;
    for (int32 k = 0; k < N; k++)
        ASSERT_NE(hash_search(t, &k, HASHACTION_ENTER, &found), nullptr) << k;
    check_invariants(t);
    EXPECT_LE(arena.used, arena.limit);
}

TEST_F(SharedDynaHash, AttachSeesTheSameTableAndExhaustionIsReported)
{
    make_arena(64 * 1024);
    SharedTable s = shared_params(4, 4);
    DynaHashTable *creator = nullptr, *attached = nullptr;
    zq_process_lifetime([&] { creator = hash_create("shared", 10, &s.params, s.flags); });
    Size after_create = arena.used;
    /* The expected entries were allocated at creation. */
    EXPECT_GE(after_create, 10 * (HASH_ELEMENT_HDRSIZE + sizeof(IntEntry)));

    zq_process_lifetime(
        [&] { attached = hash_create("shared", 10, &s.params, s.flags | HASHFLAG_ATTACH); });
    // Attaching takes nothing from the arena; it adopts the header that creation filled in.
    EXPECT_EQ(arena.used, after_create);
    EXPECT_EQ(attached->hctl, creator->hctl);

    bool found;
    for (int32 k = 0; k < 10; k++)
        static_cast<IntEntry *>(
            hash_search(k % 2 ? creator : attached, &k, HASHACTION_ENTER, &found))
            ->value = k;
    EXPECT_EQ(arena.used, after_create); /* no batch needed yet */
    // The handles are swapped against the entering loop, so each key is found through the handle
    // that did not enter it.
    for (int32 k = 0; k < 10; k++) {
        IntEntry *e = static_cast<IntEntry *>(
            hash_search(k % 2 ? attached : creator, &k, HASHACTION_FIND, &found));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, k);
    }

    /* The directory (4 segments of 4 buckets) cannot grow: splits stop at 16
     * buckets and chains just get longer. */
    int32 k = 10;
    // The loop ends at the first key that could not be entered, so keys 0 to k - 1 are present and
    // nentries equals k.
    while (hash_search(creator, &k, HASHACTION_ENTER_NULL, &found) != nullptr)
        k++;
    EXPECT_FALSE(found);
    EXPECT_EQ(creator->hctl->max_bucket, 15u);
    EXPECT_EQ(creator->hctl->dsize, 4);
    EXPECT_EQ(creator->hctl->nentries, k);
    check_invariants(creator);
    for (int32 j = 0; j < k; j++)
        ASSERT_NE(hash_search(attached, &j, HASHACTION_FIND, &found), nullptr) << j;

    EXPECT_ZQ_ERROR(hash_search(attached, &k, HASHACTION_ENTER, &found), ERRCODE_OUT_OF_MEMORY,
                    "out of shared memory");

    /* A removed entry makes room again. */
    int32 zero = 0;
    ASSERT_NE(hash_search(creator, &zero, HASHACTION_REMOVE, &found), nullptr);
    // The element freed through one handle serves the other, so the free elements are part of the
    // shared state.
    EXPECT_NE(hash_search(attached, &k, HASHACTION_ENTER, &found), nullptr);
}

TEST_F(SharedDynaHash, GivenDirectoryTooSmallFailsInitialisation)
{
    make_arena(64 * 1024);
    // 100 entries call for 128 buckets, which at 4 a segment need 32 segments, while the directory
    // holds 1.
    SharedTable s = shared_params(1, 4);
    EXPECT_ZQ_ERROR(hash_create("too big", 100, &s.params, s.flags), ERRCODE_INTERNAL_ERROR,
                    "failed to initialize hash table");
}

static void no_core_dump()
{
    // A zero limit keeps the intended crash from leaving a core file; it is set inside the child,
    // so the test process keeps its own limit.
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

/* A missing segment means the table is damaged: a local table ends the
 * process (FATAL), a shared one the whole system (PANIC). */
TEST_F(SharedDynaHash, DamagedDirectoryEndsTheProcess)
{
    // In this style the child runs the test program again up to the death statement, so it builds
    // the arena anew.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The _exit(99) is reached only if the damage goes unnoticed; its code differs from the
    // expected 1.
    EXPECT_EXIT(
        {
            DynaHashTable *t = make_int_table("broken", 10);
            t->dir[0] = nullptr;
            int32 k = 1;
            hash_search(t, &k, HASHACTION_FIND, nullptr);
            _exit(99);
        },
        testing::ExitedWithCode(1), "FATAL:  .*hash table \"broken\" corrupted");

    make_arena(64 * 1024);
    SharedTable s = shared_params(4, 4);
    // EXPECT_DEATH accepts any failing exit, 99 included, so the PANIC message is what proves the
    // right ending.
    EXPECT_DEATH(
        {
            no_core_dump();
            DynaHashTable *t = hash_create("shared broken", 10, &s.params, s.flags);
            t->dir[0] = nullptr;
            DynaHashSeqStatus status;
            hash_seq_init(&status, t);
            hash_seq_search(&status);
            _exit(99);
        },
        "PANIC:  .*hash table \"shared broken\" corrupted");
}
