/*
 * Expression evaluation over rows in slots: the condition
 * (a + b) * 2 > c AND d <> 0 through ExecQual against a hand-written loop
 * that extracts the same columns and calls the same functions through the
 * function manager.  The counter per_tuple_bytes is what the per-tuple
 * context holds after all rows were evaluated without a reset: 0 means no
 * allocation per row for these by-value types.
 *
 * BM_ExecQualText evaluates int4_text(a) <> int4_text(b), whose text
 * results are by reference, resetting the per-tuple context per row as the
 * scan loop does; its reference makes the same calls by hand with the same
 * reset.  The counter query_bytes_growth is what the per-query context
 * gained from the end of the first row to the last: 0 means every
 * by-reference result lived in the per-tuple context.
 */
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"
#include "server/catalog/catalog_oids.h"
#include "server/executor/executor.h"
#include "server/foundation/miscadmin.h"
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

Expr *ToText(Expr *arg)
{
    FuncExpr *f = makeNode(FuncExpr);
    f->funcid = fmgr_internal_function("int4_text");
    f->funcresulttype = TEXTOID;
    f->args = list_make1(arg);
    return (Expr *)f;
}

Expr *Col(int attno)
{
    return (Expr *)makeVar(1, (AttrNumber)attno, INT4OID, -1, 0);
}

Expr *Int(int v)
{
    return (Expr *)makeConst(INT4OID, 4, Int32GetDatum(v), false, true);
}

/* Evaluates cond as a qualification over state.range(0) rows per
 * iteration; resetPerRow resets the per-tuple context before each row as
 * the scan loop does.  Counters: per_tuple_bytes, what the per-tuple
 * context holds at the end; query_bytes_growth, what the per-query context
 * gained after the first row. */
void RunQual(benchmark::State &state, Expr *cond, bool resetPerRow)
{
    BenchContext cxt("bench");
    /* Function calls check EXECUTE on their function; as the bootstrap
     * superuser the check answers without the catalogs this program lacks. */
    SetUserId(BOOTSTRAP_SUPERUSERID);
    Rows rows;
    ExecutorState *estate = CreateExecutorState();
    ExprContext *econtext = CreateExprContext(estate);
    List *qual = (List *)ExecPrepareExpr((Expr *)list_make1(cond), estate);
    TupleTableSlot *slot = MakeSingleTupleTableSlot(rows.desc);
    econtext->ecxt_scantuple = slot;
    int64_t n = state.range(0), passed = 0;
    Size query_bytes_after_first = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < n; i++) {
            if (resetPerRow)
                ResetExprContext(econtext);
            ExecStoreTuple(rows.tuples[i % kDistinctRows], slot, InvalidBuffer, false);
            passed += ExecQual(qual, econtext, false);
            if (query_bytes_after_first == 0)
                query_bytes_after_first = MemoryContextSpaceUsed(estate->es_query_cxt, false);
        }
    }
    benchmark::DoNotOptimize(passed);
    state.counters["per_tuple_bytes"] =
        (double)MemoryContextSpaceUsed(econtext->ecxt_per_tuple_memory, false);
    state.counters["query_bytes_growth"] =
        (double)(MemoryContextSpaceUsed(estate->es_query_cxt, false) - query_bytes_after_first);
    state.SetItemsProcessed(state.iterations() * n);
    ExecDropSingleTupleTableSlot(slot);
    FreeExecutorState(estate);
}

/* The reference: the row's columns taken apart at once and perRow(values)
 * run on them in a per-tuple context reset before each row. */
template <typename PerRow> void RunByHand(benchmark::State &state, PerRow perRow)
{
    BenchContext cxt("bench");
    Rows rows;
    MemoryContext per_tuple = AllocSetContextCreate(cxt.get(), "per tuple", 0,
                                                    ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    TupleTableSlot *slot = MakeSingleTupleTableSlot(rows.desc);
    int64_t n = state.range(0), passed = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < n; i++) {
            MemoryContextReset(per_tuple);
            ExecStoreTuple(rows.tuples[i % kDistinctRows], slot, InvalidBuffer, false);
            slot_getallattrs(slot);
            MemoryContext old = MemoryContextSwitchTo(per_tuple);
            passed += perRow(slot->values);
            MemoryContextSwitchTo(old);
        }
    }
    benchmark::DoNotOptimize(passed);
    state.SetItemsProcessed(state.iterations() * n);
    ExecDropSingleTupleTableSlot(slot);
}

FmgrInfo Function(const char *cname)
{
    FmgrInfo flinfo;
    fmgr_info(fmgr_internal_function(cname), &flinfo);
    return flinfo;
}

void BM_ExecQual(benchmark::State &state)
{
    Expr *cond = makeBoolExpr(
        AND_EXPR, list_make2(Call("int4gt", Call("int4mul", Call("int4pl", Col(1), Col(2)), Int(2)), Col(3)),
                             Call("int4ne", Col(4), Int(0))));
    RunQual(state, cond, false);
}

void BM_ExecQualRef(benchmark::State &state)
{
    FmgrInfo pl = Function("int4pl"), mul = Function("int4mul"), gt = Function("int4gt"),
             ne = Function("int4ne");
    RunByHand(state, [&](const Datum *v) {
        Datum sum = FunctionCall2(&pl, v[0], v[1]);
        Datum prod = FunctionCall2(&mul, sum, Int32GetDatum(2));
        return DatumGetBool(FunctionCall2(&gt, prod, v[2])) &&
               DatumGetBool(FunctionCall2(&ne, v[3], Int32GetDatum(0)));
    });
}

void BM_ExecQualText(benchmark::State &state)
{
    RunQual(state, Call("textne", ToText(Col(1)), ToText(Col(2))), true);
}

void BM_ExecQualTextRef(benchmark::State &state)
{
    FmgrInfo totext = Function("int4_text"), ne = Function("textne");
    RunByHand(state, [&](const Datum *v) {
        return DatumGetBool(FunctionCall2(&ne, FunctionCall1(&totext, v[0]),
                                          FunctionCall1(&totext, v[1])));
    });
}

} // namespace

BENCHMARK(BM_ExecQual)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecQualRef)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecQualText)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecQualTextRef)->Arg(1000000)->Unit(benchmark::kMillisecond);
