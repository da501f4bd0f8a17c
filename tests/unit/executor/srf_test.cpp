/*
 * Set-returning functions: several sets in one target list, strict calls
 * on null, the shut-down callback of a set stopped early, and table
 * functions in value-per-call and materialize mode.
 */
#include "server/catalog/catalog_oids.h"
#include "server/executor/nodeResult.h"
#include "server/executor/sort/tuplestore.h"
#include "server/executor/funcapi.h"
#include "server/nodes/list.h"
#include "tests/support/zq_test.h"
#include "tests/unit/executor/exec_test_util.h"

using namespace exec_test;

namespace
{

Expr *Series(Expr *from, Expr *to)
{
    return Call("generate_series_int4", {from, to});
}

/* Runs a Result node over the target list; its rows. */
std::vector<std::string> ResultRows(List *tlist)
{
    ExecutorState *estate = CreateExecutorState();
    MemoryContext old = MemoryContextSwitchTo(estate->es_query_cxt);
    Plan *plan = MakeResult(tlist, nullptr, nullptr);
    estate->es_tupleTable = ExecCreateTupleTable(ExecCountSlotsNode(plan));
    PlanState *ps = ExecInitNode(plan, estate);
    std::vector<std::string> rows;
    for (TupleTableSlot *slot; !TupIsNull(slot = ExecProcNode(ps));)
        rows.push_back(SlotText(slot));
    ExecEndNode(ps);
    ExecDropTupleTable(estate->es_tupleTable, true);
    MemoryContextSwitchTo(old);
    FreeExecutorState(estate);
    return rows;
}

int calls_of_switching_function = 0;

/* A set-returning function that returns one value per call first and
 * switches to materialize mode on its second call. */
Datum switching_function(ZQ_FUNCTION_ARGS)
{
    SetResultInfo *rsi = (SetResultInfo *)fcinfo->resultinfo;
    if (++calls_of_switching_function == 1) {
        rsi->isDone = ExprMultipleResult;
        ZQ_RETURN_INT32(1);
    }
    rsi->returnMode = 2;
    ZQ_RETURN_NULL();
}

} // namespace

TEST_F(ExecutorTest, SetsInOneTargetListRunToTheirCommonMultiple)
{
    InBackend([] {
        std::vector<std::string> expected = {"1|1", "2|2", "1|3", "2|1", "1|2", "2|3"};
        EXPECT_EQ(ResultRows(TargetList({Series(Int4(1), Int4(2)), Series(Int4(1), Int4(3))})),
                  expected);
        /* f(g()): a plain function over a set argument. */
        expected = {"11", "12", "13"};
        EXPECT_EQ(ResultRows(TargetList({Op("int4pl", Series(Int4(1), Int4(3)), Int4(10))})),
                  expected);
        /* A strict set function on null and an empty set give no rows. */
        EXPECT_TRUE(ResultRows(TargetList({Series(Null(INT4OID), Int4(3))})).empty());
        EXPECT_TRUE(ResultRows(TargetList({Series(Int4(1), Int4(0)), Int4(5)})).empty());
        /* The same from SQL text through analysis. */
        expected = {"1|1", "2|2", "1|3", "2|1", "1|2", "2|3"};
        EXPECT_EQ(ResultRows(SqlTargetList("generate_series(1, 2), generate_series(1, 3)")),
                  expected);
        EXPECT_TRUE(ResultRows(SqlTargetList("generate_series(NULL::int4, 3)")).empty());
    });
}

TEST_F(ExecutorTest, ASetStoppedEarlyRunsItsShutdownCallback)
{
    InBackend([] {
        ExecutorState *estate = CreateExecutorState();
        MemoryContext old = MemoryContextSwitchTo(estate->es_query_cxt);
        Plan *plan = MakeResult(TargetList({Series(Int4(1), Int4(10))}), nullptr, nullptr);
        estate->es_tupleTable = ExecCreateTupleTable(ExecCountSlotsNode(plan));
        PlanState *ps = ExecInitNode(plan, estate);
        EXPECT_EQ(SlotText(ExecProcNode(ps)), "1");
        EXPECT_EQ(SlotText(ExecProcNode(ps)), "2");
        GenericExprState *tle = (GenericExprState *)linitial(ps->targetlist);
        FuncExprState *fstate = (FuncExprState *)tle->arg;
        EXPECT_NE(fstate->func->fn_extra, nullptr); /* the multi-call state */
        EXPECT_TRUE(fstate->setArgsValid);
        ExecReScan(ps, nullptr);
        EXPECT_EQ(fstate->func->fn_extra, nullptr);
        EXPECT_FALSE(fstate->setArgsValid);
        EXPECT_EQ(SlotText(ExecProcNode(ps)), "1");
        /* Ended in the middle again: the node's expression context stays
         * with the executor state, and freeing it runs the callback. */
        EXPECT_EQ(SlotText(ExecProcNode(ps)), "2");
        EXPECT_NE(fstate->func->fn_extra, nullptr);
        ExprContext *econtext = ps->exprContext;
        ExecEndNode(ps);
        FreeExprContext(econtext);
        EXPECT_EQ(fstate->func->fn_extra, nullptr);
        ExecDropTupleTable(estate->es_tupleTable, true);
        MemoryContextSwitchTo(old);
        FreeExecutorState(estate);
    });
}

TEST_F(ExecutorTest, TableFunctions)
{
    InBackend([] {
        ExecutorState *estate = CreateExecutorState();
        ExprContext *econtext = CreateExprContext(estate);
        TupleDesc expected = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(expected, 1, "n", INT4OID, -1, 0);
        auto rowsOf = [&](Expr *call, TupleDesc *returned) {
            ExprState *state = ExecPrepareExpr(call, estate);
            TuplestoreState *store = ExecMakeTableFunctionResult(state, econtext, expected, returned);
            std::vector<std::string> rows;
            bool should_free;
            for (HeapTuple t; (t = tuplestore_gettuple(store, true, &should_free)) != nullptr;) {
                bool isnull;
                Datum d = heap_getattr(t, 1, expected, &isnull);
                rows.push_back(ValueText(d, isnull, INT4OID));
            }
            tuplestore_end(store);
            return rows;
        };
        TupleDesc returned;
        std::vector<std::string> want = {"1", "2", "3"};
        EXPECT_EQ(rowsOf(Series(Int4(1), Int4(3)), &returned), want);
        ASSERT_NE(returned, nullptr);
        EXPECT_STREQ(NameStr(returned->attrs[0]->attname), "column");
        /* A strict set function on null: no rows; a strict plain function
         * on null: one all-null row. */
        EXPECT_TRUE(rowsOf(Series(Null(INT4OID), Int4(3)), &returned).empty());
        want = {"NULL"};
        EXPECT_EQ(rowsOf(Call("int4abs", {Null(INT4OID)}), &returned), want);

        /* Materialize mode taken on the second call breaks the protocol. */
        Expr *call = Series(Int4(1), Int4(3));
        FuncExprState *fstate = (FuncExprState *)ExecPrepareExpr(call, estate);
        fmgr_info(((FuncExpr *)call)->funcid, fstate->func);
        fstate->func->fn_addr = switching_function;
        calls_of_switching_function = 0;
        EXPECT_ZQ_ERROR(ExecMakeTableFunctionResult((ExprState *)fstate, econtext, expected, &returned),
                        ERRCODE_E_R_I_E_SRF_PROTOCOL_VIOLATED,
                        "table-function protocol for materialize mode was not followed");
        EXPECT_EQ(calls_of_switching_function, 2);
        FreeExecutorState(estate);
    });
}
