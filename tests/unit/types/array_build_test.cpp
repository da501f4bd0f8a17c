// Array values and their building blocks: layout of the built value,
// construction and splitting, subscript arithmetic, size limits, the
// incremental builder and the dimension functions.
#include <vector>

#include "tests/unit/types/array_test_util.h"

namespace
{

// 1073741823 is 2^30 - 1, one byte short of 1 GB.
const char *const SIZE_LIMIT = "array size exceeds the maximum allowed (1073741823)";

// Builds an int4 array for the tests. Without dims it has one dimension holding all the values,
// and without lbs every lower bound is 1. The product of dims must equal the number of values, as
// nothing here checks it.
ArrayValue *int4_array(std::vector<int> values, std::vector<int> dims = {},
                       std::vector<int> lbs = {})
{
    std::vector<Datum> d;
    for (int v : values)
        d.push_back(Int32GetDatum(v));
    if (dims.empty())
        dims = {(int)values.size()};
    if (lbs.empty())
        lbs.assign(dims.size(), 1);
    return construct_md_array(d.data(), (int)dims.size(), dims.data(), lbs.data(), INT4, 4, true,
                              'i');
}

// The sizes show the header layout: 16 fixed bytes, then 8 for each dimension (its size and its
// lower bound). The empty array therefore takes 16 bytes and a one-dimensional array without
// elements 24.
TEST(ArrayBuild, EmptyAndZeroLengthArrays)
{
    ArrayValue *empty = construct_md_array(nullptr, 0, nullptr, nullptr, TEXT, -1, false, 'i');
    EXPECT_EQ(ARR_SIZE(empty), 16);
    EXPECT_EQ(ARR_NDIM(empty), 0);
    EXPECT_EQ(empty->flags, 0);
    EXPECT_EQ(ARR_ELEMTYPE(empty), TEXT);

    // construct_array of nothing is one dimension of size 0, not the empty array.
    ArrayValue *none = construct_array(nullptr, 0, INT4, 4, true, 'i');
    EXPECT_EQ(ARR_SIZE(none), 24);
    EXPECT_EQ(ARR_NDIM(none), 1);
    EXPECT_EQ(ARR_DIMS(none)[0], 0);
    EXPECT_EQ(ARR_LBOUND(none)[0], 1);

    // The outputs start with a junk pointer and -1, so the checks below pass only if
    // deconstruct_array sets both for an array without elements.
    Datum *elems = (Datum *)1;
    int n = -1;
    deconstruct_array(empty, TEXT, -1, false, 'i', &elems, &n);
    EXPECT_EQ(elems, nullptr);
    EXPECT_EQ(n, 0);
}

// Seven dimensions and a negative count are refused with different error codes, and six, the
// maximum, is accepted. All sizes are 1, so the single value is enough for the valid call.
TEST(ArrayBuild, DimensionCountIsChecked)
{
    int dims[7] = {1, 1, 1, 1, 1, 1, 1}, lbs[7] = {1, 1, 1, 1, 1, 1, 1};
    Datum v = Int32GetDatum(1);
    EXPECT_ZQ_ERROR(construct_md_array(&v, 7, dims, lbs, INT4, 4, true, 'i'),
                    ERRCODE_PROGRAM_LIMIT_EXCEEDED,
                    "number of array dimensions (7) exceeds the maximum allowed (6)");
    EXPECT_ZQ_ERROR(construct_md_array(&v, -1, dims, lbs, INT4, 4, true, 'i'),
                    ERRCODE_INVALID_PARAMETER_VALUE, "invalid number of dimensions: -1");
    EXPECT_EQ(ARR_NDIM(construct_md_array(&v, 6, dims, lbs, INT4, 4, true, 'i')), 6);
}

TEST(ArrayBuild, ElementsFollowTheirTypesAlignment)
{
    Datum shorts[] = {Int16GetDatum(1), Int16GetDatum(2), Int16GetDatum(-1)};
    ArrayValue *a2 = construct_array(shorts, 3, INT2, 2, true, 's');
    // The total is not rounded up behind the last element: three 2-byte values give 30, not 32.
    EXPECT_EQ(ARR_SIZE(a2), 24 + 6);

    Datum chars[] = {CharGetDatum('a'), CharGetDatum('b'), CharGetDatum('c')};
    EXPECT_EQ(ARR_SIZE(construct_array(chars, 3, CHAR, 1, true, 'c')), 24 + 3);

    // 'd' aligns to 4: the float8 data starts at offset 24, 8 bytes apart.
    Datum doubles[] = {Float8GetDatum(1.5), Float8GetDatum(-2.0)};
    ArrayValue *a8 = construct_array(doubles, 2, FLOAT8, 8, false, 'd');
    EXPECT_EQ(ARR_SIZE(a8), 24 + 16);
    double second;
    // The second value starts at 24 + 8 = 32. memcpy reads it without requiring 8-byte alignment,
    // which a type aligned to 4 does not promise.
    memcpy(&second, (char *)a8 + 32, sizeof(second));
    EXPECT_EQ(second, -2.0);

    // Varlenas are stored whole, each rounded up to 4: 5 -> 8, 7 -> 8.
    Datum texts[] = {make_text("a"), make_text("bcd")};
    ArrayValue *at = construct_array(texts, 2, TEXT, -1, false, 'i');
    EXPECT_EQ(ARR_SIZE(at), 24 + 16);
    // Behind the 4-byte length word come the letter and three padding bytes, which must be zero
    // and not leftover memory.
    EXPECT_EQ(memcmp((char *)at + 24 + 4, "a\0\0\0", 4), 0);
}

TEST(ArrayBuild, DeconstructGivesBackTheValues)
{
    Datum shorts[] = {Int16GetDatum(7), Int16GetDatum(-1)};
    Datum *out;
    int n;
    deconstruct_array(construct_array(shorts, 2, INT2, 2, true, 's'), INT2, 2, true, 's', &out, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(out[0], (Datum)7);
    EXPECT_EQ(out[1], (Datum)0xFFFF) << "2-byte values are zero-extended";

    // The empty text in the middle is just a length word of 4 bytes. The walk must still step over
    // it to find the third value.
    Datum texts[] = {make_text("x"), make_text(""), make_text("long enough")};
    deconstruct_array(construct_array(texts, 3, TEXT, -1, false, 'i'), TEXT, -1, false, 'i', &out,
                      &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(string_of_text(out[0]), "x");
    EXPECT_EQ(string_of_text(out[1]), "");
    EXPECT_EQ(string_of_text(out[2]), "long enough");

    Datum doubles[] = {Float8GetDatum(0.25), Float8GetDatum(1e300)};
    deconstruct_array(construct_array(doubles, 2, FLOAT8, 8, false, 'd'), FLOAT8, 8, false, 'd',
                      &out, &n);
    // float8 is passed by reference here (byval is false), so out[1] is a pointer to the 8 bytes
    // and not the number itself.
    EXPECT_EQ(DatumGetFloat8(out[1]), 1e300);
}

// A variable-length type declared with char alignment packs its values
// back to back, so every value after the first sits at an odd address: its
// length word is read and written there without an aligned load (the
// sanitized build stops on one) and text functions work on it in place.
TEST(ArrayBuild, CharAlignedVarlenasAreReadInPlace)
{
    Datum texts[] = {make_text("a"), make_text("bcd"), make_text("")};
    ArrayValue *a = construct_array(texts, 3, TEXT, -1, false, 'c');
    // Each text takes 4 bytes plus its characters with no padding, so the values start at offsets
    // 24, 29 and 36 and the array ends at 40.
    EXPECT_EQ(ARR_SIZE(a), 24 + 5 + 7 + 4);
    Datum *out;
    int n;
    deconstruct_array(a, TEXT, -1, false, 'c', &out, &n);
    ASSERT_EQ(n, 3);
    // The pointer leads into the array itself, so deconstruct_array hands out by-reference values
    // without copying them, and they are valid only as long as the array is.
    EXPECT_EQ(DatumGetPointer(out[1]), (char *)a + 29);
    EXPECT_EQ(VARSIZE(DatumGetPointer(out[1])), 7u);
    EXPECT_EQ(string_of_text(out[1]), "bcd");
    EXPECT_EQ(string_of_text(out[2]), "");
    EXPECT_EQ(DatumGetInt32(call_oid(F_TEXTLEN, {out[1]}).value), 3);

    // Writing the word at an odd address reads back the same.
    char buf[16] = {};
    SET_VARSIZE(buf + 1, VARHDRSZ + 2);
    EXPECT_EQ(VARSIZE(buf + 1), 6u);
    EXPECT_FALSE(VARATT_IS_EXTENDED(buf + 1));
}

TEST(ArrayBuild, SizeLimitsAtConstruction)
{
    Datum v = Int32GetDatum(1);
    // -1 is a negative size, 65536 * 65536 is 2^32 and would wrap to 0 in 32 bits, and the last
    // case has an upper bound of 2147483647 + 2 - 1. Just one value is supplied, so the error has
    // to come before the elements are read.
    struct {
        std::vector<int> dims, lbs;
    } bad[] = {
        {{-1}, {1}}, {{65536, 65536}, {1, 1}}, {{2}, {2147483647}}, // upper bound 2147483648
    };
    for (auto &c : bad)
        EXPECT_ZQ_ERROR(construct_md_array(&v, (int)c.dims.size(), c.dims.data(), c.lbs.data(),
                                           INT4, 4, true, 'i'),
                        ERRCODE_PROGRAM_LIMIT_EXCEEDED, SIZE_LIMIT);
    // One dimension of size 0 makes the element count 0, however large the other is, so no limit
    // is hit and the array is its header alone: 16 + 2 * 8 = 32. The lowest int is written as a
    // subtraction because 2147483648 is not an int literal.
    int dims[2] = {0, 2147483647}, lbs[2] = {-2147483647 - 1, 1};
    EXPECT_EQ(ArrayGetNItems(2, dims), 0);
    EXPECT_EQ(ARR_SIZE(construct_md_array(&v, 2, dims, lbs, INT4, 4, true, 'i')), 32);
}

TEST(ArraySubscripts, OffsetsAndOdometer)
{
    // Offsets count row by row with the lower bounds taken off first. For sizes {2, 3}, bounds {0,
    // 5} and subscripts {1, 7} that is (1 - 0) * 3 + (7 - 5) = 5.
    const struct {
        std::vector<int> dims, lbs, indx;
        int offset;
    } cases[] = {
        {{2, 3}, {1, 1}, {2, 1}, 3},
        {{2, 3}, {0, 5}, {1, 7}, 5},
        {{4}, {-2}, {1}, 3},
        {{2, 2, 2}, {1, 1, 1}, {2, 2, 2}, 7},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ArrayGetOffset((int)c.dims.size(), c.dims.data(), c.lbs.data(), c.indx.data()),
                  c.offset);

    int span[2] = {2, 2}, curr[2] = {0, 0};
    // mda_next_tuple advances the last subscript first and returns the dimension it stepped: 1
    // within a row, 0 when it moves to the next row. Past the last tuple it returns -1 and leaves
    // the subscripts at zero.
    const int expect_ret[] = {1, 0, 1, -1};
    const int expect_curr[][2] = {{0, 1}, {1, 0}, {1, 1}, {0, 0}};
    for (int step = 0; step < 4; step++) {
        EXPECT_EQ(mda_next_tuple(2, curr, span), expect_ret[step]) << step;
        EXPECT_EQ(curr[0], expect_curr[step][0]);
        EXPECT_EQ(curr[1], expect_curr[step][1]);
    }
    EXPECT_EQ(mda_next_tuple(0, curr, span), -1);

    // A 2x2 slice of a 3x4 array: 4 elements per row, skip 2 at a row end.
    int range[2] = {3, 4}, prod[2], slice[2] = {2, 2}, dist[2];
    // prod[i] is how many elements one step in dimension i covers. dist[0] is what remains of a
    // row after the slice's part of it, 4 - 2 = 2.
    mda_get_prod(2, range, prod);
    EXPECT_EQ(prod[0], 4);
    EXPECT_EQ(prod[1], 1);
    mda_get_offset_values(2, dist, prod, slice);
    EXPECT_EQ(dist[0], 2);
    EXPECT_EQ(dist[1], 0);
    // These subscripts count from 0, so {2, 3} is the last of the 12 elements: 2 * 4 + 3 = 11.
    int tup[2] = {2, 3};
    EXPECT_EQ(ArrayGetOffset0(2, tup, prod), 11);
}

// A null state makes the first call create one; later calls must pass on the state returned. Each
// call has to leave CurrentMemoryContext as it found it, including the one that fails on a null
// element.
TEST(ArrayAccum, CollectsCopiesAndBuildsOnce)
{
    MemoryContext rcontext = CurrentMemoryContext;
    ArrayAccumState *state = nullptr;
    // 65 values are one more than 64, so the value list has to grow; the check below expects room
    // for at least 128.
    for (int i = 0; i < 65; i++) {
        state = accumArrayResult(state, make_text(std::to_string(i)), false, TEXT, rcontext);
        EXPECT_EQ(CurrentMemoryContext, rcontext);
    }
    EXPECT_EQ(state->nelems, 65);
    EXPECT_EQ(GetMemoryChunkSpace(state->dvalues) >= 128 * sizeof(Datum), true);
    ArrayValue *a = makeArrayResult(state, rcontext);
    Datum *out;
    int n;
    deconstruct_array(a, TEXT, -1, false, 'i', &out, &n);
    ASSERT_EQ(n, 65);
    EXPECT_EQ(string_of_text(out[64]), "64");

    state = accumArrayResult(nullptr, Int32GetDatum(1), false, INT4, rcontext);
    EXPECT_ZQ_ERROR(accumArrayResult(state, 0, true, INT4, rcontext), ERRCODE_FEATURE_NOT_SUPPORTED,
                    "null array elements not supported");
    EXPECT_EQ(CurrentMemoryContext, rcontext);
}

TEST(ArrayDims, DimsLowerUpper)
{
    ArrayValue *a = int4_array({1, 2, 3, 4, 5, 6}, {2, 3}, {1, 0});
    EXPECT_EQ(string_of_text(call_oid(F_ARRAY_DIMS, {PointerGetDatum(a)}).value), "[1:2][0:2]");
    EXPECT_EQ(
        string_of_text(call_oid(F_ARRAY_DIMS, {PointerGetDatum(int4_array({7}, {1}, {0}))}).value),
        "[0:0]");
    EXPECT_TRUE(call_oid(F_ARRAY_DIMS, {PointerGetDatum(construct_empty_array(INT4))}).isnull);

    // The array has two dimensions, so asking for dimension 0 or 3 gives null and the value column
    // is not looked at. An upper bound is lower bound plus size minus 1: for dimension 2, 0 + 3 -
    // 1 = 2.
    const struct {
        Oid fn;
        int dim;
        bool isnull;
        int value;
    } cases[] = {
        {F_ARRAY_LOWER, 1, false, 1}, {F_ARRAY_LOWER, 2, false, 0}, {F_ARRAY_UPPER, 2, false, 2},
        {F_ARRAY_UPPER, 1, false, 2}, {F_ARRAY_LOWER, 0, true, 0},  {F_ARRAY_UPPER, 3, true, 0},
    };
    for (const auto &c : cases) {
        CallResult r = call_oid(c.fn, {PointerGetDatum(a), Int32GetDatum(c.dim)});
        EXPECT_EQ(r.isnull, c.isnull) << c.dim;
        if (!c.isnull) {
            EXPECT_EQ(DatumGetInt32(r.value), c.value) << c.dim;
        }
    }
}

} // namespace
