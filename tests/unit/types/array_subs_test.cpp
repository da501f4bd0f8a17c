// Array subscripting: fetching and replacing elements and slices, growing
// one-dimensional arrays, and fixed-length array-like values.
#include <optional>
#include <string>
#include <vector>

#include "tests/unit/types/array_test_util.h"

namespace
{

const int SUBSCRIPT = ERRCODE_ARRAY_SUBSCRIPT_ERROR;

// The element of an int4 array at the subscripts, or nothing for null.
std::optional<int> ref(const char *array, std::vector<int> subs)
{
    // The flag is the only way to tell a null from a fetched value, so the Datum is read only when
    // isnull is false.
    bool isnull;
    // The last arguments describe the storage: -1 for an array with a regular header, then 4, true
    // and 'i' for int4 elements, 4 bytes long, by value and int-aligned.
    Datum d =
        array_ref(array_of(array, INT4), (int)subs.size(), subs.data(), -1, 4, true, 'i', &isnull);
    return isnull ? std::nullopt : std::optional<int>(DatumGetInt32(d));
}

std::string set(const char *array, std::vector<int> subs, Datum value, Oid type = INT4)
{
    bool isnull;
    // INT4 is treated as a 4-byte by-value type and anything else as variable-length and passed by
    // pointer. The type argument may therefore be INT4 or a variable-length, int-aligned type such
    // as TEXT; a fixed-length type like int8 would be described wrongly.
    bool byval = type == INT4;
    ArrayValue *a = array_set(array_of(array, type), (int)subs.size(), subs.data(), value, -1,
                              byval ? 4 : -1, byval, 'i', &isnull);
    EXPECT_FALSE(isnull);
    return array_text(a);
}

// A slice of an int4 array as text, or "null".
std::string slice(const char *array, std::vector<int> lower, std::vector<int> upper)
{
    // The buffers have room for MAXDIM bounds, since a slice may name fewer subscripts than the
    // array has dimensions. Entries beyond the given ones stay unset here. Both vectors need the
    // same length, at most MAXDIM, as only lower.size() is passed on as the count.
    int lo[MAXDIM], up[MAXDIM];
    std::copy(lower.begin(), lower.end(), lo);
    std::copy(upper.begin(), upper.end(), up);
    bool isnull;
    // The upper bounds go before the lower ones, the reverse of this helper's own parameters.
    // Swapped, most slices would come out as null.
    ArrayValue *a = array_get_slice(array_of(array, INT4), (int)lower.size(), up, lo, -1, 4, true,
                                    'i', &isnull);
    return isnull ? "null" : array_text(a);
}

std::string set_slice(const char *array, std::vector<int> lower, std::vector<int> upper,
                      const char *source, Oid type = INT4)
{
    // The same conditions hold as in slice(): two vectors of equal length, no longer than MAXDIM,
    // with the upper bounds again passed first.
    int lo[MAXDIM], up[MAXDIM];
    std::copy(lower.begin(), lower.end(), lo);
    std::copy(upper.begin(), upper.end(), up);
    bool isnull;
    // One description of length and by-value passing covers target and source, so both literals
    // are parsed with the same element type.
    bool byval = type == INT4;
    ArrayValue *a =
        array_set_slice(array_of(array, type), (int)lower.size(), up, lo, array_of(source, type),
                        -1, byval ? 4 : -1, byval, 'i', &isnull);
    EXPECT_FALSE(isnull);
    return array_text(a);
}

TEST(ArrayRef, OutOfRangeFetchesAreNull)
{
    // A missing position is no error on fetch. Subscripts outside the bounds, a wrong number of
    // subscripts and an empty array all give null.
    EXPECT_EQ(ref("{1,2,3}", {2}), 2);
    EXPECT_EQ(ref("{1,2,3}", {0}), std::nullopt);
    EXPECT_EQ(ref("{1,2,3}", {4}), std::nullopt);
    EXPECT_EQ(ref("{1,2,3}", {1, 1}), std::nullopt);
    EXPECT_EQ(ref("{}", {1}), std::nullopt);
    EXPECT_EQ(ref("[-2:0]={7,8,9}", {-2}), 7);
    // Rows are stored one after another: subscripts {2, 1} in a 2x3 array lead to offset (2 - 1) *
    // 3 + (1 - 1) = 3, the fourth element, which is 4.
    EXPECT_EQ(ref("{{1,2,3},{4,5,6}}", {2, 1}), 4);
    // Lower bound plus size is 2147483648 here, one more than an int holds, so the range check
    // must not compute that sum in 32 bits.
    EXPECT_EQ(ref("[2147483646:2147483647]={1,2}", {2147483647}), 2);
    bool isnull;
    int one = 1;
    // A null array pointer is accepted and reads as null.
    array_ref(nullptr, 1, &one, -1, 4, true, 'i', &isnull);
    EXPECT_TRUE(isnull);
}

TEST(ArraySet, ReplacesAndGrowsByOne)
{
    // In a one-dimensional array the position just past either end may be assigned: 4 appends to
    // [1:3], and 0 prepends and lowers the first bound to 0. An empty array takes its dimensions
    // from the subscripts, so {3, 5} creates a 1x1 array with bounds [3:3][5:5].
    const struct {
        const char *array;
        std::vector<int> subs;
        const char *result;
    } cases[] = {
        {"{1,2,3}", {2}, "{1,9,3}"},
        {"{1,2,3}", {4}, "{1,2,3,9}"},
        {"{1,2,3}", {0}, "[0:3]={9,1,2,3}"},
        {"{}", {3, 5}, "[3:3][5:5]={{9}}"},
        {"{}", {1}, "{9}"},
        {"{{1,2},{3,4}}", {2, 2}, "{{1,2},{3,9}}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(set(c.array, c.subs, Int32GetDatum(9)), c.result) << c.array;
    // What appending and prepending one element do (array_push's subscripts).
    EXPECT_EQ(set("{1,2}", {3}, Int32GetDatum(3)), "{1,2,3}");
    EXPECT_EQ(set("{1,2}", {0}, Int32GetDatum(0)), "[0:2]={0,1,2}");

    // Subscript 5 would leave position 4 unset and -1 would leave 0 unset, and such gaps are not
    // filled. Arrays with two dimensions do not grow at all, and the number of subscripts must
    // match the dimensions.
    const struct {
        const char *array;
        std::vector<int> subs;
    } bad[] = {
        {"{1,2,3}", {5}},          {"{1,2,3}", {-1}},   {"{{1,2},{3,4}}", {3, 1}},
        {"{{1,2},{3,4}}", {1, 0}}, {"{1,2,3}", {1, 1}},
    };
    for (const auto &c : bad)
        EXPECT_ZQ_ERROR(set(c.array, c.subs, Int32GetDatum(9)), SUBSCRIPT,
                        "invalid array subscripts");
}

TEST(ArraySet, VariableLengthElementsKeepTheirNeighbours)
{
    // The new value is longer than the old one, so the data behind it has to move; the next call
    // does the opposite and shrinks an element to the empty string. The neighbours must read back
    // unchanged in both cases.
    EXPECT_EQ(set("{a,bb,ccc}", {2}, make_text("a much longer text"), TEXT),
              "{a,\"a much longer text\",ccc}");
    EXPECT_EQ(set("{a,\"a much longer text\",ccc}", {2}, make_text(""), TEXT), "{a,\"\",ccc}");
    EXPECT_EQ(set("{a,bb}", {0}, make_text("z"), TEXT), "[0:2]={z,a,bb}");
}

TEST(ArraySlice, FetchClampsToTheArray)
{
    // Bounds that reach outside are cut back to the array: 2 to 10 becomes 2 to 3. If nothing
    // remains, or the lower bound exceeds the upper, the result is null and not an empty array.
    EXPECT_EQ(slice("{1,2,3}", {2}, {10}), "{2,3}");
    EXPECT_EQ(slice("{1,2,3}", {-5}, {1}), "{1}");
    EXPECT_EQ(slice("{1,2,3}", {5}, {6}), "null");
    EXPECT_EQ(slice("{1,2,3}", {3}, {2}), "null");
    EXPECT_EQ(slice("{{1,2,3},{4,5,6}}", {1, 2}, {2, 3}), "{{2,3},{5,6}}");
    // Positions beyond the given subscripts take their whole range.
    EXPECT_EQ(slice("{{1,2,3},{4,5,6}}", {2}, {2}), "{{4,5,6}}");
    // Row 1, column 0 holds 3. The text has no bounds prefix, so the slice is numbered from 1
    // again whatever the source's bounds were.
    EXPECT_EQ(slice("[0:1][0:1]={{1,2},{3,4}}", {1, 0}, {1, 0}), "{{3}}");
}

TEST(ArraySlice, AssignmentReplacesOrExtends)
{
    // A one-dimensional target may be extended when the slice overlaps or touches it: 2 to 5
    // replaces two elements of {1,2,3} and adds two. The source is read as a flat sequence, so
    // {7,8,9,10} fills columns 2 and 3 row by row, and elements beyond the slice's size are
    // ignored. An empty target takes its bounds from the slice.
    const struct {
        const char *array;
        std::vector<int> lower, upper;
        const char *source, *result;
    } cases[] = {
        {"{1,2,3}", {2}, {5}, "{7,8,9,10}", "{1,7,8,9,10}"},
        {"{1,2,3}", {2}, {3}, "{7,8,9}", "{1,7,8}"},
        {"{1,2,3}", {0}, {1}, "{7,8}", "[0:3]={7,8,2,3}"},
        {"{1,2,3}", {-1}, {0}, "{7,8}", "[-1:3]={7,8,1,2,3}"},
        {"{1,2,3}", {4}, {4}, "{7}", "{1,2,3,7}"},
        {"{{1,2,3},{4,5,6}}", {1, 2}, {2, 3}, "{7,8,9,10}", "{{1,7,8},{4,9,10}}"},
        {"{{1,2,3},{4,5,6}}", {2}, {2}, "{{7,8,9}}", "{{1,2,3},{7,8,9}}"},
        {"{}", {2}, {3}, "{7,8,9}", "[2:3]={7,8}"},
        {"{}", {1, 0}, {2, 0}, "{7,8}", "[1:2][0:0]={{7},{8}}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(set_slice(c.array, c.lower, c.upper, c.source), c.result) << c.array;

    EXPECT_EQ(set_slice("{a,bb,ccc}", {2}, {2}, "{\"x y\"}", TEXT), "{a,\"x y\",ccc}");
    // The slice is column 2 of both rows, so replaced and kept elements alternate in storage.
    // "ccc" has to survive between a replacement that is shorter and one that is longer than the
    // old value.
    EXPECT_EQ(set_slice("{{a,bb},{ccc,d}}", {1, 2}, {2, 2}, "{X,YYYYY}", TEXT),
              "{{a,X},{ccc,YYYYY}}");
}

TEST(ArraySlice, AssignmentErrors)
{
    // A slice from 5 would leave a gap after position 3, and one ending at -2 a gap before
    // position 1. A reversed slice is an error here, although fetching one gives null. In the last
    // row the lower bound is the smallest int, written as a subtraction because 2147483648 does
    // not fit an int; up to 2147483647 that makes 2^32 positions, which would wrap to 0 in 32
    // bits.
    const struct {
        const char *array;
        std::vector<int> lower, upper;
        const char *source;
        int sqlstate;
        const char *message;
    } cases[] = {
        {"{1,2,3}", {5}, {6}, "{7,8}", SUBSCRIPT, "invalid array subscripts"},
        {"{1,2,3}", {-3}, {-2}, "{7,8}", SUBSCRIPT, "invalid array subscripts"},
        {"{1,2,3}", {3}, {2}, "{7}", SUBSCRIPT, "invalid array subscripts"},
        {"{{1,2},{3,4}}", {1, 2}, {1, 3}, "{7,8}", SUBSCRIPT, "invalid array subscripts"},
        {"{1,2,3}", {1}, {3}, "{7,8}", SUBSCRIPT, "source array too small"},
        {"{}", {1}, {3}, "{7,8}", SUBSCRIPT, "source array too small"},
        {"{}", {3}, {2}, "{7,8}", SUBSCRIPT, "invalid array subscripts"},
        {"[-2147483648:-2147483648]={1}",
         {-2147483647 - 1},
         {2147483647},
         "{7}",
         ERRCODE_PROGRAM_LIMIT_EXCEEDED,
         "array size exceeds the maximum allowed (1073741823)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.array);
        EXPECT_ZQ_ERROR(set_slice(c.array, c.lower, c.upper, c.source), c.sqlstate, c.message);
    }
}

TEST(ArraySubscripts, FixedLengthArrayLikeValues)
{
    // A name is 64 one-byte elements with lower bound 0.
    char name[64] = "abc";
    bool isnull;
    int sub = 1;
    // The value is raw bytes without an array header. The positive length 64, where other tests
    // pass -1, says so, and the cast is valid only together with it. Counting starts at 0, so
    // subscript 1 gives 'b'.
    EXPECT_EQ(DatumGetChar(array_ref((ArrayValue *)name, 1, &sub, 64, 1, true, 'c', &isnull)), 'b');
    // Position 63 holds a zero byte, which is still a value and not null. Only 64, just past the
    // end, reads as null.
    sub = 63;
    array_ref((ArrayValue *)name, 1, &sub, 64, 1, true, 'c', &isnull);
    EXPECT_FALSE(isnull);
    sub = 64;
    array_ref((ArrayValue *)name, 1, &sub, 64, 1, true, 'c', &isnull);
    EXPECT_TRUE(isnull);

    sub = 63;
    // The result is a new 64-byte value in the same raw form, so it is cast back to char and read
    // directly.
    char *changed = (char *)array_set((ArrayValue *)name, 1, &sub, CharGetDatum('z'), 64, 1, true,
                                      'c', &isnull);
    EXPECT_EQ(changed[63], 'z');
    EXPECT_EQ(name[63], '\0') << "the input is not modified";
    sub = 64;
    // Position 64 would append in an ordinary one-dimensional array, but a fixed-length value
    // cannot grow, so it is an error.
    EXPECT_ZQ_ERROR(
        array_set((ArrayValue *)name, 1, &sub, CharGetDatum('z'), 64, 1, true, 'c', &isnull),
        SUBSCRIPT, "invalid array subscripts");

    // A plain range inside the value, 0 to 1, is used so that the refusal can only be due to the
    // fixed length and not to the bounds.
    int lo[MAXDIM] = {0}, up[MAXDIM] = {1};
    EXPECT_ZQ_ERROR(array_get_slice((ArrayValue *)name, 1, up, lo, 64, 1, true, 'c', &isnull),
                    ERRCODE_FEATURE_NOT_SUPPORTED, "slices of fixed-length arrays not implemented");
    EXPECT_ZQ_ERROR(array_set_slice((ArrayValue *)name, 1, up, lo, array_of("{1}", INT4), 64, 1,
                                    true, 'c', &isnull),
                    ERRCODE_FEATURE_NOT_SUPPORTED,
                    "updates on slices of fixed-length arrays not implemented");
}

} // namespace
