// generate_series over int4 and int8, driven as the executor drives a
// set-returning function: one call per value until the done flag says end.
#include <climits>
#include <vector>

#include "server/catalog/catalog_oids.h"
#include "server/executor/funcapi.h"
#include "server/nodes/nodes.h"
#include "tests/unit/types/types_test.h"

namespace
{

// Runs the series function with the given arguments (int8 when wide) and
// collects its values; stops after limit values so a runaway series fails.
std::vector<int64> run_series(Oid fn, std::vector<int64> args, bool wide, size_t limit = 100)
{
    // Lives outside the loop because the series keeps its position in fn_extra between calls; a
    // fresh FmgrInfo on each pass would start again at the first value.
    FmgrInfo flinfo;
    fmgr_info(fn, &flinfo);
    SetResultInfo *rsi = makeNode(SetResultInfo);
    std::vector<int64> out;
    // Gives up once limit + 1 values are held, 101 by default, and the caller's comparison with
    // its short list then fails.
    while (out.size() <= limit) {
        FunctionCallInfoData fcinfo;
        InitFunctionCallInfoData(fcinfo, &flinfo, (int16)args.size(), nullptr, (Node *)rsi);
        for (size_t i = 0; i < args.size(); i++) {
            fcinfo.arg[i] = wide ? Int64GetDatum(args[i]) : Int32GetDatum((int32)args[i]);
            fcinfo.argnull[i] = false;
        }
        // Reset before each call so that the function has to report its own status; a flag left
        // from the previous call could hide a missing update.
        rsi->isDone = ExprSingleResult;
        Datum d = FunctionCallInvoke(&fcinfo);
        // Tested before d is used, because the closing call returns null and carries no value.
        if (rsi->isDone == ExprEndResult) {
            EXPECT_TRUE(fcinfo.isnull);
            EXPECT_EQ(flinfo.fn_extra, nullptr); // state released at the end
            break;
        }
        EXPECT_EQ(rsi->isDone, ExprMultipleResult);
        out.push_back(wide ? DatumGetInt64(d) : DatumGetInt32(d));
    }
    return out;
}

using V = std::vector<int64>;

// The finish value is included only when a step lands on it: 10 by -3 reaches 1, but 1 by 4 stops
// at 9, since 13 is past 10. A start already beyond the finish gives an empty series. The extra
// parentheses around V{1, 2, 3} keep the macro from splitting it at the commas.
TEST(IntSeries, Int4BoundsAreInclusiveInTheStepsDirection)
{
    EXPECT_EQ(run_series(F_GENERATE_SERIES_INT4, {1, 3}, false), (V{1, 2, 3}));
    EXPECT_EQ(run_series(F_GENERATE_SERIES_INT4, {3, 1}, false), V{});
    EXPECT_EQ(run_series(F_GENERATE_SERIES_INT4, {5, 5}, false), V{5});
    EXPECT_EQ(run_series(F_GENERATE_SERIES_STEP_INT4, {10, 1, -3}, false), (V{10, 7, 4, 1}));
    EXPECT_EQ(run_series(F_GENERATE_SERIES_STEP_INT4, {1, 10, 4}, false), (V{1, 5, 9}));
    EXPECT_EQ(run_series(F_GENERATE_SERIES_STEP_INT4, {1, 10, -1}, false), V{});
}

// The bounds lie above 2^32, so a counter of 32 bits would lose them. In the descending row -12
// would pass -9, so -8 is last.
TEST(IntSeries, Int8Values)
{
    EXPECT_EQ(run_series(F_GENERATE_SERIES_INT8, {4294967296LL, 4294967298LL}, true),
              (V{4294967296LL, 4294967297LL, 4294967298LL}));
    EXPECT_EQ(run_series(F_GENERATE_SERIES_STEP_INT8, {0, -9, -4}, true), (V{0, -4, -8}));
}

TEST(IntSeries, EndsAtTheEdgeOfTheRangeInsteadOfWrapping)
{
    EXPECT_EQ(run_series(F_GENERATE_SERIES_INT4, {INT_MAX - 1, INT_MAX}, false),
              (V{INT_MAX - 1, INT_MAX}));
    EXPECT_EQ(run_series(F_GENERATE_SERIES_STEP_INT4, {INT_MIN + 1, INT_MIN, -1}, false),
              (V{INT_MIN + 1, INT_MIN}));
    // The next value would be 3000000000. Wrapped to 32 bits it is -1294967296, still below the
    // finish, and the series would run on.
    EXPECT_EQ(run_series(F_GENERATE_SERIES_STEP_INT4, {0, INT_MAX, 1500000000}, false),
              (V{0, 1500000000}));
    EXPECT_EQ(run_series(F_GENERATE_SERIES_INT8, {INT64_MAX - 1, INT64_MAX}, true),
              (V{INT64_MAX - 1, INT64_MAX}));
    // Adding the step to the start gives -2^64, which wraps to 0. That is above the finish of a
    // descending series, so only an overflow check ends it after one value.
    EXPECT_EQ(run_series(F_GENERATE_SERIES_STEP_INT8, {INT64_MIN, INT64_MIN, INT64_MIN}, true),
              V{INT64_MIN});
}

TEST(IntSeries, ZeroStepAndNoSetContextAreErrors)
{
    EXPECT_ZQ_ERROR(run_series(F_GENERATE_SERIES_STEP_INT4, {1, 10, 0}, false),
                    ERRCODE_INVALID_PARAMETER_VALUE, "step size may not equal zero");
    EXPECT_ZQ_ERROR(run_series(F_GENERATE_SERIES_STEP_INT8, {1, 10, 0}, true),
                    ERRCODE_INVALID_PARAMETER_VALUE, "step size may not equal zero");

    // Built by hand because run_series always supplies a SetResultInfo. Here the last argument is
    // null, so the function has nowhere to report that more values follow and must refuse.
    FmgrInfo flinfo;
    fmgr_info(F_GENERATE_SERIES_INT4, &flinfo);
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, &flinfo, 2, nullptr, nullptr);
    fcinfo.arg[0] = Int32GetDatum(1);
    fcinfo.arg[1] = Int32GetDatum(2);
    fcinfo.argnull[0] = fcinfo.argnull[1] = false;
    EXPECT_ZQ_ERROR(FunctionCallInvoke(&fcinfo), ERRCODE_FEATURE_NOT_SUPPORTED,
                    "set-valued function called in context that cannot accept a set");
}

} // namespace
