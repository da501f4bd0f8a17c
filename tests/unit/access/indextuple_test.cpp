// Index entries: sizes, null bitmaps, compression of long values, the limits,
// reading columns back, and the test against scan keys.
#include <random>

#include "server/access/common/indextuple.h"
#include "server/access/heap/tuptoaster.h"
#include "tests/unit/access/access_test_util.h"

namespace
{

// Forms an entry the caller must pfree. A short or omitted isnull list counts as "not null" for
// the remaining columns, so {false, true} is enough for three columns whose second is null.
IndexTuple form_entry(TupleDesc desc, std::vector<Datum> values, std::vector<bool> isnull = {})
{
    isnull.resize(values.size(), false);
    // A std::vector<bool> offers no bool pointer, hence the copy into a plain array. It has one
    // slot more than the limit so that the test with 33 columns can reach the check in
    // index_form_tuple.
    bool nulls[INDEX_MAX_KEYS + 1];
    for (size_t i = 0; i < values.size(); i++)
        nulls[i] = isnull[i];
    return index_form_tuple(desc, values.data(), nulls);
}

TEST(IndexEntry, SizesAndFlags)
{
    TupleDesc one = make_desc({INT4OID});
    TupleDesc mixed = make_desc({INT2OID, TEXTOID, INT4OID});
    // Both one-column cases come to 12 bytes for different reasons: the 8-byte header plus an
    // int4, and the header plus a 4-byte null bitmap with no data behind it.
    const struct {
        TupleDesc desc;
        std::vector<Datum> values;
        std::vector<bool> nulls;
        Size size;
        uint16 flags;
    } cases[] = {
        {one, {Int32GetDatum(5)}, {}, 12, 0},
        {one, {0}, {true}, 12, INDEX_NULL_MASK},
        // 8 + int2 at 0, "ab" (6 bytes) at 4, int4 at 12 = 24
        {mixed, {Int16GetDatum(1), text_datum("ab"), Int32GetDatum(3)}, {}, 24, INDEX_VAR_MASK},
        // 12 + int2, int4 at 4 = 20; the text is null
        {mixed, {Int16GetDatum(1), 0, Int32GetDatum(3)}, {false, true}, 20, INDEX_NULL_MASK},
    };
    for (const auto &c : cases) {
        IndexTuple itup = form_entry(c.desc, c.values, c.nulls);
        EXPECT_EQ(IndexTupleSize(itup), c.size);
        // The size and the flags share t_info, so the size bits are masked out before the flags
        // are compared.
        EXPECT_EQ(itup->t_info & ~INDEX_SIZE_MASK, c.flags);
        // A new entry points to no heap row until its caller sets the tid.
        EXPECT_FALSE(ItemPointerIsValid(&itup->t_tid));
        for (int i = 0; i < c.desc->natts; i++) {
            bool isnull;
            Datum d = index_getattr(itup, i + 1, c.desc, &isnull);
            // The case may list fewer null flags than columns, so the index is checked first.
            bool expect_null = i < (int)c.nulls.size() && c.nulls[i];
            EXPECT_EQ(isnull, expect_null) << i;
            if (isnull)
                continue;
            // By-value columns can be compared as Datums. A text Datum is a pointer, here into the
            // entry, so its contents are compared instead.
            if (c.desc->attrs[i]->attbyval) {
                EXPECT_EQ(d, c.values[i]) << i;
            } else {
                EXPECT_EQ(text_of(d), text_of(c.values[i]));
            }
        }
        IndexTuple cp = CopyIndexTuple(itup);
        EXPECT_EQ(memcmp(cp, itup, IndexTupleSize(itup)), 0);
        pfree(cp);
        pfree(itup);
    }
    FreeTupleDesc(one);
    FreeTupleDesc(mixed);
}

// An entry of values that all have a fixed width is the 8-byte header and
// then the data a heap row of the same values holds, padding (zeroed)
// included, rounded up to 4.
TEST(IndexEntry, FixedWidthValuesLaidOutAsRowData)
{
    // The column is copied at its full fixed width, so the bytes behind the terminator need a
    // defined value too.
    NameData name;
    memset(&name, 0, sizeof(name));
    strcpy(NameStr(name), "an_index_key");
    double real = 2.5;
    const struct {
        std::vector<Oid> types;
        std::vector<Datum> values;
    } cases[] = {
        {{INT4OID}, {Int32GetDatum(-7)}},
        {{INT2OID}, {Int16GetDatum(3)}},
        {{CHAROID, INT4OID, BOOLOID, INT2OID},
         {CharGetDatum('x'), Int32GetDatum(1 << 30), BoolGetDatum(true), Int16GetDatum(-2)}},
        {{BOOLOID, NAMEOID, CHAROID, FLOAT8OID},
         {BoolGetDatum(true), NameGetDatum(&name), CharGetDatum('y'), PointerGetDatum(&real)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.types.size() << " columns");
        TupleDesc desc = make_desc(c.types);
        std::vector<Datum> values = c.values;
        bool isnull[INDEX_MAX_KEYS] = {};
        Size len = heap_compute_data_size(desc, values.data(), isnull);
        // The expected image starts out as zeros, which covers the unset tid and the padding. For
        // a single int2 it is 8 + 2 = 10 bytes, rounded up to 12.
        std::string want(MAXALIGN(sizeof(IndexTupleData) + len), '\0');
        uint16 infomask = 0;
        // The heap's own fill routine writes the data part, which makes it the reference for
        // alignment. Its infomask is dropped, because heap flags have no place in an index entry.
        heap_fill_tuple(desc, values.data(), isnull, want.data() + sizeof(IndexTupleData),
                        &infomask, nullptr);
        // With neither nulls nor variable-width columns no flag is set, so t_info is just the
        // size.
        uint16 info = (uint16)want.size();
        memcpy(want.data() + offsetof(IndexTupleData, t_info), &info, sizeof(info));

        IndexTuple itup = form_entry(desc, c.values);
        EXPECT_EQ(std::string((const char *)itup, IndexTupleSize(itup)), want);
        pfree(itup);
        FreeTupleDesc(desc);
    }
}

// Bytes that do not compress.
std::string noise(size_t n)
{
    // The fixed seed gives the same bytes on each run, so whether a value compresses cannot vary
    // between runs.
    std::mt19937 gen(7);
    std::string s(n, '\0');
    for (auto &ch : s)
        ch = (char)(gen() & 0xFF);
    return s;
}

TEST(IndexEntry, LongValuesAndLimits)
{
    TupleDesc desc = make_desc({TEXTOID});
    // Storage 'x' and 'm' let a long value be compressed, 'p' and 'e' do not. The boundary lies
    // between 508 and 509 bytes including the length word, hence the lengths 504 and 505. Noise
    // stays plain even under 'x', because compression gains nothing.
    const struct {
        std::string value;
        char storage;
        bool compressed;
    } cases[] = {
        {std::string(600, 'a'), 'x', true},  {std::string(600, 'a'), 'm', true},
        {std::string(600, 'a'), 'p', false}, {std::string(600, 'a'), 'e', false},
        {std::string(504, 'a'), 'x', false}, // 508 bytes with the length word
        {std::string(505, 'a'), 'x', true},  {noise(600), 'x', false},
    };
    for (const auto &c : cases) {
        // The descriptor is shared by the cases, so the storage has to be set before the entry is
        // formed.
        desc->attrs[0]->attstorage = c.storage;
        IndexTuple itup = form_entry(desc, {text_datum(c.value)});
        bool isnull;
        struct varlena *v =
            (struct varlena *)DatumGetPointer(index_getattr(itup, 1, desc, &isnull));
        EXPECT_EQ(VARATT_IS_COMPRESSED(v), c.compressed) << c.storage << c.value.size();
        // For a plain value the result can be v itself, which points into the entry; it is freed
        // separately only when it is a new copy, and it must be read before itup is freed.
        struct varlena *plain = heap_tuple_untoast_attr(v);
        EXPECT_EQ(text_of(PointerGetDatum(plain)), c.value);
        if (plain != v)
            pfree(plain);
        pfree(itup);
    }
    desc->attrs[0]->attstorage = 'x';
    // Compression is allowed but does not help, so the full size counts: 9000 bytes, 4 for the
    // length word and 8 for the header make 9012.
    EXPECT_ZQ_ERROR(form_entry(desc, {text_datum(noise(9000))}), ERRCODE_PROGRAM_LIMIT_EXCEEDED,
                    "index row requires 9012 bytes, maximum size is 8191");
    FreeTupleDesc(desc);

    TupleDesc wide = make_desc(std::vector<Oid>(INDEX_MAX_KEYS + 1, INT4OID));
    EXPECT_ZQ_ERROR(form_entry(wide, std::vector<Datum>(wide->natts, 0)), ERRCODE_TOO_MANY_COLUMNS,
                    "number of index columns (33) exceeds limit (32)");
    // Dropping one column from the same descriptor brings it exactly to the limit, where forming
    // must succeed: 8 + 4 * 32 = 136 bytes.
    wide->natts--;
    IndexTuple itup = form_entry(wide, std::vector<Datum>(wide->natts, Int32GetDatum(1)));
    EXPECT_EQ(IndexTupleSize(itup), 8u + 4 * INDEX_MAX_KEYS);
    pfree(itup);
    FreeTupleDesc(wide);
}

// Compressed inline values expand, whole or as a slice (out-of-line values
// are the TOAST tests').
TEST(IndexEntry, CompressedValues)
{
    std::string raw = std::string(300, 'a') + std::string(300, 'b');
    Datum c = toast_compress_datum(text_datum(raw));
    // Zero means "not compressed", and the lines below follow the pointer, so the test has to stop
    // here on failure.
    ASSERT_NE(c, (Datum)0);
    struct varlena *v = (struct varlena *)DatumGetPointer(c);
    EXPECT_LT(VARSIZE(v), raw.size());
    EXPECT_EQ(text_of(PointerGetDatum(zq_detoast_datum(v))), raw);
    // The offset counts from 0 in the expanded value: bytes 298 and 299 are the last two 'a', 300
    // and 301 the first two 'b'. The slice thus crosses the point where the runs meet.
    EXPECT_EQ(text_of(PointerGetDatum(zq_detoast_datum_slice(v, 298, 4))), "aabb");
    EXPECT_EQ(toast_compress_datum(text_datum(noise(100))), (Datum)0);
}

TEST(IndexEntry, ColumnsBehindNullsAndVarlenas)
{
    TupleDesc desc = make_desc({INT4OID, TEXTOID, INT2OID, INT4OID});
    // The same column lies at different places in the two entries. With the text null, column 3
    // starts at data offset 4; behind "xyz" (7 bytes from offset 4) it starts at 12.
    IndexTuple fixed = form_entry(desc, {Int32GetDatum(1), 0, Int16GetDatum(3), Int32GetDatum(4)},
                                  {false, true, false, false});
    IndexTuple var =
        form_entry(desc, {Int32GetDatum(5), text_datum("xyz"), Int16GetDatum(7), Int32GetDatum(8)});
    bool isnull;
    // Read in an order that mixes the entries, so a cached offset learnt
    // from one would show in the other.
    EXPECT_EQ(index_getattr(var, 4, desc, &isnull), (Datum)8);
    EXPECT_EQ(index_getattr(fixed, 4, desc, &isnull), (Datum)4);
    EXPECT_EQ(index_getattr(fixed, 3, desc, &isnull), (Datum)3);
    EXPECT_EQ(index_getattr(var, 3, desc, &isnull), (Datum)7);
    EXPECT_EQ(text_of(index_getattr(var, 2, desc, &isnull)), "xyz");
    EXPECT_EQ(index_getattr(fixed, 1, desc, &isnull), (Datum)1);
    // No fixed offset may be remembered for a column behind a variable-width one, since it would
    // be right for one entry and wrong for another.
    EXPECT_EQ(desc->attrs[2]->attcacheoff, -1);
    pfree(fixed);
    pfree(var);
    FreeTupleDesc(desc);
}

TEST(IndexEntry, KeyTest)
{
    TupleDesc desc = make_desc({INT4OID, INT4OID});
    std::vector<IndexTuple> entries;
    // Entry v holds (v, 10 * v). The one added after the loop, at position 5, has a null first
    // column.
    for (int v = 0; v < 5; v++)
        entries.push_back(form_entry(desc, {Int32GetDatum(v), Int32GetDatum(v * 10)}));
    entries.push_back(form_entry(desc, {0, Int32GetDatum(0)}, {true, false}));

    ScanKeyData lt;
    ScanKeyInit(&lt, 1, 1, F_INT4LT, Int32GetDatum(2));
    ScanKeyData negated;
    // Takes over the function record already set up in lt, so lt has to be initialized first.
    ScanKeyEntryInitializeWithInfo(&negated, SK_NEGATE, 1, 1, InvalidOid, &lt.sk_func,
                                   Int32GetDatum(2));
    ScanKeyData nullkey;
    ScanKeyEntryInitialize(&nullkey, SK_ISNULL, 1, 1, InvalidOid, F_INT4LT, 0);
    ScanKeyData second[2];
    second[0] = lt;
    ScanKeyInit(&second[1], 2, 3, F_INT4EQ, Int32GetDatum(10));

    for (size_t i = 0; i < entries.size(); i++) {
        SCOPED_TRACE(i);
        bool null = i == 5;
        // For "column 1 < 2" entries 0 and 1 match. Negation turns that into entries 2 to 4, but
        // not the null entry: a null column fails the key before any negation counts.
        EXPECT_EQ(index_keytest(entries[i], desc, 1, &lt), !null && i < 2);
        EXPECT_EQ(index_keytest(entries[i], desc, 1, &negated), !null && i >= 2);
        EXPECT_FALSE(index_keytest(entries[i], desc, 1, &nullkey));
        // Keys are combined with AND: entries 0 and 1 pass the first, and of these only entry 1
        // has 10 in its second column.
        EXPECT_EQ(index_keytest(entries[i], desc, 2, second), i == 1);
        // With no keys there is nothing to fail, so even the entry with the null matches.
        EXPECT_TRUE(index_keytest(entries[i], desc, 0, nullptr));
    }
    for (IndexTuple e : entries)
        pfree(e);
    FreeTupleDesc(desc);
}

} // namespace
