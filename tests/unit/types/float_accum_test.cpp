// The float aggregate accumulators: the {N, sum, sum of squares} state,
// the final functions, and updating the state in place under an aggregate.
#include <cmath>

#include "server/nodes/execnodes.h"
#include "server/nodes/nodes.h"
#include "tests/unit/types/array_test_util.h"

namespace
{


Datum state(const char *text)
{
    return PointerGetDatum(array_of(text, FLOAT8));
}

// A null context makes this a direct call; an AggState node as context is what lets float8_accum
// write into st itself.
Datum accum(Datum st, double x, Node *context = nullptr)
{
    FmgrInfo finfo;
    fmgr_info(F_FLOAT8_ACCUM, &finfo);
    return call_info(&finfo, {st, Float8GetDatum(x)}, context).value;
}

TEST(FloatAccum, SumsAndFinalFunctions)
{
    Datum st = state("{0,0,0}");
    for (double x : {1.0, 2.0, 3.0, 4.0})
        st = accum(st, x);
    EXPECT_EQ(array_text(st), "{4,10,30}");
    EXPECT_EQ(DatumGetFloat8(call_oid(F_FLOAT8_AVG, {st}).value), 2.5);
    // Four values give (4*30 - 10*10) / (4*3) = 20/12; the standard deviation is the square root
    // of that.
    EXPECT_EQ(DatumGetFloat8(call_oid(F_FLOAT8_VARIANCE, {st}).value), 1.6666666666666667);
    EXPECT_EQ(DatumGetFloat8(call_oid(F_FLOAT8_STDDEV, {st}).value), 1.2909944487358056);

    EXPECT_TRUE(call_oid(F_FLOAT8_AVG, {state("{0,0,0}")}).isnull);
    // The average needs one value, but variance and deviation divide by N*(N-1), so N = 1 gives
    // null as well.
    EXPECT_TRUE(call_oid(F_FLOAT8_VARIANCE, {state("{1,5,25}")}).isnull);
    EXPECT_TRUE(call_oid(F_FLOAT8_STDDEV, {state("{1,5,25}")}).isnull);
    // 3*75 - 15*15 is exactly 0, the variance of three equal values.
    EXPECT_EQ(DatumGetFloat8(call_oid(F_FLOAT8_VARIANCE, {state("{3,15,75}")}).value), 0.0);
    // Rounding that makes the numerator negative gives 0, not NaN.
    EXPECT_EQ(DatumGetFloat8(call_oid(F_FLOAT8_STDDEV, {state("{2,0.2,0.0199999}")}).value), 0.0);

    // float4 input is widened as it is, not as its decimal text.
    Datum st4 = call_oid(F_FLOAT4_ACCUM, {state("{0,0,0}"), Float4GetDatum(0.1f)}).value;
    Datum *elems;
    int n;
    deconstruct_array((ArrayValue *)DatumGetPointer(st4), FLOAT8, 8, false, 'd', &elems, &n);
    // 0.1f widened is about 0.10000000149, so it differs from the double 0.1.
    EXPECT_EQ(DatumGetFloat8(elems[1]), (double)0.1f);
    EXPECT_NE(DatumGetFloat8(elems[1]), 0.1);
}

TEST(FloatAccum, InPlaceOnlyUnderAnAggregate)
{
    Datum st = state("{0,0,0}");
    Datum direct = accum(st, 5.0);
    // Both Datums are pointers, so this compares addresses: the direct call returned a new array.
    EXPECT_NE(direct, st);
    EXPECT_EQ(array_text(st), "{0,0,0}") << "a direct call leaves its argument alone";

    Node *agg = (Node *)makeNode(AggState);
    Datum updated = accum(st, 5.0, agg);
    // The same pointer comes back, and st now holds N = 1, sum 5 and sum of squares 25.
    EXPECT_EQ(updated, st);
    EXPECT_EQ(array_text(st), "{1,5,25}");
}

TEST(FloatAccum, RefusesOtherStates)
{
    const char *msg = "float8_accum: expected 3-element float8 array";
    // The three states break one demand each: two elements, two dimensions, then an element type
    // other than FLOAT8.
    EXPECT_ZQ_ERROR(accum(state("{0,0}"), 1.0), ERRCODE_INTERNAL_ERROR, msg);
    EXPECT_ZQ_ERROR(accum(state("{{0,0,0}}"), 1.0), ERRCODE_INTERNAL_ERROR, msg);
    EXPECT_ZQ_ERROR(accum(PointerGetDatum(array_of("{0,0,0}", 23)), 1.0), ERRCODE_INTERNAL_ERROR,
                    msg);
    EXPECT_ZQ_ERROR(call_oid(F_FLOAT8_STDDEV, {state("{1}")}), ERRCODE_INTERNAL_ERROR,
                    "float8_stddev: expected 3-element float8 array");
}

} // namespace
