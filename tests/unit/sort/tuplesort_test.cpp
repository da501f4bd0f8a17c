// Tuple sorts of values: in memory and external, every reading mode, the
// trace of the sort's progress, and errors of comparison functions.
#include <algorithm>

#include "server/executor/sort/tuplesort_internal.h"
#include "tests/unit/sort/sort_test_util.h"
#include "tests/unit/sort/sort_test_values.h"
#include "tests/support/setting_scope.h"

namespace
{

using TupleSortTest = SortFilesTest;

void load_values(TuplesortState *s, Oid type, const std::vector<TestValue> &values)
{
    for (const TestValue &v : values) {
        if (!v) {
            tuplesort_putdatum(s, 0, true);
            continue;
        }
        Datum d = value_datum(type, *v);
        tuplesort_putdatum(s, d, false);
        if (type != INT4OID)
            pfree(DatumGetPointer(d)); // the sort keeps its own copy
    }
}

TuplesortState *sort_values(Oid type, const char *op, const std::vector<TestValue> &values,
                            int workMem, bool randomAccess)
{
    TuplesortState *s =
        tuplesort_begin_datum(type, test_operator(op, type, type), workMem, randomAccess);
    load_values(s, type, values);
    tuplesort_performsort(s);
    return s;
}

/* The next value in the direction; false at the end. */
bool next_value(TuplesortState *s, Oid type, bool forward, TestValue *out)
{
    Datum d;
    bool isnull;
    if (!tuplesort_getdatum(s, forward, &d, &isnull))
        return false;
    if (isnull)
        *out = std::nullopt;
    else {
        *out = datum_value(type, d);
        if (type != INT4OID)
            pfree(DatumGetPointer(d)); // a fresh copy for the caller
    }
    return true;
}

std::vector<TestValue> read_values(TuplesortState *s, Oid type, bool forward,
                                   size_t limit = SIZE_MAX)
{
    std::vector<TestValue> out;
    TestValue v;
    while (out.size() < limit && next_value(s, type, forward, &v))
        out.push_back(v);
    return out;
}

struct ValueCase {
    const char *what;
    Oid type;
    const char *op;
    int n;
    Shape shape;
    int nullEvery;
    int workMem;
    bool randomAccess;
    int maxTextLen;
};

const ValueCase value_cases[] = {
    {"empty input", INT4OID, "<", 0, Shape::Random, 0, 1024, false, 0},
    {"one value", TEXTOID, "<", 1, Shape::Random, 0, 1024, false, 10},
    {"in memory, nulls last", INT4OID, "<", 3000, Shape::Random, 7, 1024, false, 0},
    {"in memory, descending with nulls first", FLOAT8OID, ">", 3000, Shape::Random, 5, 1024, false,
     0},
    {"external, final merge while reading", INT4OID, "<", 100000, Shape::Random, 11, 64, false, 0},
    {"external, random access", INT4OID, ">", 100000, Shape::FewDistinct, 13, 64, true, 0},
    {"external text, merged to one tape", TEXTOID, "<", 20000, Shape::Random, 17, 64, true, 60},
    {"external text values longer than a block", TEXTOID, ">", 600, Shape::Random, 9, 64, false,
     20000},
    {"presorted input makes one run", FLOAT8OID, "<", 50000, Shape::Ascending, 0, 64, true, 0},
    {"reversed input", TEXTOID, "<", 30000, Shape::Descending, 0, 64, false, 30},
    // More entries in memory at the switch to tapes than the run-building
    // heap keeps: the rest start the first run.
    {"external from a large memory, final merge while reading", INT4OID, "<", 200000, Shape::Random,
     11, 2048, false, 0},
    {"external from a large memory, random access", INT4OID, ">", 200000, Shape::FewDistinct, 13,
     4096, true, 0},
    {"external text from a large memory", TEXTOID, "<", 80000, Shape::Random, 17, 2048, true, 30},
    {"presorted input in a large memory", FLOAT8OID, "<", 200000, Shape::Ascending, 0, 4096, true,
     0},
};

TEST_F(TupleSortTest, ValuesComeOutInTheOrderOfTheirOperator)
{
    for (const ValueCase &c : value_cases) {
        SCOPED_TRACE(c.what);
        std::vector<TestValue> values =
            make_values(c.type, c.n, c.shape, c.nullEvery, 7, c.maxTextLen);
        std::vector<TestValue> expected = values;
        std::sort(expected.begin(), expected.end(), ValueOrder{c.type, c.op[0] == '>'});

        TuplesortState *s = sort_values(c.type, c.op, values, c.workMem, c.randomAccess);
        EXPECT_TRUE(read_values(s, c.type, true) == expected);
        TestValue v;
        EXPECT_FALSE(next_value(s, c.type, true, &v)) << "the end stays the end";
        tuplesort_end(s);
    }
}

// A result in memory or with random access can be read backward, rescanned
// and marked; an in-memory result allows this without random access.
TEST_F(TupleSortTest, ReadableResultsGoBackwardRescanAndRestore)
{
    for (const ValueCase &c : value_cases) {
        bool inMemory = c.workMem >= 1024 && c.n <= 3000; /* these fit their memory */
        if (!c.randomAccess && !inMemory)
            continue;
        SCOPED_TRACE(c.what);
        std::vector<TestValue> values =
            make_values(c.type, c.n, c.shape, c.nullEvery, 3, c.maxTextLen);
        std::vector<TestValue> expected = values;
        std::sort(expected.begin(), expected.end(), ValueOrder{c.type, c.op[0] == '>'});
        std::vector<TestValue> reversed(expected.rbegin(), expected.rend());

        TuplesortState *s = sort_values(c.type, c.op, values, c.workMem, c.randomAccess);
        ASSERT_TRUE(read_values(s, c.type, true) == expected);
        // From the end: the last value first, null after the first ...
        EXPECT_TRUE(read_values(s, c.type, false) == reversed);
        TestValue v;
        EXPECT_FALSE(next_value(s, c.type, false, &v));
        // ... and forward again from the first.
        if (c.n > 0) {
            ASSERT_TRUE(next_value(s, c.type, true, &v));
            EXPECT_EQ(v, expected[0]);
        }

        // Mark in the middle, wander off, come back.
        tuplesort_rescan(s);
        size_t half = expected.size() / 2;
        ASSERT_EQ(read_values(s, c.type, true, half).size(), half);
        tuplesort_markpos(s);
        std::vector<TestValue> rest = read_values(s, c.type, true);
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), expected.begin() + long(half)));
        tuplesort_restorepos(s);
        EXPECT_TRUE(read_values(s, c.type, true) == rest);
        // A mark taken at the end keeps the end.
        tuplesort_markpos(s);
        read_values(s, c.type, false, 3);
        tuplesort_restorepos(s);
        EXPECT_FALSE(next_value(s, c.type, true, &v));
        if (c.n > 0) {
            ASSERT_TRUE(next_value(s, c.type, false, &v));
            EXPECT_EQ(v, expected.back());
        }
        // Rescanning forgets the mark: it goes back to the start.
        tuplesort_rescan(s);
        read_values(s, c.type, true, 2);
        tuplesort_restorepos(s);
        EXPECT_TRUE(read_values(s, c.type, true) == expected);
        tuplesort_end(s);
    }
}

// One sort serves set after set when reset (a DISTINCT aggregate's sort,
// group after group), whatever the set before left behind: a result read
// in part, a final merge still under way, values loaded but never sorted.
// Each set comes out alone and in order, and a small set after a large
// one sorts in memory again (the budget is whole again).
TEST_F(TupleSortTest, AResetSortServesTheNextSetAlone)
{
    for (const ValueCase &c : value_cases) {
        SCOPED_TRACE(c.what);
        ValueOrder order{c.type, c.op[0] == '>'};
        std::vector<TestValue> large =
            make_values(c.type, c.n, c.shape, c.nullEvery, 11, c.maxTextLen);
        std::vector<TestValue> sortedLarge = large;
        std::sort(sortedLarge.begin(), sortedLarge.end(), order);
        std::vector<TestValue> small = make_values(c.type, 5, Shape::Random, 2, 12, 8);
        std::vector<TestValue> sortedSmall = small;
        std::sort(sortedSmall.begin(), sortedSmall.end(), order);

        TuplesortState *s = tuplesort_begin_datum(c.type, test_operator(c.op, c.type, c.type),
                                                  c.workMem, c.randomAccess);
        load_values(s, c.type, large);
        tuplesort_performsort(s);
        read_values(s, c.type, true, size_t(c.n / 2)); // left in the middle
        tuplesort_reset(s);

        load_values(s, c.type, small);
        tuplesort_performsort(s);
        EXPECT_EQ(s->status, zq_tuplesort::TSS_SORTEDINMEM);
        EXPECT_EQ(s->tapeset, nullptr);
        EXPECT_TRUE(read_values(s, c.type, true) == sortedSmall);
        tuplesort_reset(s);

        load_values(s, c.type, large); // never sorted
        tuplesort_reset(s);
        tuplesort_reset(s); // an empty sort resets as well
        tuplesort_performsort(s);
        EXPECT_TRUE(read_values(s, c.type, true).empty());
        tuplesort_reset(s);

        load_values(s, c.type, large);
        tuplesort_performsort(s);
        EXPECT_TRUE(read_values(s, c.type, true) == sortedLarge);
        tuplesort_end(s);
    }
}

TEST_F(TupleSortTest, FinalMergeOnTheFlyCannotBeRepositioned)
{
    std::vector<TestValue> values = make_values(INT4OID, 20000, Shape::Random, 0, 5);
    TuplesortState *s = sort_values(INT4OID, "<", values, 64, false);
    TestValue v;
    ASSERT_TRUE(next_value(s, INT4OID, true, &v));
    EXPECT_ZQ_ERROR(tuplesort_rescan(s), ERRCODE_INTERNAL_ERROR, "invalid tuplesort state");
    EXPECT_ZQ_ERROR(tuplesort_markpos(s), ERRCODE_INTERNAL_ERROR, "invalid tuplesort state");
    EXPECT_ZQ_ERROR(tuplesort_restorepos(s), ERRCODE_INTERNAL_ERROR, "invalid tuplesort state");
    EXPECT_ZQ_ERROR(next_value(s, INT4OID, false, &v), ERRCODE_INTERNAL_ERROR,
                    "backward scan of tuplesort requires random access");
    EXPECT_ZQ_ERROR(tuplesort_putdatum(s, 1, false), ERRCODE_INTERNAL_ERROR,
                    "invalid tuplesort state");
    tuplesort_end(s); // with the rest of the input still read ahead
}

TEST_F(TupleSortTest, CallsOutOfOrderAreErrors)
{
    TuplesortState *s =
        tuplesort_begin_datum(INT4OID, test_operator("<", INT4OID, INT4OID), 1024, false);
    int32 x = 1;
    EXPECT_ZQ_ERROR(tuplesort_puttuple(s, &x), ERRCODE_INTERNAL_ERROR,
                    "copytup_datum() should not be called");
    Datum d;
    bool isnull;
    EXPECT_ZQ_ERROR(tuplesort_getdatum(s, true, &d, &isnull), ERRCODE_INTERNAL_ERROR,
                    "invalid tuplesort state");
    EXPECT_ZQ_ERROR(tuplesort_markpos(s), ERRCODE_INTERNAL_ERROR, "invalid tuplesort state");
    tuplesort_putdatum(s, Int32GetDatum(5), false);
    tuplesort_performsort(s);
    EXPECT_ZQ_ERROR(tuplesort_performsort(s), ERRCODE_INTERNAL_ERROR, "invalid tuplesort state");
    EXPECT_ZQ_ERROR(tuplesort_putdatum(s, Int32GetDatum(6), false), ERRCODE_INTERNAL_ERROR,
                    "invalid tuplesort state");
    ASSERT_TRUE(tuplesort_getdatum(s, true, &d, &isnull));
    EXPECT_EQ(DatumGetInt32(d), 5);
    tuplesort_end(s);
}

// A single run on tape written without trailing length words: reading it
// backward would take data for lengths.
TEST_F(TupleSortTest, OneRunWithoutRandomAccessRefusesBackwardReading)
{
    std::vector<TestValue> values = make_values(INT4OID, 20000, Shape::Ascending, 0, 5);
    TuplesortState *s = sort_values(INT4OID, "<", values, 64, false);
    EXPECT_EQ(read_values(s, INT4OID, true).size(), values.size());
    TestValue v;
    EXPECT_ZQ_ERROR(next_value(s, INT4OID, false, &v), ERRCODE_INTERNAL_ERROR,
                    "backward scan of tuplesort requires random access");
    tuplesort_rescan(s);
    ASSERT_TRUE(next_value(s, INT4OID, true, &v));
    EXPECT_EQ(v, values[0]);
    tuplesort_end(s);
}

// A merge reads ahead into an area of its own, charged whole while it
// merges; every item read back is credited when written out or handed
// over, so once everything is merged the sort is charged only its entry
// array (and the area, merging while the caller reads).  The values handed
// out while merging are the caller's: they stay as they were while later
// ones are read, until the caller frees them.
TEST_F(TupleSortTest, AMergeCreditsWhatItChargesAndHandsOutValuesOfTheirOwn)
{
    struct Case {
        const char *what;
        Oid type;
        int n;
        int maxTextLen;
        int workMem;
        bool randomAccess;
    };
    const Case cases[] = {
        {"by-value integers, merged while read", INT4OID, 100000, 0, 64, false},
        {"short text, merged while read", TEXTOID, 40000, 40, 64, false},
        {"short text, merged to one tape", TEXTOID, 40000, 40, 64, true},
        // Most of these are larger than a tape's part of the read-ahead
        // area: each such value is a chunk of its own.
        {"text larger than the read-ahead, merged while read", TEXTOID, 600, 20000, 64, false},
        {"text larger than the read-ahead, merged to one tape", TEXTOID, 600, 20000, 64, true},
        {"short text from a large memory, merged while read", TEXTOID, 150000, 30, 2048, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TestValue> values =
            make_values(c.type, c.n, Shape::Random, 9, 21, c.maxTextLen);
        std::vector<TestValue> expected = values;
        std::sort(expected.begin(), expected.end(), ValueOrder{c.type, false});
        TuplesortState *s = sort_values(c.type, "<", values, c.workMem, c.randomAccess);
        ASSERT_NE(s->tapeset, nullptr) << "the sort went external";
        int64 array = int64(GetMemoryChunkSpace(s->memtuples));
        if (c.randomAccess) {
            ASSERT_EQ(s->status, zq_tuplesort::TSS_SORTEDONTAPE);
            EXPECT_EQ(s->allowedMem - s->availMem, array);
            EXPECT_TRUE(read_values(s, c.type, true) == expected);
            tuplesort_end(s);
            continue;
        }
        ASSERT_EQ(s->status, zq_tuplesort::TSS_FINALMERGE);
        int64 area = int64(GetMemoryChunkSpace(s->mergeArea));
        std::vector<std::optional<Datum>> held;
        Datum d;
        bool isnull;
        while (tuplesort_getdatum(s, true, &d, &isnull))
            held.push_back(isnull ? std::nullopt : std::optional<Datum>(d));
        EXPECT_EQ(s->allowedMem - s->availMem, array + area);
        std::vector<TestValue> got;
        for (const std::optional<Datum> &h : held) {
            got.push_back(h ? TestValue(datum_value(c.type, *h)) : std::nullopt);
            if (h && c.type != INT4OID)
                pfree(DatumGetPointer(*h));
        }
        EXPECT_TRUE(got == expected);
        tuplesort_end(s);
    }
}

// Replacing the heap's top, or removing it, leaves the heap that sifting
// the entry down from the top and stopping at the first child not below it
// leaves, equal entries included: which of two equal rows is written first
// does not change.  Entries with few distinct keys carry their identity in
// the item pointer (a value sort compares only the keys); with checkIndex
// the run numbers order first.
TEST_F(TupleSortTest, TheHeapKeepsEqualEntriesWhereSiftingDownPutsThem)
{
    using zq_tuplesort::SortTuple;
    for (bool checkIndex : {false, true}) {
        SCOPED_TRACE(checkIndex ? "by run, then key" : "by key");
        TuplesortState *s =
            tuplesort_begin_datum(INT4OID, test_operator("<", INT4OID, INT4OID), 1024, false);
        std::mt19937 rng(3);
        uintptr_t identity = 0;
        auto entry = [&] {
            SortTuple e{};
            e.datum1 = Int32GetDatum(int32(rng() % 5));
            e.tuple = reinterpret_cast<void *>(++identity);
            e.tupindex = int(rng() % 2);
            return e;
        };
        auto less = [&](const SortTuple &a, const SortTuple &b) {
            if (checkIndex && a.tupindex != b.tupindex)
                return a.tupindex < b.tupindex;
            return DatumGetInt32(a.datum1) < DatumGetInt32(b.datum1);
        };
        std::vector<SortTuple> model;
        // Sifts the top down, stopping at the first child not below it.
        auto sift_down = [&](SortTuple moved) {
            size_t i = 0, n = model.size();
            for (;;) {
                size_t j = 2 * i + 1;
                if (j >= n)
                    break;
                if (j + 1 < n && less(model[j + 1], model[j]))
                    j++;
                if (!less(model[j], moved))
                    break;
                model[i] = model[j];
                i = j;
            }
            model[i] = moved;
        };
        for (int i = 0; i < 1000; i++) {
            SortTuple e = entry();
            zq_tuplesort::tuplesort_heap_insert(s, &e, e.tupindex, checkIndex);
            model.push_back(s->memtuples[model.size()]);
        }
        std::copy(s->memtuples, s->memtuples + s->memtupcount, model.begin());
        bool same = true;
        for (int step = 0; step < 3000 && !model.empty(); step++) {
            if (step % 3 == 2) {
                zq_tuplesort::tuplesort_heap_siftup(s, checkIndex);
                SortTuple last = model.back();
                model.pop_back();
                if (!model.empty())
                    sift_down(last);
            } else {
                SortTuple e = entry();
                zq_tuplesort::tuplesort_heap_replace_top(s, &e, checkIndex);
                sift_down(e);
            }
            same = same && size_t(s->memtupcount) == model.size();
            for (size_t k = 0; same && k < model.size(); k++)
                same = s->memtuples[k].tuple == model[k].tuple;
        }
        EXPECT_TRUE(same);
        s->memtupcount = 0; // the items are only identities
        tuplesort_end(s);
    }
}

TEST_F(TupleSortTest, TraceShowsTheWayOfTheSort)
{
    struct Case {
        const char *what;
        Shape shape;
        int n;
        int workMem;
        std::vector<const char *> present, absent;
    };
    const Case cases[] = {
        {"in memory",
         Shape::Random,
         100,
         1024,
         {"begin datum sort: workMem = 1024, randomAccess = f",
          "performsort done: ", "internal sort ended, "},
         {"switching to external sort"}},
        {"external, merged while read",
         Shape::Random,
         100000,
         64,
         {"switching to external sort: CPU", "finished writing run 1: ", "finished merge step: ",
          "performsort done (except final merge): ", "external sort ended, "},
         {"internal sort ended"}},
        {"one run, no merge",
         Shape::Ascending,
         30000,
         64,
         {"switching to external sort", "finished writing final run 1: "},
         {"finished merge step", "run 2"}},
        {"one run from a large memory, no merge",
         Shape::Ascending,
         200000,
         2048,
         {"switching to external sort", "finished writing final run 1: "},
         {"finished merge step", "run 2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TestValue> values = make_values(INT4OID, c.n, c.shape, 0, 11);
        std::string log = zq_capture_stderr([&] {
            ZqSettingScope trace(trace_sort, true);
            ZqSettingScope level(log_min_messages, LOG);
            TuplesortState *s = sort_values(INT4OID, "<", values, c.workMem, false);
            std::vector<TestValue> got = read_values(s, INT4OID, true);
            EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), ValueOrder{INT4OID, false}));
            EXPECT_EQ(got.size(), values.size());
            tuplesort_end(s);
        });
        for (const char *text : c.present)
            EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log.substr(0, 2000);
        for (const char *text : c.absent)
            EXPECT_EQ(log.find(text), std::string::npos) << text;
    }
}

// The comparison function raises in the middle of sorting or merging: the
// error comes through, and the end of the transaction removes the file.
TEST_F(TupleSortTest, ErrorsOfTheComparisonFunctionComeThrough)
{
    for (int workMem : {1024, 64}) {
        SCOPED_TRACE(workMem);
        // "/" as a sort operator: int4div(a, b), nonzero = "less"; 0 divides.
        std::vector<TestValue> values = make_values(INT4OID, 30000, Shape::Random, 0, 1);
        values[values.size() / 2] = "0";
        auto sortAndRead = [&] {
            TuplesortState *s = sort_values(INT4OID, "/", values, workMem, false);
            read_values(s, INT4OID, true);
        };
        EXPECT_ZQ_ERROR(sortAndRead(), ERRCODE_DIVISION_BY_ZERO, "division by zero");
        AtEOXact_Files();
    }
}

TEST_F(TupleSortTest, SortFunctionsAndTheirKinds)
{
    RegProcedure fn;
    SortFunctionKind kind;
    // "<" and ">" of a B-tree class give its order procedure; operators in
    // no B-tree class (box's area order has none) are used themselves, ">"
    // as a reversed less-than.
    struct OperatorCase {
        const char *op;
        Oid type;
        SortFunctionKind kind;
        const char *fn;
    };
    const OperatorCase operators[] = {
        {">", TEXTOID, SORTFUNC_REVCMP, "bttextcmp"}, {"<", FLOAT8OID, SORTFUNC_CMP, "btfloat8cmp"},
        {">", DATEOID, SORTFUNC_REVCMP, "date_cmp"},  {">", BOXOID, SORTFUNC_REVLT, "box_gt"},
        {"<", BOXOID, SORTFUNC_LT, "box_lt"},
    };
    for (const OperatorCase &c : operators) {
        SCOPED_TRACE(c.fn);
        SelectSortFunction(test_operator(c.op, c.type, c.type), &fn, &kind);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(Oid(fn), fmgr_internal_function(c.fn));
    }
    EXPECT_ZQ_ERROR(SelectSortFunction(9999, &fn, &kind), ERRCODE_INTERNAL_ERROR,
                    "cache lookup failed for operator 9999");

    // The four kinds on the same pairs: nulls equal to each other, last for
    // the plain kinds and first for the reversed ones.
    FmgrInfo lt, cmp;
    fmgr_info(fmgr_internal_function("text_lt"), &lt);
    fmgr_info(fmgr_internal_function("bttextcmp"), &cmp);
    Datum a = value_datum(TEXTOID, "apple"), b = value_datum(TEXTOID, "banana");
    struct Case {
        FmgrInfo *fn;
        SortFunctionKind kind;
        int ab, ba, aa, null_a, a_null, null_null;
    };
    const Case cases[] = {
        {&lt, SORTFUNC_LT, -1, 1, 0, 1, -1, 0},
        {&lt, SORTFUNC_REVLT, -1, 1, 0, -1, 1, 0},
        {&cmp, SORTFUNC_CMP, -1, 1, 0, 1, -1, 0},
        {&cmp, SORTFUNC_REVCMP, 1, -1, 0, -1, 1, 0},
    };
    auto sign = [](int32 x) { return x < 0 ? -1 : x > 0; };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(sign(ApplySortFunction(c.fn, c.kind, a, false, b, false)), c.ab);
        EXPECT_EQ(sign(ApplySortFunction(c.fn, c.kind, b, false, a, false)), c.ba);
        EXPECT_EQ(sign(ApplySortFunction(c.fn, c.kind, a, false, a, false)), c.aa);
        EXPECT_EQ(sign(ApplySortFunction(c.fn, c.kind, 0, true, a, false)), c.null_a);
        EXPECT_EQ(sign(ApplySortFunction(c.fn, c.kind, a, false, 0, true)), c.a_null);
        EXPECT_EQ(sign(ApplySortFunction(c.fn, c.kind, 0, true, 0, true)), c.null_null);
    }
    EXPECT_ZQ_ERROR(ApplySortFunction(&cmp, SortFunctionKind(4), a, false, b, false),
                    ERRCODE_INTERNAL_ERROR, "unrecognized SortFunctionKind: 4");
}

// Integer keys are compared without calling the function: the direct
// comparison must agree with the function on every pair.
TEST_F(TupleSortTest, DirectComparisonsAgreeWithTheirFunctions)
{
    struct Case {
        const char *function;
        SortFunctionKind kind;
        std::vector<Datum> values;
    };
    const std::vector<Datum> int4s = {Int32GetDatum(-2147483647 - 1), Int32GetDatum(-1),
                                      Int32GetDatum(0), Int32GetDatum(1),
                                      Int32GetDatum(2147483647)};
    const std::vector<Datum> int2s = {Int16GetDatum(-32768), Int16GetDatum(-1), Int16GetDatum(0),
                                      Int16GetDatum(32767)};
    const std::vector<Datum> oids = {ObjectIdGetDatum(0), ObjectIdGetDatum(1),
                                     ObjectIdGetDatum(2147483648u), ObjectIdGetDatum(4294967295u)};
    const Case cases[] = {
        {"int4lt", SORTFUNC_LT, int4s},     {"int4gt", SORTFUNC_REVLT, int4s},
        {"btint4cmp", SORTFUNC_CMP, int4s}, {"btint4cmp", SORTFUNC_REVCMP, int4s},
        {"int2lt", SORTFUNC_LT, int2s},     {"int2gt", SORTFUNC_REVLT, int2s},
        {"btint2cmp", SORTFUNC_CMP, int2s}, {"btint2cmp", SORTFUNC_REVCMP, int2s},
        {"oidlt", SORTFUNC_LT, oids},       {"oidgt", SORTFUNC_REVLT, oids},
        {"btoidcmp", SORTFUNC_CMP, oids},   {"btoidcmp", SORTFUNC_REVCMP, oids},
    };
    auto sign = [](int32 x) { return x < 0 ? -1 : x > 0; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        FmgrInfo fn;
        fmgr_info(fmgr_internal_function(c.function), &fn);
        const zq_tuplesort::DirectComparison *direct =
            zq_tuplesort::sort_direct_comparison(&fn, c.kind);
        ASSERT_NE(direct, nullptr);
        for (Datum x : c.values)
            for (Datum y : c.values)
                EXPECT_EQ(sign(direct->compare(x, y)),
                          sign(ApplySortFunction(&fn, c.kind, x, false, y, false)))
                    << x << " " << y;
    }
    // Not for a kind the function is not used with.
    FmgrInfo fn;
    fmgr_info(fmgr_internal_function("int4lt"), &fn);
    EXPECT_EQ(zq_tuplesort::sort_direct_comparison(&fn, SORTFUNC_REVLT), nullptr);
}

} // namespace
