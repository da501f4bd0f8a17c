// Tuple sorts of heap rows and index entries: several keys and directions,
// rows with fewer stored columns, system columns, in memory and external;
// index entries in key and table order, and the uniqueness check of a
// unique index build.
#include <algorithm>
#include <map>

#include "server/catalog/typcache.h"
#include "server/executor/sort/tuplesort_internal.h"
#include "tests/unit/access/index_info_util.h"
#include "tests/unit/sort/sort_test_util.h"
#include "tests/unit/sort/sort_test_values.h"
#include "tests/support/setting_scope.h"

namespace
{

class RowSortTest : public SortFilesTest
{
  protected:
    void SetUp() override
    {
        SortFilesTest::SetUp();
        // The heap sorts' comparison functions come from the type cache,
        // which lives as long as the process, like the descriptor of the
        // index records' zq_index rows.
        zq_process_lifetime([] {
            for (Oid t : {INT4OID, TEXTOID, FLOAT8OID, POINTOID})
                lookup_type_cache(t, TYPECACHE_WANT_CMP);
            GetZqIndexDescriptor(); /* for the index records' zq_index rows */
        });
    }
};

/* The test rows: an id, then columns of these types. */
const Oid row_types[] = {INT4OID, TEXTOID, FLOAT8OID};

struct Row {
    int id;
    Oid oid; /* the row's oid (system column), when the descriptor has oids */
    std::vector<TestValue> cols;
    int natts; /* stored columns, id included: later columns read as null */
};

TupleDesc make_desc(int natts, bool hasoid)
{
    TupleDesc desc = CreateTemplateTupleDesc(natts, hasoid);
    TupleDescInitEntry(desc, 1, "id", INT4OID, -1, 0);
    for (int i = 2; i <= natts; i++)
        TupleDescInitEntry(desc, AttrNumber(i), nullptr, row_types[i - 2], -1, 0);
    return desc;
}

HeapTuple form_row(const Row &r, bool hasoid)
{
    TupleDesc desc = make_desc(r.natts, hasoid);
    std::vector<Datum> values(size_t(r.natts));
    std::vector<char> isnull(size_t(r.natts), false);
    values[0] = Int32GetDatum(r.id);
    for (int i = 1; i < r.natts; i++) {
        const TestValue &v = r.cols[size_t(i - 1)];
        isnull[size_t(i)] = !v;
        if (v)
            values[size_t(i)] = value_datum(row_types[i - 1], *v);
    }
    HeapTuple t = heap_form_tuple(desc, values.data(), reinterpret_cast<bool *>(isnull.data()));
    if (hasoid)
        HeapTupleSetOid(t, r.oid);
    return t;
}

/* A sort key: column number (ObjectIdAttributeNumber for the row's oid)
 * and operator. */
struct Key {
    AttrNumber attno;
    const char *op;
};

/* The key's value of a row, as the test keeps it. */
TestValue key_value(const Row &r, const Key &k)
{
    if (k.attno == ObjectIdAttributeNumber)
        return std::to_string(r.oid);
    if (k.attno == 1)
        return std::to_string(r.id);
    if (k.attno > r.natts)
        return std::nullopt;
    return r.cols[size_t(k.attno - 2)];
}

Oid key_type(const Key &k)
{
    if (k.attno == ObjectIdAttributeNumber)
        return OIDOID;
    return k.attno == 1 ? INT4OID : row_types[k.attno - 2];
}

bool oid_less(const std::string &a, const std::string &b)
{
    return std::stoul(a) < std::stoul(b);
}

/* Negative, 0 or positive as a sorts before, with or after b by the keys. */
int compare_rows(const std::vector<Key> &keys, const Row &a, const Row &b)
{
    for (const Key &k : keys) {
        TestValue x = key_value(a, k), y = key_value(b, k);
        Oid type = key_type(k);
        bool descending = k.op[0] == '>';
        auto less = [&](const TestValue &p, const TestValue &q) {
            if (type == OIDOID && p && q)
                return descending ? oid_less(*q, *p) : oid_less(*p, *q);
            return ValueOrder{type, descending}(p, q);
        };
        if (less(x, y))
            return -1;
        if (less(y, x))
            return 1;
    }
    return 0;
}

struct RowCase {
    const char *what;
    std::vector<Key> keys;
    int nrows;
    int workMem;
    bool randomAccess;
    bool hasoid;
};

TEST_F(RowSortTest, RowsComeOutInTheOrderOfTheirKeys)
{
    const RowCase cases[] = {
        {"one integer key, in memory", {{2, "<"}}, 2000, 1024, false, false},
        {"one integer key, external", {{2, "<"}}, 100000, 64, false, false},
        {"text descending then integer", {{3, ">"}, {2, "<"}}, 30000, 64, true, false},
        {"float, text, integer descending",
         {{4, "<"}, {3, "<"}, {2, ">"}},
         5000,
         1024,
         true,
         false},
        {"the row's oid", {{ObjectIdAttributeNumber, ">"}}, 20000, 64, false, true},
        // Loaded into the sort's blocks, then more rows in memory at the
        // switch to tapes than the run-building heap keeps: the rest start
        // the first run and the heap's rows move out of the blocks (their
        // first keys point into them).
        {"text then integer, external from a large memory",
         {{3, "<"}, {2, "<"}},
         60000,
         4096,
         true,
         false},
        {"text, in a large memory", {{3, ">"}}, 20000, 8192, false, false},
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Rows with few distinct keys (ties go to the next key), some null,
        // and a tenth stored before the last column existed.
        std::mt19937 rng(42);
        std::vector<Row> rows;
        std::vector<TestValue> ints = make_values(INT4OID, c.nrows, Shape::FewDistinct, 9, 1);
        std::vector<TestValue> texts = make_values(TEXTOID, c.nrows, Shape::Random, 7, 2, 2);
        std::vector<TestValue> floats = make_values(FLOAT8OID, c.nrows, Shape::FewDistinct, 5, 3);
        for (int i = 0; i < c.nrows; i++)
            rows.push_back({i + 1,
                            Oid(rng()),
                            {ints[size_t(i)], texts[size_t(i)], floats[size_t(i)]},
                            i % 10 == 3 ? 3 : 4});

        TupleDesc desc = make_desc(4, c.hasoid);
        std::vector<Oid> ops;
        std::vector<AttrNumber> attnums;
        for (const Key &k : c.keys) {
            ops.push_back(test_operator(k.op, key_type(k), key_type(k)));
            attnums.push_back(k.attno);
        }
        TuplesortState *s = tuplesort_begin_heap(desc, int(c.keys.size()), ops.data(),
                                                 attnums.data(), c.workMem, c.randomAccess);
        for (const Row &r : rows) {
            HeapTuple t = form_row(r, c.hasoid);
            tuplesort_puttuple(s, t);
            heap_freetuple(t);
        }
        tuplesort_performsort(s);

        // Every row comes out whole, once, each not before the one before.
        std::vector<bool> seen(size_t(c.nrows) + 1, false);
        const Row *prev = nullptr;
        int count = 0;
        bool ordered = true, whole = true, aligned = true;
        bool should_free;
        while (HeapTuple t = tuplesort_getheaptuple(s, true, &should_free)) {
            aligned = aligned && reinterpret_cast<uintptr_t>(t) % alignof(HeapTupleData) == 0;
            bool isnull;
            int id = DatumGetInt32(heap_getattr(t, 1, desc, &isnull));
            ASSERT_TRUE(id >= 1 && id <= c.nrows && !seen[size_t(id)]) << id;
            seen[size_t(id)] = true;
            const Row &r = rows[size_t(id - 1)];
            for (int col = 2; col <= 4; col++) {
                Datum d = heap_getattr(t, col, desc, &isnull);
                TestValue got =
                    isnull ? std::nullopt : TestValue(datum_value(row_types[col - 2], d));
                whole = whole && got == key_value(r, Key{AttrNumber(col), "<"});
            }
            if (c.hasoid)
                whole = whole && HeapTupleGetOid(t) == r.oid;
            if (prev != nullptr)
                ordered = ordered && compare_rows(c.keys, *prev, r) <= 0;
            prev = &r;
            count++;
            if (should_free)
                heap_freetuple(t);
        }
        EXPECT_EQ(count, c.nrows);
        EXPECT_TRUE(ordered);
        EXPECT_TRUE(whole);
        // The rows handed out are structures with pointers, wherever the
        // sort kept them.
        EXPECT_TRUE(aligned);
        if (c.randomAccess) {
            // Backward from the end: the same rows in reverse.
            const Row *next = nullptr;
            int back = 0;
            while (HeapTuple t = tuplesort_getheaptuple(s, false, &should_free)) {
                bool isnull;
                const Row &r = rows[size_t(DatumGetInt32(heap_getattr(t, 1, desc, &isnull)) - 1)];
                ordered = ordered && (next == nullptr || compare_rows(c.keys, r, *next) <= 0);
                next = &r;
                back++;
                if (should_free)
                    heap_freetuple(t);
            }
            EXPECT_EQ(back, c.nrows);
            EXPECT_TRUE(ordered);
        }
        tuplesort_end(s);
    }
}

/* The B-tree operator class of a column type (int4_ops for one without). */
Oid opclass_of(Oid type)
{
    switch (type) {
    case TEXTOID:
        return 1994;
    case FLOAT8OID:
        return 4986;
    case INT2OID:
        return 1976;
    case OIDOID:
        return 1989;
    default:
        return 4983;
    }
}

/* An index relation named "ui" over columns of these types, each with its
 * type's B-tree operator class (int4_ops for a type that has none; the
 * test then removes its support procedure). */
class TestIndex
{
  public:
    explicit TestIndex(std::vector<Oid> types)
    {
        memset(&classRow_, 0, sizeof(classRow_));
        strncpy(classRow_.relname.data, "ui", NAMEDATALEN - 1);
        memset(&rel_, 0, sizeof(rel_));
        rel_.classRow = &classRow_;
        rel_.tupleDesc = CreateTemplateTupleDesc(int(types.size()), false);
        std::vector<AttrNumber> keys;
        std::vector<Oid> opclasses;
        for (size_t i = 0; i < types.size(); i++) {
            TupleDescInitEntry(rel_.tupleDesc, AttrNumber(i + 1), nullptr, types[i], -1, 0);
            keys.push_back(AttrNumber(i + 1));
            opclasses.push_back(opclass_of(types[i]));
        }
        attach_index_info(&rel_, 16385, 16384, keys, opclasses, false, 403);
    }
    ~TestIndex()
    {
        detach_index_info(&rel_);
        FreeTupleDesc(rel_.tupleDesc);
    }
    TestIndex(const TestIndex &) = delete;
    TestIndex &operator=(const TestIndex &) = delete;
    Relation get() { return &rel_; }

    /* An entry of these values for the heap row at (block, offset). */
    IndexTuple entry(const std::vector<TestValue> &values, BlockNumber block, OffsetNumber offset)
    {
        IndexTuple t = put_or_form(nullptr, values, block, offset);
        ItemPointerSet(&t->t_tid, block, offset);
        return t;
    }
    /* Puts that entry into the sort as its column values. */
    void put_values(TuplesortState *s, const std::vector<TestValue> &values, BlockNumber block,
                    OffsetNumber offset)
    {
        put_or_form(s, values, block, offset);
    }

  private:
    IndexTuple put_or_form(TuplesortState *s, const std::vector<TestValue> &values,
                           BlockNumber block, OffsetNumber offset)
    {
        std::vector<Datum> datums(values.size());
        std::vector<char> isnull(values.size());
        for (size_t i = 0; i < values.size(); i++) {
            isnull[i] = !values[i];
            if (values[i])
                datums[i] = value_datum(rel_.tupleDesc->attrs[i]->atttypid, *values[i]);
        }
        bool *nulls = reinterpret_cast<bool *>(isnull.data());
        if (s == nullptr)
            return index_form_tuple(rel_.tupleDesc, datums.data(), nulls);
        ItemPointerData tid;
        ItemPointerSet(&tid, block, offset);
        tuplesort_putindexvalues(s, &tid, datums.data(), nulls);
        return nullptr;
    }

    FormData_zq_class classRow_;
    RelationData rel_;
};

struct IndexEntry {
    std::vector<TestValue> keys;
    BlockNumber block;
    OffsetNumber offset;
};

/* Sorts the entries, formed or as column values; the entries in output
 * order (their tids, and with bytes their whole bytes), or the error. */
ErrorData *sort_entries(TestIndex &index, const std::vector<IndexEntry> &entries, bool unique,
                        int workMem, std::vector<std::pair<BlockNumber, OffsetNumber>> *out,
                        std::vector<std::string> *bytes = nullptr, bool asValues = false)
{
    return zq_catch_error([&] {
        TuplesortState *s = tuplesort_begin_index(index.get(), unique, workMem, false);
        for (const IndexEntry &e : entries) {
            if (asValues) {
                index.put_values(s, e.keys, e.block, e.offset);
                continue;
            }
            IndexTuple t = index.entry(e.keys, e.block, e.offset);
            tuplesort_puttuple(s, t);
            pfree(t);
        }
        tuplesort_performsort(s);
        bool should_free;
        while (IndexTuple t = tuplesort_getindextuple(s, true, &should_free)) {
            out->push_back(
                {ItemPointerGetBlockNumber(&t->t_tid), ItemPointerGetOffsetNumber(&t->t_tid)});
            if (bytes != nullptr)
                bytes->emplace_back(reinterpret_cast<const char *>(t), IndexTupleSize(t));
            if (should_free)
                pfree(t);
        }
        tuplesort_end(s);
    });
}

TEST_F(RowSortTest, IndexEntriesComeOutInKeyThenTableOrder)
{
    /* One integer column (of each width compared directly): equal keys are
     * ordered by the tid kept beside the key (block numbers beyond 16 bits
     * too); two columns: by the entry's.  Each entry comes out byte for
     * byte as index_form_tuple makes it, whether it went in formed or as
     * column values, also where a one-column entry was kept in memory and
     * written without its own bytes (negative keys, keys at and beyond
     * 2^31 of an oid, nulls among them). */
    const std::vector<std::vector<Oid>> column_sets = {
        {INT4OID, TEXTOID}, {TEXTOID, INT4OID}, {INT4OID}, {INT2OID}, {OIDOID}};
    for (const std::vector<Oid> &types : column_sets)
        for (int workMem : {1024, 64})
            for (bool asValues : {false, true}) {
                SCOPED_TRACE(testing::Message() << types.size() << " columns, work memory "
                                                << workMem << (asValues ? ", as values" : ""));
                TestIndex index(types);
                std::vector<TestValue> firsts =
                    make_values(types[0], 20000, Shape::FewDistinct, 11, 4);
                Oid second = types.size() > 1 ? types[1] : TEXTOID;
                std::vector<TestValue> seconds =
                    make_values(second, 20000, Shape::Random, 13, 5, 1);
                std::vector<IndexEntry> entries;
                for (size_t i = 0; i < firsts.size(); i++) {
                    std::vector<TestValue> keys = {firsts[i]};
                    if (types.size() > 1)
                        keys.push_back(seconds[i]);
                    BlockNumber block = BlockNumber((i * 7919) % 5000) * (i % 3 == 0 ? 800000 : 1);
                    entries.push_back({keys, block, OffsetNumber(1 + (i * 31) % 300)});
                }
                std::vector<IndexEntry> expected = entries;
                std::stable_sort(expected.begin(), expected.end(),
                                 [&types](const IndexEntry &a, const IndexEntry &b) {
                                     for (size_t k = 0; k < types.size(); k++) {
                                         if (ValueOrder{types[k], false}(a.keys[k], b.keys[k]))
                                             return true;
                                         if (ValueOrder{types[k], false}(b.keys[k], a.keys[k]))
                                             return false;
                                     }
                                     return std::make_pair(a.block, a.offset) <
                                            std::make_pair(b.block, b.offset);
                                 });
                std::vector<std::pair<BlockNumber, OffsetNumber>> got;
                std::vector<std::string> bytes;
                ASSERT_EQ(sort_entries(index, entries, false, workMem, &got, &bytes, asValues),
                          nullptr);
                ASSERT_EQ(got.size(), expected.size());
                bool same = true, sameBytes = true;
                for (size_t i = 0; i < got.size(); i++) {
                    same = same && got[i] == std::make_pair(expected[i].block, expected[i].offset);
                    IndexTuple t =
                        index.entry(expected[i].keys, expected[i].block, expected[i].offset);
                    sameBytes =
                        sameBytes && bytes[i] == std::string(reinterpret_cast<const char *>(t),
                                                             IndexTupleSize(t));
                    pfree(t);
                }
                EXPECT_TRUE(same);
                EXPECT_TRUE(sameBytes);
            }
}

// A one-column integer index writes each memory load sorted as a whole; a
// load continues the run before it only when its first entry does not go
// before that run's last one.  In an input sorted by key, equal keys across
// two loads decide by their tids (a new run when the later load's entry is
// further up the table), and a unique index still refuses them.  Once
// sorted, and after a merge while reading, the sort is charged only its
// entry array (and the merge's read-ahead area).
TEST_F(RowSortTest, LoadsContinueARunOnlyInOrder)
{
    struct Case {
        const char *what;
        int equalAt;        // the first entry of the load at this boundary takes
                            // the key of the last entry of the load before; -1: none
        bool laterTidFirst; // that entry's tid goes before the other's
        bool unique;
        bool oneRun;
    };
    const Case cases[] = {
        {"presorted", -1, false, false, true},
        {"equal keys across loads, in table order", 0, false, false, true},
        {"equal keys across loads, later one first in the table", 1, true, false, false},
        {"equal keys across loads in a unique index", 0, false, true, false},
    };
    TestIndex index({INT4OID});
    const int n = 6000, workMem = 64;
    std::vector<IndexEntry> sorted;
    for (int i = 0; i < n; i++)
        sorted.push_back({{std::to_string(i * 2)}, BlockNumber(10 + i), 1});
    // Where the loads end: after the entries whose put wrote the memory out.
    std::vector<int> lastOfLoad;
    {
        TuplesortState *s = tuplesort_begin_index(index.get(), false, workMem, false);
        for (int i = 0; i < n; i++) {
            IndexTuple t = index.entry(sorted[size_t(i)].keys, sorted[size_t(i)].block, 1);
            tuplesort_puttuple(s, t);
            pfree(t);
            if (s->memtupcount == 0 && i + 1 < n)
                lastOfLoad.push_back(i);
        }
        tuplesort_end(s);
    }
    ASSERT_GE(lastOfLoad.size(), 2u) << "the input takes several loads";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<IndexEntry> entries = sorted;
        if (c.equalAt >= 0) {
            int last = lastOfLoad[size_t(c.equalAt)];
            IndexEntry &next = entries[size_t(last + 1)];
            next.keys = entries[size_t(last)].keys;
            if (c.laterTidFirst)
                next.block = entries[size_t(last)].block - 1;
        }
        std::vector<IndexEntry> expected = entries;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const IndexEntry &a, const IndexEntry &b) {
                             if (ValueOrder{INT4OID, false}(a.keys[0], b.keys[0]))
                                 return true;
                             if (ValueOrder{INT4OID, false}(b.keys[0], a.keys[0]))
                                 return false;
                             return a.block < b.block;
                         });
        ErrorData *e = zq_catch_error([&] {
            TuplesortState *s = tuplesort_begin_index(index.get(), c.unique, workMem, false);
            for (const IndexEntry &x : entries) {
                IndexTuple t = index.entry(x.keys, x.block, x.offset);
                tuplesort_puttuple(s, t);
                pfree(t);
            }
            tuplesort_performsort(s);
            EXPECT_EQ(s->currentRun == 1, c.oneRun) << s->currentRun << " runs";
            // The loads' blocks are credited; what is read ahead sits in the
            // area.
            int64 charged = int64(GetMemoryChunkSpace(s->memtuples));
            if (s->mergeArea != nullptr)
                charged += int64(GetMemoryChunkSpace(s->mergeArea));
            EXPECT_EQ(s->allowedMem - s->availMem, charged);
            bool same = true;
            size_t k = 0;
            bool should_free;
            while (IndexTuple t = tuplesort_getindextuple(s, true, &should_free)) {
                same = same && k < expected.size() &&
                       ItemPointerGetBlockNumber(&t->t_tid) == expected[k].block;
                k++;
                if (should_free)
                    pfree(t);
            }
            EXPECT_TRUE(same && k == expected.size());
            // Merged while read: the entries were lent from the area or
            // handed over, uncharged either way.
            if (s->mergeArea != nullptr) {
                EXPECT_EQ(s->allowedMem - s->availMem, charged);
            }
            tuplesort_end(s);
        });
        if (!c.unique) {
            EXPECT_EQ(e, nullptr) << (e ? e->message : "");
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "23505");
        FreeErrorData(e);
        AtEOXact_Files();
    }
}

// Once a sort of integers, or of a one-column integer index, is external, a
// load takes what the budget holds rather than what the array's doubling
// reached.  At no put does the sort hold more than its budget (give or take
// an allocator chunk's header and a few entries), the merge's read-ahead
// still fits in it, and everything comes out in order.
TEST_F(RowSortTest, LoadsStayWithinTheBudget)
{
    struct Case {
        const char *what;
        bool index;
        int workMem;
    };
    const Case cases[] = {
        {"values, small budget", false, 64},
        {"values", false, 1024},
        {"index entries, small budget", true, 64},
        {"index entries", true, 1024},
    };
    const int n = 200000;
    TestIndex index({INT4OID});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TuplesortState *s =
            c.index ? tuplesort_begin_index(index.get(), false, c.workMem, false)
                    : tuplesort_begin_datum(INT4OID, test_operator("<", INT4OID, INT4OID),
                                            c.workMem, false);
        int64 peak = 0;
        for (int i = 0; i < n; i++) {
            int32 key = int32((int64(i) * 7919) % n) - n / 2;
            if (c.index) {
                IndexTuple t = index.entry({std::to_string(key)}, BlockNumber(i), 1);
                tuplesort_puttuple(s, t);
                pfree(t);
            } else {
                tuplesort_putdatum(s, Int32GetDatum(key), false);
            }
            peak = std::max(peak, s->allowedMem - s->availMem);
        }
        tuplesort_performsort(s);
        ASSERT_NE(s->tapeset, nullptr) << "the sort went external";
        // An allocator chunk's header and a few entries beyond the budget.
        const int64 over = 256;
        EXPECT_LE(peak, s->allowedMem + over);
        EXPECT_LE(s->allowedMem - s->availMem, s->allowedMem + over) << "the merge's memory";
        int got = 0;
        bool inOrder = true;
        int32 last = INT32_MIN;
        for (;;) {
            int32 key;
            if (c.index) {
                bool should_free;
                IndexTuple t = tuplesort_getindextuple(s, true, &should_free);
                if (t == nullptr)
                    break;
                key = DatumGetInt32(fetch_att(reinterpret_cast<const char *>(t) +
                                                  IndexInfoFindDataOffset(t->t_info),
                                              true, 4));
                if (should_free)
                    pfree(t);
            } else {
                Datum d;
                bool isnull;
                if (!tuplesort_getdatum(s, true, &d, &isnull))
                    break;
                key = DatumGetInt32(d);
            }
            inOrder = inOrder && key >= last;
            last = key;
            got++;
        }
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(got, n);
        tuplesort_end(s);
    }
}

TEST_F(RowSortTest, UniqueBuildRefusesEqualKeysButNotNulls)
{
    struct Case {
        const char *what;
        std::vector<Oid> types;
        std::vector<TestValue> first, second; // keys of two entries among distinct ones
        bool fails;
        int at = 1000, secondAt = 19000; // where they stand in the input
    };
    const Case cases[] = {
        {"two equal keys", {INT4OID}, {"4"}, {"4"}, true},
        // Both in one load once the sort is external, where one-column
        // entries are kept without their bytes.
        {"two equal keys next to each other late in the input",
         {INT4OID},
         {"4"},
         {"4"},
         true,
         15000,
         15001},
        {"two nulls", {INT4OID}, {std::nullopt}, {std::nullopt}, false},
        {"equal but for a null column",
         {INT4OID, TEXTOID},
         {"5", std::nullopt},
         {"5", std::nullopt},
         false},
        {"two equal keys of two columns", {INT4OID, TEXTOID}, {"5", "x"}, {"5", "x"}, true},
        {"keys differing in the second column", {INT4OID, TEXTOID}, {"5", "x"}, {"5", "y"}, false},
    };
    for (int workMem : {1024, 64}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", work memory " << workMem);
            TestIndex index(c.types);
            std::vector<IndexEntry> entries;
            for (int i = 0; i < 20000; i++) { // odd keys: the pair's are even
                std::vector<TestValue> keys = {std::to_string(i * 2 + 1)};
                if (c.types.size() > 1)
                    keys.push_back("k");
                entries.push_back({keys, BlockNumber(i), 1});
            }
            entries[size_t(c.at)] = {c.first, 90001, 1};
            entries[size_t(c.secondAt)] = {c.second, 90000, 2};
            std::vector<std::pair<BlockNumber, OffsetNumber>> got;
            ErrorData *e = sort_entries(index, entries, true, workMem, &got);
            if (!c.fails) {
                EXPECT_EQ(e, nullptr) << (e ? e->message : "");
                EXPECT_EQ(got.size(), entries.size());
                continue;
            }
            ASSERT_NE(e, nullptr);
            EXPECT_STREQ(e->message, "could not create unique index");
            EXPECT_STREQ(e->detail, "Table contains duplicated values.");
            EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "23505");
            FreeErrorData(e);
            AtEOXact_Files(); // the failed sort's file goes with the transaction
        }
    }
}

TEST_F(RowSortTest, BeginningSortsOfRowsAndEntries)
{
    TupleDesc desc = make_desc(2, false);
    Oid lt = test_operator("<", INT4OID, INT4OID);
    AttrNumber attno = 2;
    std::string log = zq_capture_stderr([&] {
        ZqSettingScope trace(trace_sort, true);
        ZqSettingScope level(log_min_messages, LOG);
        tuplesort_end(tuplesort_begin_heap(desc, 1, &lt, &attno, 2048, true));
        TestIndex index({INT4OID});
        tuplesort_end(tuplesort_begin_index(index.get(), true, 64, false));
    });
    EXPECT_NE(log.find("begin tuple sort: nkeys = 1, workMem = 2048, randomAccess = t"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("begin index sort: unique = t, workMem = 64, randomAccess = f"),
              std::string::npos)
        << log;

    // An index column whose operator class has no comparison function.
    TestIndex points({INT4OID, POINTOID});
    points.get()->supportProcs[1] = InvalidOid;
    EXPECT_ZQ_ERROR(tuplesort_begin_index(points.get(), false, 64, false), ERRCODE_INTERNAL_ERROR,
                    "missing support function 1 for attribute 2 of index \"ui\"");
}

} // namespace
