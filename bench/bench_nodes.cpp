/*
 * Node trees: copyObject, equal, nodeToString and stringToNode of a Query
 * the size of a join of ten tables with fifty output columns and twenty
 * conditions.  The counter "nodes_text_bytes" is the length of its text form.
 *
 * References, measured in the same run: building the same tree with the
 * constructors (for copyObject), comparing the two trees' text forms with
 * strcmp (for equal), appending the text form to a string buffer token by
 * token (for nodeToString) and cutting it into tokens (for stringToNode).
 */
#include <benchmark/benchmark.h>
#include <cstring>
#include <string>

#include "bench/bench_util.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodes.h"
#include "server/nodes/parsenodes.h"
#include "server/nodes/readfuncs.h"
#include "server/nodes/value.h"

namespace
{

// Table, column and condition counts only set the size of the tree, but kColumns must stay at 3 or
// more, because build_query gives its three sort clauses to the first three output columns.
constexpr int kTables = 10;
constexpr int kColumns = 50;
constexpr int kQuals = 20;

/* a.x <op> constant, as an analysed operator call on int4. */
Expr *make_op(int varno, int attno, int value)
{
    OpExpr *op = makeNode(OpExpr);
    op->opno = 96;
    op->opfuncid = 65;
    op->opresulttype = 16;
    op->args = list_make2(makeVar((Index)varno, (AttrNumber)attno, 23, -1, 0),
                          makeConst(23, 4, Int32GetDatum(value), false, true));
    return (Expr *)op;
}

// Allocates the whole tree in the current memory context, so the caller decides how long it lives:
// fixture() keeps one for the program, BM_CopyObjectRef drops one per round. The result is the
// same on each call.
Query *build_query()
{
    Query *q = makeNode(Query);
    q->commandType = CMD_SELECT;
    q->canSetTag = true;
    FromExpr *from = makeNode(FromExpr);
    for (int t = 1; t <= kTables; t++) {
        RangeTblEntry *rte = makeNode(RangeTblEntry);
        rte->rtekind = RTE_RELATION;
        rte->relid = (Oid)(16384 + t);
        std::string name = "table_" + std::to_string(t);
        List *cols = NIL;
        // Five names per table, matching the attribute numbers 1 to 5 that i % 5 + 1 yields below.
        for (int c = 1; c <= 5; c++)
            cols = lappend(cols, makeString(pstrdup(("col_" + std::to_string(c)).c_str())));
        rte->eref = makeAlias(name.c_str(), cols);
        rte->inh = true;
        rte->inFromCl = true;
        rte->requiredPerms = 2;
        q->rtable = lappend(q->rtable, rte);
        RangeTblRef *ref = makeNode(RangeTblRef);
        // Range table indexes count from 1; the entry appended in this same pass sits at position
        // t.
        ref->rtindex = t;
        from->fromlist = lappend(from->fromlist, ref);
    }
    List *quals = NIL;
    // Conditions cycle over tables and columns: i = 13 compares column 4 of table 4 with 91.
    for (int i = 0; i < kQuals; i++)
        quals = lappend(quals, make_op(i % kTables + 1, i % 5 + 1, i * 7));
    from->quals = (Node *)makeBoolExpr(AND_EXPR, quals);
    q->jointree = from;
    for (int i = 1; i <= kColumns; i++) {
        std::string name = "out_" + std::to_string(i);
        // The name is copied into the memory context because the std::string dies at the end of
        // this pass while the tree lives on.
        TargetEntry *te = makeTargetEntry(make_op(i % kTables + 1, i % 5 + 1, i), (AttrNumber)i,
                                          pstrdup(name.c_str()), false);
        q->targetList = lappend(q->targetList, te);
    }
    // A sort clause finds its output column through an equal nonzero number on both sides.
    // list_nth counts from 0, so clause 1 marks entry 0.
    for (int i = 1; i <= 3; i++) {
        SortClause *sc = makeNode(SortClause);
        sc->tleSortGroupRef = (Index)i;
        sc->sortop = 97;
        ((TargetEntry *)list_nth(q->targetList, i - 1))->ressortgroupref = (Index)i;
        q->sortClause = lappend(q->sortClause, sc);
    }
    return q;
}

/* Runs op once per iteration in a context reset after each round. */
template <typename Op> void run_in_context(benchmark::State &state, Op &&op)
{
    // Whatever op allocates is gone after the reset, so op must not keep pointers to it. The reset
    // is inside the timed loop and counts towards each figure, references included.
    BenchContext cxt("bench nodes");
    for (auto _ : state) {
        op();
        cxt.reset();
    }
}

struct Fixture {
    Query *query;
    Query *copy;
    char *text;
    char *copy_text;
    Fixture()
    {
        query = build_query();
        copy = copyObject(query);
        text = nodeToString(query);
        // A second buffer with the same contents, so BM_EqualRef compares two distinct strings to
        // their end.
        copy_text = nodeToString(copy);
    }
};

Fixture &fixture()
{
    static Fixture *f = [] {
        // The trees and texts are shared by all benchmarks, so they go into TopMemoryContext, out
        // of reach of the resets in run_in_context.
        MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
        Fixture *made = new Fixture;
        MemoryContextSwitchTo(old);
        return made;
    }();
    return *f;
}

void BM_CopyObject(benchmark::State &state)
{
    // Fetched before the timed loop, so that a first call building the fixture is not measured.
    Query *q = fixture().query;
    run_in_context(state, [&] { benchmark::DoNotOptimize(copyObject(q)); });
}

void BM_Equal(benchmark::State &state)
{
    Query *a = fixture().query, *b = fixture().copy;
    bool same = true;
    for (auto _ : state) {
        // The trees match, so equal cannot stop early at a difference and has to visit the whole
        // tree.
        same = equal(a, b);
        benchmark::DoNotOptimize(same);
    }
    if (!same)
        state.SkipWithError("copy differs from its source");
}

void BM_NodeToString(benchmark::State &state)
{
    Query *q = fixture().query;
    run_in_context(state, [&] { benchmark::DoNotOptimize(nodeToString(q)); });
    size_t len = strlen(fixture().text);
    state.SetBytesProcessed(state.iterations() * (int64_t)len);
    state.counters["nodes_text_bytes"] = (double)len;
}

void BM_StringToNode(benchmark::State &state)
{
    const char *text = fixture().text;
    run_in_context(state, [&] { benchmark::DoNotOptimize(stringToNode(text)); });
    state.SetBytesProcessed(state.iterations() * (int64_t)strlen(text));
    // Parses once more outside the timing, since the trees from the measured rounds went with the
    // context resets.
    if (!equal(stringToNode(text), fixture().query))
        state.SkipWithError("text does not read back to the same tree");
}

void BM_CopyObjectRef(benchmark::State &state)
{
    run_in_context(state, [&] { benchmark::DoNotOptimize(build_query()); });
}

void BM_EqualRef(benchmark::State &state)
{
    const char *a = fixture().text, *b = fixture().copy_text;
    for (auto _ : state)
        benchmark::DoNotOptimize(strcmp(a, b));
}

/* Visits every token of text, with the tokenizer's cursor restored after. */
template <typename Visit> void for_each_token(const char *text, Visit &&visit)
{
    // The tokenizer keeps its position in this global, so visit must not move it while the loop
    // runs.
    const char *save = zq_strtok_ptr;
    zq_strtok_ptr = text;
    int len;
    for (const char *tok = zq_strtok(&len); tok != nullptr; tok = zq_strtok(&len))
        visit(tok, len);
    zq_strtok_ptr = save;
}

void BM_NodeToStringRef(benchmark::State &state)
{
    const char *text = fixture().text;
    run_in_context(state, [&] {
        StringInfoData buf;
        initStringInfo(&buf);
        for_each_token(text, [&](const char *tok, int len) {
            // The end of the text is a null token, not a zero length; a token reported with length
            // 0 is written as the two bytes at its position.
            appendBinaryStringInfo(&buf, tok, len > 0 ? len : 2);
            appendStringInfoChar(&buf, ' ');
        });
        benchmark::DoNotOptimize(buf.data);
    });
    state.SetBytesProcessed(state.iterations() * (int64_t)strlen(text));
}

void BM_StringToNodeRef(benchmark::State &state)
{
    const char *text = fixture().text;
    // Counting tokens builds nothing, so this loop needs no context to reset.
    for (auto _ : state) {
        int ntokens = 0;
        for_each_token(text, [&](const char *, int) { ntokens++; });
        benchmark::DoNotOptimize(ntokens);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)strlen(text));
}

BENCHMARK(BM_CopyObject);
BENCHMARK(BM_CopyObjectRef);
BENCHMARK(BM_Equal);
BENCHMARK(BM_EqualRef);
BENCHMARK(BM_NodeToString);
BENCHMARK(BM_NodeToStringRef);
BENCHMARK(BM_StringToNode);
BENCHMARK(BM_StringToNodeRef);

} // namespace
