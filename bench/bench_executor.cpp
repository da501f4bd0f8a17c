/*
 * Expression evaluation over rows in slots: the condition
 * (a + b) * 2 > c AND d <> 0 through ExecQual against a hand-written loop
 * that extracts the same columns and calls the same functions through the
 * function manager.  The counter per_tuple_bytes is what the per-tuple
 * context holds after all rows were evaluated without a reset: 0 means no
 * allocation per row for these by-value types.
 */
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"
#include "server/catalog/catalog_oids.h"
#include "server/executor/executor.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"

namespace
{

constexpr int kDistinctRows = 4096;

/* Rows (a, b, c, d) with varying values, as physical tuples. */
struct Rows {
    TupleDesc desc;
    HeapTuple tuples[kDistinctRows];
    Rows()
    {
        desc = CreateTemplateTupleDesc(4, false);
        const char *names[4] = {"a", "b", "c", "d"};
        for (int i = 0; i < 4; i++)
            TupleDescInitEntry(desc, (AttrNumber)(i + 1), names[i], INT4OID, -1, 0);
        for (int r = 0; r < kDistinctRows; r++) {
            Datum values[4] = {Int32GetDatum(r % 97), Int32GetDatum(r % 13), Int32GetDatum(r % 251),
                               Int32GetDatum(r % 5)};
            bool isnull[4] = {false, false, false, false};
            tuples[r] = heap_form_tuple(desc, values, isnull);
        }
    }
};

Expr *Call(const char *cname, Expr *l, Expr *r)
{
    OpExpr *op = makeNode(OpExpr);
    op->opfuncid = fmgr_internal_function(cname);
    op->opresulttype = cname[4] == 'p' || cname[4] == 'm' ? INT4OID : BOOLOID;
    op->args = list_make2(l, r);
    return (Expr *)op;
}

Expr *Col(int attno)
{
    return (Expr *)makeVar(1, (AttrNumber)attno, INT4OID, -1, 0);
}

Expr *Int(int v)
{
    return (Expr *)makeConst(INT4OID, 4, Int32GetDatum(v), false, true);
}

void BM_ExecQual(benchmark::State &state)
{
    BenchContext cxt("bench");
    Rows rows;
    ExecutorState *estate = CreateExecutorState();
    ExprContext *econtext = CreateExprContext(estate);
    Expr *cond = makeBoolExpr(
        AND_EXPR, list_make2(Call("int4gt", Call("int4mul", Call("int4pl", Col(1), Col(2)), Int(2)), Col(3)),
                             Call("int4ne", Col(4), Int(0))));
    List *qual = (List *)ExecPrepareExpr((Expr *)list_make1(cond), estate);
    TupleTableSlot *slot = MakeSingleTupleTableSlot(rows.desc);
    econtext->ecxt_scantuple = slot;
    int64_t n = state.range(0), passed = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < n; i++) {
            ExecStoreTuple(rows.tuples[i % kDistinctRows], slot, InvalidBuffer, false);
            passed += ExecQual(qual, econtext, false);
        }
    }
    benchmark::DoNotOptimize(passed);
    state.counters["per_tuple_bytes"] =
        (double)MemoryContextSpaceUsed(econtext->ecxt_per_tuple_memory, false);
    state.SetItemsProcessed(state.iterations() * n);
    ExecDropSingleTupleTableSlot(slot);
    FreeExecutorState(estate);
}

void BM_ExecQualRef(benchmark::State &state)
{
    BenchContext cxt("bench");
    Rows rows;
    FmgrInfo pl, mul, gt, ne;
    fmgr_info(fmgr_internal_function("int4pl"), &pl);
    fmgr_info(fmgr_internal_function("int4mul"), &mul);
    fmgr_info(fmgr_internal_function("int4gt"), &gt);
    fmgr_info(fmgr_internal_function("int4ne"), &ne);
    TupleTableSlot *slot = MakeSingleTupleTableSlot(rows.desc);
    int64_t n = state.range(0), passed = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < n; i++) {
            ExecStoreTuple(rows.tuples[i % kDistinctRows], slot, InvalidBuffer, false);
            slot_getallattrs(slot);
            Datum *v = slot->values;
            Datum sum = FunctionCall2(&pl, v[0], v[1]);
            Datum prod = FunctionCall2(&mul, sum, Int32GetDatum(2));
            passed += DatumGetBool(FunctionCall2(&gt, prod, v[2])) &&
                      DatumGetBool(FunctionCall2(&ne, v[3], Int32GetDatum(0)));
        }
    }
    benchmark::DoNotOptimize(passed);
    state.SetItemsProcessed(state.iterations() * n);
    ExecDropSingleTupleTableSlot(slot);
}

} // namespace

BENCHMARK(BM_ExecQual)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecQualRef)->Arg(10000000)->Unit(benchmark::kMillisecond);
