// Array comparison, element mapping, casts, concatenation and one-element
// arrays, through the function manager.
#include <string>

#include "tests/unit/types/array_test_util.h"

namespace
{


Datum arr(const char *text, Oid elemtype)
{
    return PointerGetDatum(array_of(text, elemtype));
}

bool call_bool(Oid fn, Datum a, Datum b)
{
    return DatumGetBool(call_oid(fn, {a, b}).value);
}

// Elements are compared in storage order together with their count, while dimensions and lower
// bounds play no part. "{1,2,3,4}" and "{{1,2},{3,4}}" both store 1, 2, 3, 4 and so are equal.
TEST(ArrayCompare, EqualityIgnoresShape)
{
    const struct {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"{1,2,3,4}", "{{1,2},{3,4}}", true},
        {"{1,2,3,4}", "[0:3]={1,2,3,4}", true},
        {"{1,2}", "{1,2,3}", false},
        {"{1,2}", "{1,3}", false},
        {"{}", "{}", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(call_bool(F_ARRAY_EQ, arr(c.a, INT4), arr(c.b, INT4)), c.equal) << c.a;
        // Inequality has to be the exact negation of equality, so each row checks both functions
        // against one expected value.
        EXPECT_EQ(call_bool(F_ARRAY_NE, arr(c.a, INT4), arr(c.b, INT4)), !c.equal) << c.a;
    }
    EXPECT_TRUE(call_bool(F_ARRAY_EQ, arr("{a,\"b c\"}", TEXT), arr("{a,\"b c\"}", TEXT)));
    // With a count of 0 the element pointer may be null. An empty array built this way must equal
    // one parsed from "{}", even though the two come from different code paths.
    Datum none = PointerGetDatum(construct_array(nullptr, 0, INT4, 4, true, 'i'));
    EXPECT_TRUE(call_bool(F_ARRAY_EQ, arr("{}", INT4), none));
}

TEST(ArrayCompare, OrderingByElementsThenLength)
{
    // The first differing element decides, and length counts only when one array is a prefix of
    // the other. {1,2} sorts before {1,2,0} because it is shorter, but after {1,1,9} because 2 > 1
    // at the second position, although it has fewer elements. Shape is ignored here too, so the
    // 2x2 array ties with its flat form.
    const struct {
        Oid type;
        const char *a, *b;
        int cmp;
    } cases[] = {
        {FLOAT8, "{1,2}", "{1,2,0}", -1}, {FLOAT8, "{1,2}", "{1,1,9}", 1},
        {FLOAT8, "{}", "{-5}", -1},       {FLOAT8, "{{1,2},{3,4}}", "{1,2,3,4}", 0},
        {TEXT, "{a,b}", "{a,c}", -1},     {TEXT, "{b}", "{a,z}", 1},
    };
    for (const auto &c : cases) {
        Datum a = arr(c.a, c.type), b = arr(c.b, c.type);
        // The result is compared with -1, 0 or 1 itself and not just by sign. The four operators
        // below are then checked against the same cmp, so a row fails if they disagree with the
        // comparison function.
        EXPECT_EQ(DatumGetInt32(call_oid(F_BTARRAYCMP, {a, b}).value), c.cmp) << c.a;
        EXPECT_EQ(call_bool(F_ARRAY_LT, a, b), c.cmp < 0);
        EXPECT_EQ(call_bool(F_ARRAY_LE, a, b), c.cmp <= 0);
        EXPECT_EQ(call_bool(F_ARRAY_GT, a, b), c.cmp > 0);
        EXPECT_EQ(call_bool(F_ARRAY_GE, a, b), c.cmp >= 0);
    }
    Datum none = PointerGetDatum(construct_array(nullptr, 0, FLOAT8, 8, false, 'd'));
    EXPECT_EQ(DatumGetInt32(call_oid(F_BTARRAYCMP, {arr("{}", FLOAT8), none}).value), 0);

    // On a tie the second argument itself comes back.
    Datum x = arr("{1,2}", FLOAT8), y = arr("{1,2}", FLOAT8), z = arr("{1,3}", FLOAT8);
    // These comparisons are on Datums, which here are pointers. x and y hold equal elements but
    // are separate arrays, so the test can tell which argument was returned. In the later pair z
    // is larger because 3 > 2 in the second position.
    EXPECT_EQ(call_oid(F_ARRAY_LARGER, {x, y}).value, y);
    EXPECT_EQ(call_oid(F_ARRAY_SMALLER, {x, y}).value, y);
    EXPECT_EQ(call_oid(F_ARRAY_LARGER, {z, x}).value, z);
    EXPECT_EQ(call_oid(F_ARRAY_SMALLER, {z, x}).value, x);
}

TEST(ArrayCompare, Errors)
{
    // Both literals read "{1}", so the refusal can come only from the element types recorded in
    // the arrays.
    EXPECT_ZQ_ERROR(call_oid(F_ARRAY_EQ, {arr("{1}", INT4), arr("{1}", TEXT)}),
                    ERRCODE_DATATYPE_MISMATCH, "cannot compare arrays of different element types");
    EXPECT_ZQ_ERROR(call_oid(F_BTARRAYCMP, {arr("{1}", INT4), arr("{1}", TEXT)}),
                    ERRCODE_DATATYPE_MISMATCH, "cannot compare arrays of different element types");

    // void has neither an equality operator nor a comparison function.
    Datum v[2] = {0, 0};
    // The elements are described by hand as 4-byte by-value integers, so these arrays can be built
    // and measured although their type offers nothing to compare them with.
    Datum one = PointerGetDatum(construct_array(v, 1, VOID, 4, true, 'i'));
    Datum two = PointerGetDatum(construct_array(v, 2, VOID, 4, true, 'i'));
    EXPECT_FALSE(call_bool(F_ARRAY_EQ, one, two)) << "different lengths need no operator";
    // Comparing the array with itself makes the lengths agree, and equality can no longer be
    // settled without an operator for the elements.
    EXPECT_ZQ_ERROR(call_oid(F_ARRAY_EQ, {one, one}), ERRCODE_UNDEFINED_FUNCTION,
                    "could not identify an equality operator for type void");
    // Ordering cannot take the shortcut that equality takes for different lengths, because a
    // common element may decide first. The same two arrays therefore need the comparison function
    // and raise the error.
    EXPECT_ZQ_ERROR(call_oid(F_ARRAY_LT, {one, two}), ERRCODE_UNDEFINED_FUNCTION,
                    "could not identify a comparison function for type void");
}

// An element function that returns null for the element 2.
Datum null_for_two(ZQ_FUNCTION_ARGS)
{
    // Other values are returned unchanged, so over {1,2,3} the first element succeeds and the
    // failure comes in the middle of the array.
    if (DatumGetInt32(ZQ_GETARG_DATUM(0)) == 2)
        ZQ_RETURN_NULL();
    return ZQ_GETARG_DATUM(0);
}

// array_map of a over finfo with the extra arguments.
Datum map(Datum a, FmgrInfo *finfo, Oid inp, Oid ret, std::initializer_list<Datum> extra = {})
{
    // A zeroed cache for each call makes array_map look up its type details afresh, so one mapping
    // cannot influence the next.
    ArrayMapCache amstate = {};
    FunctionCallInfoData fcinfo;
    // The argument count is the array plus the extras. The array sits in argument 0, the slot
    // where the element function expects its value, and the extras follow from 1 on in the order
    // given, so they reach the function as its second and later arguments.
    InitFunctionCallInfoData(fcinfo, finfo, (int16)(1 + extra.size()), nullptr, nullptr);
    fcinfo.arg[0] = a;
    fcinfo.argnull[0] = false;
    int i = 1;
    for (Datum d : extra) {
        fcinfo.arg[i] = d;
        // The index moves on here, after both the value and its null flag have been stored for the
        // same argument.
        fcinfo.argnull[i++] = false;
    }
    return array_map(&fcinfo, inp, ret, &amstate);
}

TEST(ArrayMap, MapsEveryElementKeepingTheShape)
{
    FmgrInfo to_int8;
    fmgr_info(F_INT48, &to_int8);
    // The elements grow from 4 to 8 bytes, so the result cannot reuse the input's layout; bounds
    // and dimensions must still come out the same, including the lower bound 0.
    Datum r = map(arr("[0:1][1:2]={{1,2},{3,-4}}", INT4), &to_int8, INT4, INT8);
    EXPECT_EQ(ARR_ELEMTYPE((ArrayValue *)DatumGetPointer(r)), INT8);
    EXPECT_EQ(array_text(r), "[0:1][1:2]={{1,2},{3,-4}}");
    // Mapping an empty array must give the bare header of an empty int8 array, which is checked by
    // size because the text "{}" would not show leftover space.
    EXPECT_EQ(ARR_SIZE(array_of("{}", INT8)),
              ARR_SIZE((ArrayValue *)DatumGetPointer(map(arr("{}", INT4), &to_int8, INT4, INT8))));

    // The length coercion of varchar(3) applied to every element.
    FmgrInfo to_varchar;
    // The extras are the typmod 7, which is varchar(3), and true. With them "abcd" is cut to "abc"
    // without an error, whereas reading the same value through array_in with that typmod raises
    // one.
    fmgr_info(F_VARCHAR, &to_varchar);
    Datum cut = map(arr("{ab,abcd}", VARCHAR), &to_varchar, VARCHAR, VARCHAR,
                    {Int32GetDatum(7), BoolGetDatum(true)});
    EXPECT_EQ(array_text(cut), "{ab,abc}");
}

TEST(ArrayMap, Errors)
{
    // The FmgrInfo is filled in by hand with a C function pointer, so the test function needs no
    // catalog entry.
    FmgrInfo finfo = {};
    finfo.fn_addr = null_for_two;
    finfo.fn_oid = 1;
    finfo.fn_nargs = 1;
    EXPECT_ZQ_ERROR(map(arr("{1,2,3}", INT4), &finfo, INT4, INT4), ERRCODE_FEATURE_NOT_SUPPORTED,
                    "null array elements not supported");

    ArrayMapCache amstate = {};
    FunctionCallInfoData fcinfo;
    // array_map is called directly from here on, because map() passes at least the array and marks
    // it as not null, and so cannot produce these states.
    InitFunctionCallInfoData(fcinfo, &finfo, 0, nullptr, nullptr);
    EXPECT_ZQ_ERROR(array_map(&fcinfo, INT4, INT4, &amstate), ERRCODE_INTERNAL_ERROR,
                    "invalid nargs: 0");
    InitFunctionCallInfoData(fcinfo, &finfo, 1, nullptr, nullptr);
    // The flag must be set after the initialisation above, which prepares the structure anew for
    // one argument.
    fcinfo.argnull[0] = true;
    EXPECT_ZQ_ERROR(array_map(&fcinfo, INT4, INT4, &amstate), ERRCODE_INTERNAL_ERROR,
                    "null input array");
}

TEST(ArrayCoerce, NeedsTheCallsResultTypeAndSkipsNegativeTypmods)
{
    // The target type is taken from the expression behind the call, and call_oid provides none.
    EXPECT_ZQ_ERROR(call_oid(F_ARRAY_TYPE_COERCE, {arr("{1}", INT4)}),
                    ERRCODE_INVALID_PARAMETER_VALUE, "could not determine target array type");
    Datum a = arr("{abcd}", VARCHAR);
    // A negative typmod means no length limit, so there is nothing to coerce. The result is
    // compared as a pointer: the input array itself comes back, not a copy.
    EXPECT_EQ(call_oid(F_ARRAY_LENGTH_COERCE, {a, Int32GetDatum(-1), BoolGetDatum(false)}).value,
              a);
}

TEST(ArrayCat, JoinsCompatibleArrays)
{
    // Arrays with equally many dimensions are joined along the first one. If one has a dimension
    // fewer, it becomes a single row of the other: in front it moves the lower bound down from 1
    // to 0, at the end it raises the upper bound. Otherwise the first array's bounds win, so {1,2}
    // || [5:6]={3,4} starts at 1. An empty side leaves the other array unchanged, bounds included.
    const struct {
        const char *a, *b, *result;
    } cases[] = {
        {"{1,2}", "{3,4}", "{1,2,3,4}"},
        {"{{1,2},{3,4}}", "{5,6}", "{{1,2},{3,4},{5,6}}"},
        {"{5,6}", "{{1,2},{3,4}}", "[0:2][1:2]={{5,6},{1,2},{3,4}}"},
        {"{{1,2}}", "{{3,4},{5,6}}", "{{1,2},{3,4},{5,6}}"},
        {"[0:1]={1,2}", "{}", "[0:1]={1,2}"},
        {"{}", "[0:1]={1,2}", "[0:1]={1,2}"},
        {"{1,2}", "[5:6]={3,4}", "{1,2,3,4}"},
        {"{}", "{}", "{}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(array_text(call_oid(F_ARRAY_CAT, {arr(c.a, INT4), arr(c.b, INT4)}).value),
                  c.result)
            << c.a << " || " << c.b;
    // Text elements of different lengths check that the variable-size data of the second array
    // lands correctly behind that of the first.
    EXPECT_EQ(
        array_text(call_oid(F_ARRAY_CAT, {arr("{a,bcdef}", TEXT), arr("{\"g h\"}", TEXT)}).value),
        "{a,bcdef,\"g h\"}");
}

TEST(ArrayCat, RefusesIncompatibleArrays)
{
    // Dimension counts may differ by one at most, so 1 and 3 are refused. When they differ by one,
    // the row must fit: {5,6,7} has three elements where the rows have two. Inner lower bounds
    // count as well as sizes, which is why {{1,2}} and [0:0][0:1]={{1,2}} do not join although
    // both are 1x2.
    const struct {
        Datum a, b;
        int sqlstate;
        const char *detail;
    } cases[] = {
        {arr("{1,2}", INT4), arr("{{{1}}}", INT4), ERRCODE_ARRAY_SUBSCRIPT_ERROR,
         "Arrays of 1 and 3 dimensions are not compatible for concatenation."},
        {arr("{{1,2},{3,4}}", INT4), arr("{5,6,7}", INT4), ERRCODE_ARRAY_SUBSCRIPT_ERROR,
         "Arrays with differing dimensions are not compatible for concatenation."},
        {arr("{{1,2}}", INT4), arr("{{1,2,3}}", INT4), ERRCODE_ARRAY_SUBSCRIPT_ERROR,
         "Arrays with differing element dimensions are not compatible for concatenation."},
        {arr("{{1,2}}", INT4), arr("[0:0][0:1]={{1,2}}", INT4), ERRCODE_ARRAY_SUBSCRIPT_ERROR,
         "Arrays with differing element dimensions are not compatible for concatenation."},
        {arr("{1}", INT4), arr("{1}", TEXT), ERRCODE_DATATYPE_MISMATCH,
         "Arrays with element types integer and text are not compatible for concatenation."},
    };
    for (const auto &c : cases) {
        // The main message is the same for all rows and only the detail tells the causes apart, so
        // the error is caught as a whole and its fields are checked one by one.
        ErrorData *e = zq_catch_error([&] { call_oid(F_ARRAY_CAT, {c.a, c.b}); });
        // A null pointer means that no error was raised. The test has to stop at that point
        // because the lines below read through e.
        ASSERT_NE(e, nullptr) << c.detail;
        EXPECT_STREQ(e->message, "cannot concatenate incompatible arrays");
        EXPECT_STREQ(e->detail, c.detail);
        EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), zq_sqlstate_text(c.sqlstate));
        FreeErrorData(e);
    }
}

TEST(ArrayPush, NeedsTheArgumentTypesOfTheCall)
{
    // The element types come from the call expression, which a direct call
    // through the function manager does not have.
    EXPECT_ZQ_ERROR(call_oid(F_ARRAY_PUSH, {arr("{1,2}", INT4), Int32GetDatum(3)}),
                    ERRCODE_INVALID_PARAMETER_VALUE, "could not determine input data types");
}

TEST(SingletonArray, AnyNumberOfDimensions)
{
    FunctionCallInfoData fcinfo;
    // The call info has no FmgrInfo and no arguments, so create_singleton_array has to do without
    // a place to keep type details between calls.
    InitFunctionCallInfoData(fcinfo, nullptr, 0, nullptr, nullptr);
    // Each of the three dimensions has size 1, so the nesting is three deep around a single
    // element.
    EXPECT_EQ(array_text(create_singleton_array(&fcinfo, TEXT, make_text("x y"), 3)),
              "{{{\"x y\"}}}");
    EXPECT_EQ(array_text(create_singleton_array(&fcinfo, INT4, Int32GetDatum(7), 1)), "{7}");
    EXPECT_ZQ_ERROR(create_singleton_array(&fcinfo, InvalidOid, 0, 1),
                    ERRCODE_INVALID_PARAMETER_VALUE, "invalid array element type OID: 0");
    // The count must lie between 1 and 6; this call and the next try the values just outside that
    // range, 0 and 7.
    EXPECT_ZQ_ERROR(create_singleton_array(&fcinfo, INT4, 0, 0), ERRCODE_INVALID_PARAMETER_VALUE,
                    "invalid number of dimensions: 0");
    EXPECT_ZQ_ERROR(create_singleton_array(&fcinfo, INT4, 0, 7), ERRCODE_PROGRAM_LIMIT_EXCEEDED,
                    "number of array dimensions (7) exceeds the maximum allowed (6)");
}

} // namespace
