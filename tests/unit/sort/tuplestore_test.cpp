// Tuple stores: reading in every direction in memory and from the file,
// appending while reading, marks across the switch to the file, and the
// file's life.  Random sequences of operations are checked against a model
// of the store's contract.
#include <random>
#include <string>
#include <vector>

#include "server/executor/sort/tuplestore.h"
#include "tests/unit/sort/sort_test_util.h"

namespace
{

using TupleStoreTest = SortFilesTest;

/* A tuple whose bytes are made from its id; the store treats them as
 * opaque. */
HeapTuple make_tuple(int id, uint32 len)
{
    HeapTuple t = static_cast<HeapTuple>(palloc0(HEAPTUPLESIZE + len));
    t->t_len = len;
    t->t_data = reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(t) + HEAPTUPLESIZE);
    char *data = reinterpret_cast<char *>(t->t_data);
    memcpy(data, &id, sizeof(id));
    for (uint32 i = sizeof(id); i < len; i++)
        data[i] = char(id * 31 + int(i));
    return t;
}

uint32 tuple_len(int id)
{
    return 24 + uint32(id * 7919) % 280;
}

/* The tuple's id, or -1 when its bytes are not those of make_tuple. */
int tuple_id(HeapTuple t)
{
    int id;
    memcpy(&id, t->t_data, sizeof(id));
    HeapTuple expected = make_tuple(id, tuple_len(id));
    bool same = t->t_len == expected->t_len && memcmp(t->t_data, expected->t_data, t->t_len) == 0;
    pfree(expected);
    return same ? id : -1;
}

void put(TuplestoreState *s, int id)
{
    HeapTuple t = make_tuple(id, tuple_len(id));
    tuplestore_puttuple(s, t);
    pfree(t); // the store keeps a copy
}

/* The id read in the direction, 0 at the end (ids start at 1); fromFile
 * tells whether the tuple came from the file. */
int get(TuplestoreState *s, bool forward, bool *fromFile = nullptr)
{
    bool should_free;
    HeapTuple t = tuplestore_gettuple(s, forward, &should_free);
    if (t == nullptr)
        return 0;
    int id = tuple_id(t);
    if (fromFile != nullptr)
        *fromFile = should_free;
    if (should_free)
        heap_freetuple(t);
    return id;
}

/* The contract of a store, as its in-memory form keeps it. */
struct ModelStore {
    std::vector<int> ids;
    int current = 0, mark = 0;
    bool eof = false;

    void put(int id)
    {
        ids.push_back(id);
        if (eof)
            current = int(ids.size()); // the reader at the end stays there
    }
    int get(bool forward)
    {
        if (forward) {
            if (current < int(ids.size()))
                return ids[size_t(current++)];
            eof = true;
            return 0;
        }
        if (current <= 0)
            return 0;
        if (eof)
            eof = false;
        else if (--current <= 0)
            return 0;
        return ids[size_t(current - 1)];
    }
    void rescan()
    {
        current = 0;
        eof = false;
    }
    void restore()
    {
        current = mark;
        eof = false;
    }
};

TEST_F(TupleStoreTest, ReadsBothWaysInMemoryAndFromTheFile)
{
    struct Case {
        const char *what;
        int ntuples;
        int budgetKB;
        bool fromFile;
    };
    const Case cases[] = {
        {"empty", 0, 64, false},
        {"in memory", 150, 64, false},
        {"moved to the file", 3000, 64, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TuplestoreState *s = tuplestore_begin_heap(true, false, c.budgetKB);
        for (int id = 1; id <= c.ntuples; id++)
            put(s, id);
        bool file = !c.fromFile;
        bool allFromWhereExpected = true;
        for (int id = 1; id <= c.ntuples; id++) {
            ASSERT_EQ(get(s, true, &file), id);
            allFromWhereExpected = allFromWhereExpected && file == c.fromFile;
        }
        EXPECT_TRUE(allFromWhereExpected) << "in memory: the store's own tuples, not copies";
        EXPECT_FALSE(tuplestore_ateof(s));
        EXPECT_EQ(get(s, true), 0);
        EXPECT_TRUE(tuplestore_ateof(s));
        // From the end: the last tuple first, nothing after the first.
        for (int id = c.ntuples; id >= 1; id--)
            ASSERT_EQ(get(s, false), id);
        EXPECT_EQ(get(s, false), 0);
        EXPECT_EQ(get(s, true), c.ntuples > 0 ? 1 : 0);
        tuplestore_rescan(s);
        EXPECT_EQ(get(s, true), c.ntuples > 0 ? 1 : 0);
        tuplestore_end(s);
    }
}

TEST_F(TupleStoreTest, RandomOperationsFollowTheContract)
{
    for (unsigned seed = 1; seed <= 12; seed++) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        bool randomAccess = seed % 4 != 0;
        TuplestoreState *s = tuplestore_begin_heap(randomAccess, false, 64);
        ModelStore model;
        int nextId = 1;
        // Puts are frequent at first, so the switch to the file comes in the
        // middle of reading, writing and marking.
        for (int op = 0; op < 4000; op++) {
            unsigned r = rng() % 100;
            if (r < (op < 2000 ? 40u : 15u)) {
                put(s, nextId);
                model.put(nextId++);
            } else if (r < 70) {
                ASSERT_EQ(get(s, true), model.get(true)) << "op " << op;
            } else if (r < 90) {
                if (!randomAccess)
                    continue;
                ASSERT_EQ(get(s, false), model.get(false)) << "op " << op;
            } else if (r < 94) {
                tuplestore_markpos(s);
                model.mark = model.current;
            } else if (r < 98) {
                tuplestore_restorepos(s);
                model.restore();
            } else {
                tuplestore_rescan(s);
                model.rescan();
            }
            ASSERT_EQ(tuplestore_ateof(s), model.eof) << "op " << op;
        }
        EXPECT_EQ(TemporaryFileCount(), 1) << "enough tuples to need the file";
        tuplestore_end(s);
    }
}

TEST_F(TupleStoreTest, AppendingAtTheEndMovesTheReaderOverTheNewTuple)
{
    for (int budgetKB : {1024, 64}) {
        SCOPED_TRACE(budgetKB);
        TuplestoreState *s = tuplestore_begin_heap(true, false, budgetKB);
        ASSERT_EQ(get(s, true), 0); // the reader runs into the end
        for (int id = 1; id <= 2000; id++) {
            put(s, id);
            // The reader sits at the end: it stays behind each new tuple,
            // which a backward read returns.
            ASSERT_EQ(get(s, true), 0);
            ASSERT_TRUE(tuplestore_ateof(s));
            if (id % 100 == 0) {
                ASSERT_EQ(get(s, false), id);
                ASSERT_EQ(get(s, true), 0);
            }
        }
        // A mark taken there is the end, wherever the reader goes after.
        put(s, 2001);
        tuplestore_markpos(s);
        EXPECT_EQ(get(s, false), 2001);
        EXPECT_EQ(get(s, false), 2000);
        tuplestore_restorepos(s);
        EXPECT_EQ(get(s, true), 0);
        EXPECT_EQ(get(s, false), 2001);
        tuplestore_end(s);
    }
}

TEST_F(TupleStoreTest, MarkTakenInMemorySurvivesTheSwitchToTheFile)
{
    TuplestoreState *s = tuplestore_begin_heap(true, false, 64);
    for (int id = 1; id <= 50; id++)
        put(s, id);
    for (int id = 1; id <= 20; id++)
        ASSERT_EQ(get(s, true), id);
    tuplestore_markpos(s);
    ASSERT_EQ(get(s, true), 21);
    for (int id = 51; id <= 3000; id++)
        put(s, id); // moves everything to the file
    bool fromFile = false;
    EXPECT_EQ(get(s, true, &fromFile), 22) << "the read position survives too";
    EXPECT_TRUE(fromFile);
    tuplestore_restorepos(s);
    EXPECT_EQ(get(s, true), 21);
    tuplestore_end(s);
}

TEST_F(TupleStoreTest, BackwardReadingNeedsRandomAccess)
{
    for (int ntuples : {10, 3000}) {
        SCOPED_TRACE(ntuples);
        TuplestoreState *s = tuplestore_begin_heap(false, false, 64);
        for (int id = 1; id <= ntuples; id++)
            put(s, id);
        for (int id = 1; id <= ntuples; id++)
            ASSERT_EQ(get(s, true), id);
        EXPECT_ZQ_ERROR(get(s, false), ERRCODE_INTERNAL_ERROR,
                        "backward scan of tuplestore requires random access");
        tuplestore_rescan(s);
        EXPECT_EQ(get(s, true), 1);
        tuplestore_end(s);
    }
}

// A store kept across transactions (a cursor held past commit) keeps its
// file when the transaction's temporary files are cleaned up.
TEST_F(TupleStoreTest, StoreAcrossTransactionsKeepsItsFile)
{
    TuplestoreState *s = tuplestore_begin_heap(true, true, 64);
    for (int id = 1; id <= 3000; id++)
        put(s, id);
    AtEOXact_Files();
    EXPECT_EQ(TemporaryFileCount(), 1);
    for (int id = 1; id <= 3000; id++)
        ASSERT_EQ(get(s, true), id);
    tuplestore_end(s);
}

} // namespace
