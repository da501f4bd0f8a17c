/*
 * EXPLAIN: the plan tree printed as indented text, one row per line.
 *
 * The statement is copied (planning may modify its input), rewritten and
 * planned like a query that runs; the executor is then started in
 * explain-only mode so that the printer can walk the plan-state tree for
 * init plans, sub-plans and member plans.  Under ANALYZE the query really
 * runs to completion with its rows discarded, so data-changing statements
 * change data; each node's instrumentation gives its times and rows.
 *
 * Invariant: while a sub-query's or sub-plan's nodes are printed,
 * ExplainState::rtable is that sub-query's range table; it is restored
 * when the printer comes back up.
 */
#include "server/commands/explain.h"

#include <sys/time.h>

#include "server/commands/prepare.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/rel.h"
#include "server/catalog/zq_constraint.h"
#include "server/commands/trigger.h"
#include "server/executor/executor.h"
#include "server/executor/instrument.h"
#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/nodeFuncs.h"
#include "server/nodes/print.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/planner.h"
#include "server/optimizer/var.h"
#include "server/parser/parsetree.h"
#include "server/process/pquery.h"
#include "server/rewrite/rewriteHandler.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/types/ruleutils.h"

namespace
{
// Declared ahead because ExplainQuery calls it before its definition. The unnamed namespace blocks
// of one source file are the same scope, so this is the function defined further down.
void ExplainOneQuery(Query *query, ExplainStmt *stmt, TupOutputState *tstate);
} // namespace

// Matters only under VERBOSE, where ExplainOnePlan uses it to choose between the two layouts of
// the node dump.
bool Explain_pretty_print = true;

namespace
{

constexpr Oid kTextTypeOid = 25;

// ExplainOnePlan sets one up per plan and hands it down the whole recursion. The flags stay as set
// there; rtable is swapped on the way down and back.
struct ExplainState {
    bool printNodes;   /* VERBOSE: the node dump first */
    bool printAnalyze; /* ANALYZE: measured times */
    List *rtable;      /* range table of the nodes being printed */
};

// Seconds from starttime until now, borrowing a second when the microseconds go negative: from
// 10.900000 to 12.100000 the differences are 2 and -800000, which become 1 and 200000, so the
// result is 1.2.
double elapsed_time(const struct timeval *starttime)
{
    struct timeval endtime;
    gettimeofday(&endtime, nullptr);
    endtime.tv_sec -= starttime->tv_sec;
    endtime.tv_usec -= starttime->tv_usec;
    while (endtime.tv_usec < 0) {
        endtime.tv_usec += 1000000;
        endtime.tv_sec--;
    }
    return (double)endtime.tv_sec + (double)endtime.tv_usec / 1000000.0;
}

// One unit of indent is two blanks. The arrows printed by explain_child and explain_subplans are
// six and eight characters wide, which is why they pass indent + 3 and indent + 4; a change to an
// arrow has to change its number too.
void indent_to(StringInfo str, int indent)
{
    for (int i = 0; i < indent; i++)
        appendStringInfoString(str, "  ");
}

/* "Nested Loop", "Merge" or "Hash" with the join type's words. */
const char *join_name(const char *base, const char *inner, JoinType jointype)
{
    // Only an inner join uses the caller's words: a nested loop passes an empty text and shows as
    // "Nested Loop", a hash join passes " Join" and shows as "Hash Join". The other types bring
    // their own, as in "Nested Loop Left Join".
    const char *kind;
    switch (jointype) {
    case JOIN_INNER:
        kind = inner;
        break;
    case JOIN_LEFT:
        kind = " Left Join";
        break;
    case JOIN_FULL:
        kind = " Full Join";
        break;
    case JOIN_RIGHT:
        kind = " Right Join";
        break;
    case JOIN_IN:
        kind = " IN Join";
        break;
    default:
        kind = " ??? Join";
        break;
    }
    // The text is built in the current memory context and not freed here, while plan_node_name
    // returns constants for the other nodes. Callers must therefore not pfree the name.
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "%s%s", base, kind);
    return buf.data;
}

/* The first words of a node's line. */
const char *plan_node_name(Plan *plan)
{
    switch (nodeTag(plan)) {
    case T_Result:
        return "Result";
    case T_Append:
        return "Append";
    case T_BitmapAnd:
        return "BitmapAnd";
    case T_BitmapOr:
        return "BitmapOr";
    case T_SeqScan:
        return "Seq Scan";
    case T_IndexScan:
        return "Index Scan";
    case T_BitmapIndexScan:
        return "Bitmap Index Scan";
    case T_BitmapHeapScan:
        return "Bitmap Heap Scan";
    case T_TidScan:
        return "Tid Scan";
    case T_SubqueryScan:
        return "Subquery Scan";
    case T_FunctionScan:
        return "Function Scan";
    case T_NestLoop:
        return join_name("Nested Loop", "", ((Join *)plan)->jointype);
    case T_MergeJoin:
        return join_name("Merge", " Join", ((Join *)plan)->jointype);
    case T_HashJoin:
        return join_name("Hash", " Join", ((Join *)plan)->jointype);
    case T_Material:
        return "Materialize";
    case T_Sort:
        return "Sort";
    case T_Group:
        return "Group";
    case T_Agg:
        switch (((Agg *)plan)->aggstrategy) {
        case AGG_PLAIN:
            return "Aggregate";
        case AGG_SORTED:
            return "GroupAggregate";
        case AGG_HASHED:
            return "HashAggregate";
        default:
            return "Aggregate ???";
        }
    case T_Unique:
        return "Unique";
    case T_Hash:
        return "Hash";
    case T_SetOp:
        switch (((SetOp *)plan)->cmd) {
        case SETOPCMD_INTERSECT:
            return "SetOp Intersect";
        case SETOPCMD_INTERSECT_ALL:
            return "SetOp Intersect All";
        case SETOPCMD_EXCEPT:
            return "SetOp Except";
        case SETOPCMD_EXCEPT_ALL:
            return "SetOp Except All";
        default:
            return "SetOp ???";
        }
    case T_Limit:
        return "Limit";
    default:
        return "???";
    }
}

/* " on name [alias]" of a node that scans a relation or function. */
void append_scan_target(StringInfo str, Plan *plan, ExplainState *es)
{
    // Lets through only nodes that may be read as a Scan, because scanrelid is taken from that
    // struct next. The second switch then picks the wording.
    switch (nodeTag(plan)) {
    case T_SeqScan:
    case T_IndexScan:
    case T_BitmapHeapScan:
    case T_TidScan:
    case T_SubqueryScan:
    case T_FunctionScan:
        break;
    default:
        return;
    }
    Index scanrelid = ((Scan *)plan)->scanrelid;
    // Range-table entries are numbered from 1, so 0 means that there is no entry to fetch.
    if (scanrelid == 0)
        return;
    RangeTblEntry *rte = rt_fetch(scanrelid, es->rtable);
    const char *aliasname = rte->eref->aliasname;
    switch (nodeTag(plan)) {
    case T_SeqScan:
    case T_IndexScan:
    case T_BitmapHeapScan:
    case T_TidScan: {
        Assert(rte->rtekind == RTE_RELATION);
        const char *relname = get_rel_name(rte->relid);
        appendStringInfo(str, " on %s", quote_identifier(relname));
        // The alias is added only when it differs: a scan of orders prints " on orders", and one
        // of orders under the alias o prints " on orders o".
        if (strcmp(aliasname, relname) != 0)
            appendStringInfo(str, " %s", quote_identifier(aliasname));
        break;
    }
    case T_SubqueryScan:
        // A sub-query has no name besides its alias, so the alias stands alone and without "on".
        appendStringInfo(str, " %s", quote_identifier(aliasname));
        break;
    case T_FunctionScan: {
        Assert(rte->rtekind == RTE_FUNCTION);
        // Starts with the alias and takes the function's own name if the expression still is a
        // function call. If it is something else, the alias serves as the name, and the comparison
        // below keeps it from being printed twice.
        const char *proname = aliasname;
        if (rte->funcexpr != nullptr && IsA(rte->funcexpr, FuncExpr))
            proname = get_func_name(((FuncExpr *)rte->funcexpr)->funcid);
        appendStringInfo(str, " on %s", quote_identifier(proname));
        if (strcmp(aliasname, proname) != 0)
            appendStringInfo(str, " %s", quote_identifier(aliasname));
        break;
    }
    default:
        break;
    }
}

/* A scan's conditions in the context of its relation, with the outer
 * plan's columns prefixed by "outer" when the conditions use them. */
void show_scan_qual(List *qual, const char *qlabel, int scanrelid, Plan *outer_plan,
                    StringInfo str, int indent, ExplainState *es)
{
    if (qual == NIL)
        return;
    // The conditions come as a list that is implicitly joined by AND. Making that explicit gives
    // one expression, so several conditions share one line.
    Node *node = (Node *)make_ands_explicit(qual);
    Node *scancontext = deparse_context_for_rte(rt_fetch(scanrelid, es->rtable));
    Node *outercontext = nullptr;
    // Columns numbered OUTER belong to the other input of a join, as when an index scan inside a
    // nested loop is driven by the outer row. Only then is the second context built and prefixing
    // turned on; an ordinary scan prints bare column names.
    if (outer_plan != nullptr && bms_is_member(OUTER, pull_varnos(node)))
        outercontext = deparse_context_for_subplan("outer", outer_plan->targetlist, es->rtable);
    List *context = deparse_context_for_plan(scanrelid, scancontext, OUTER, outercontext, NIL);
    char *exprstr = deparse_expression(node, context, outercontext != nullptr, false);
    indent_to(str, indent);
    appendStringInfo(str, "  %s: %s\n", qlabel, exprstr);
}

/* Conditions of an upper node over its children's output columns. */
void show_upper_qual(List *qual, const char *qlabel, const char *outer_name, int outer_varno,
                     Plan *outer_plan, const char *inner_name, int inner_varno, Plan *inner_plan,
                     StringInfo str, int indent, ExplainState *es)
{
    if (qual == NIL)
        return;
    // Above the scans, a column reference points at an output column of a child plan and not at a
    // table, so the child's target list is what names are looked up in. A child that is not there
    // gives a null context.
    Node *outercontext = outer_plan != nullptr ? deparse_context_for_subplan(
                                                     outer_name, outer_plan->targetlist, es->rtable)
                                               : nullptr;
    Node *innercontext = inner_plan != nullptr ? deparse_context_for_subplan(
                                                     inner_name, inner_plan->targetlist, es->rtable)
                                               : nullptr;
    List *context =
        deparse_context_for_plan(outer_varno, outercontext, inner_varno, innercontext, NIL);
    Node *node = (Node *)make_ands_explicit(qual);
    // Prefixes are turned on only with an inner plan, when a column may come from either of two
    // inputs.
    char *exprstr = deparse_expression(node, context, inner_plan != nullptr, false);
    indent_to(str, indent);
    appendStringInfo(str, "  %s: %s\n", qlabel, exprstr);
}

// Prints the keys in sort order. keycols holds resno values of target entries, so {3, 1} prints
// the expression of the entry with resno 3 first and then that of resno 1.
void show_sort_keys(List *tlist, int nkeys, AttrNumber *keycols, const char *qlabel,
                    StringInfo str, int indent, ExplainState *es)
{
    // Without keys not even the label is printed.
    if (nkeys <= 0)
        return;
    indent_to(str, indent);
    appendStringInfo(str, "  %s: ", qlabel);

    /* A target list over a flattened sub-plan's output (Vars numbered 0)
     * names its own columns. */
    List *context;
    bool useprefix;
    if (bms_is_member(0, pull_varnos((Node *)tlist))) {
        Node *outercontext = deparse_context_for_subplan("sort", tlist, es->rtable);
        context = deparse_context_for_plan(0, outercontext, 0, nullptr, es->rtable);
        useprefix = false;
    } else {
        context = deparse_context_for_plan(0, nullptr, 0, nullptr, es->rtable);
        // With a single range-table entry a column name cannot be mistaken, so the table's name is
        // left off.
        useprefix = list_length(es->rtable) > 1;
    }

    for (int keyno = 0; keyno < nkeys; keyno++) {
        AttrNumber keyresno = keycols[keyno];
        TargetEntry *target = nullptr;
        ListCell *l;
        foreach (l, tlist) {
            auto *tle = (TargetEntry *)lfirst(l);
            if (tle->resno == keyresno) {
                target = tle;
                break;
            }
        }
        // A key without a target entry means the plan contradicts itself, hence an internal error.
        if (target == nullptr)
            elog(ERROR, "no tlist entry for key %d", keyresno);
        char *exprstr = deparse_expression((Node *)target->expr, context, useprefix, true);
        if (keyno > 0)
            appendStringInfoString(str, ", ");
        appendStringInfoString(str, exprstr);
    }
    appendStringInfoChar(str, '\n');
}

// Declared ahead because the printer is recursive: explain_outNode calls the helpers that follow,
// and they call it for each plan below.
void explain_outNode(StringInfo str, Plan *plan, PlanState *planstate, Plan *outer_plan,
                     int indent, ExplainState *es);

/* Init plans or sub-plans of a node, each under its own range table. */
void explain_subplans(StringInfo str, const char *label, List *states, int indent,
                      ExplainState *es)
{
    if (states == NIL)
        return;
    indent_to(str, indent);
    appendStringInfo(str, "  %s\n", label);
    ListCell *lst;
    foreach (lst, states) {
        // The two trees meet here: the SubPlan in expr holds the plan and its range table, and
        // planstate is the executor's side of the same plan. No outer plan is passed, since the
        // sub-plan is not the inner side of a join.
        auto *sps = (SubPlanState *)lfirst(lst);
        auto *sp = (SubPlan *)sps->expr;
        List *saved_rtable = es->rtable;
        es->rtable = sp->rtable;
        indent_to(str, indent);
        appendStringInfoString(str, "    ->  ");
        explain_outNode(str, sp->plan, sps->planstate, nullptr, indent + 4, es);
        es->rtable = saved_rtable;
    }
}

// With indent 0 the child's name starts after six characters, and its own condition lines after
// eight: three units of indent plus the two blanks the show functions add.
void explain_child(StringInfo str, Plan *plan, PlanState *planstate, Plan *outer_plan,
                   int indent, ExplainState *es)
{
    indent_to(str, indent);
    appendStringInfoString(str, "  ->  ");
    explain_outNode(str, plan, planstate, outer_plan, indent + 3, es);
}

/* The condition lines of a node, in the order of its kind. */
void explain_conditions(StringInfo str, Plan *plan, Plan *outer_plan, int indent,
                        ExplainState *es)
{
    switch (nodeTag(plan)) {
    case T_IndexScan:
        // Index Cond is what the index search itself uses, while Filter is tested on the rows that
        // the search returns.
        show_scan_qual(((IndexScan *)plan)->indexqualorig, "Index Cond",
                       ((Scan *)plan)->scanrelid, outer_plan, str, indent, es);
        show_scan_qual(plan->qual, "Filter", ((Scan *)plan)->scanrelid, outer_plan, str,
                       indent, es);
        break;
    case T_BitmapIndexScan:
        show_scan_qual(((BitmapIndexScan *)plan)->indexqualorig, "Index Cond",
                       ((Scan *)plan)->scanrelid, outer_plan, str, indent, es);
        break;
    case T_BitmapHeapScan:
        /* The bitmap tree below may use the outer side of a nested loop. */
        show_scan_qual(((BitmapHeapScan *)plan)->bitmapqualorig, "Recheck Cond",
                       ((Scan *)plan)->scanrelid, outer_plan, str, indent, es);
        // Goes on to the common case on purpose: after its recheck condition, a bitmap heap scan
        // shows a filter like the other scans.
        [[fallthrough]];
    case T_SeqScan:
    case T_TidScan:
    case T_SubqueryScan:
    case T_FunctionScan:
        show_scan_qual(plan->qual, "Filter", ((Scan *)plan)->scanrelid, outer_plan, str,
                       indent, es);
        break;
    case T_NestLoop:
    case T_MergeJoin:
    case T_HashJoin: {
        // Merge and hash joins first show the clauses that drive them; all three kinds then share
        // the two filter lines. Join Filter takes part in deciding whether two rows match, while
        // Filter is applied to the joined row, a difference that shows in outer joins.
        if (IsA(plan, MergeJoin))
            show_upper_qual(((MergeJoin *)plan)->mergeclauses, "Merge Cond", "outer", OUTER,
                            plan->lefttree, "inner", INNER, plan->righttree, str, indent, es);
        if (IsA(plan, HashJoin))
            show_upper_qual(((HashJoin *)plan)->hashclauses, "Hash Cond", "outer", OUTER,
                            plan->lefttree, "inner", INNER, plan->righttree, str, indent, es);
        show_upper_qual(((Join *)plan)->joinqual, "Join Filter", "outer", OUTER,
                        plan->lefttree, "inner", INNER, plan->righttree, str, indent, es);
        show_upper_qual(plan->qual, "Filter", "outer", OUTER, plan->lefttree, "inner", INNER,
                        plan->righttree, str, indent, es);
        break;
    }
    case T_Agg:
    case T_Group:
        // The sub-plan's columns are looked up under number 0 here, whereas the Result case below
        // uses OUTER. The number has to match the one in the node's expressions, or the names are
        // not found.
        show_upper_qual(plan->qual, "Filter", "subplan", 0, plan->lefttree, "", 0, nullptr,
                        str, indent, es);
        break;
    case T_Sort:
        show_sort_keys(plan->targetlist, ((Sort *)plan)->numCols, ((Sort *)plan)->sortColIdx,
                       "Sort Key", str, indent, es);
        break;
    case T_Result: {
        List *constqual = (List *)((Result *)plan)->resconstantqual;
        // A condition that depends on no row is kept apart from the ordinary filter, because it is
        // tested once and not for each row.
        show_upper_qual(constqual, "One-Time Filter", "subplan", OUTER, plan->lefttree, "", 0,
                        nullptr, str, indent, es);
        show_upper_qual(plan->qual, "Filter", "subplan", OUTER, plan->lefttree, "", 0,
                        nullptr, str, indent, es);
        break;
    }
    default:
        break;
    }
}

/* The member plans of Append, BitmapAnd and BitmapOr. */
void explain_members(StringInfo str, Plan *plan, PlanState *planstate, Plan *outer_plan,
                     int indent, ExplainState *es)
{
    List *members;
    PlanState **states;
    // Stays null for Append. The members of the bitmap nodes inherit the outer plan, because an
    // index condition below them may use columns from the outer side of a nested loop.
    Plan *members_outer = nullptr;
    switch (nodeTag(plan)) {
    case T_Append:
        members = ((Append *)plan)->appendplans;
        states = ((AppendState *)planstate)->childStates;
        break;
    case T_BitmapAnd:
        members = ((BitmapAnd *)plan)->bitmapplans;
        states = ((BitmapAndState *)planstate)->childStates;
        members_outer = outer_plan;
        break;
    case T_BitmapOr:
        members = ((BitmapOr *)plan)->bitmapplans;
        states = ((BitmapOrState *)planstate)->childStates;
        members_outer = outer_plan;
        break;
    default:
        return;
    }
    // The state array runs parallel to the list of member plans, so j has to advance with each
    // list cell to pair a plan with its own measurements.
    int j = 0;
    ListCell *lst;
    foreach (lst, members)
        explain_child(str, (Plan *)lfirst(lst), states[j++], members_outer, indent, es);
}

void explain_outNode(StringInfo str, Plan *plan, PlanState *planstate, Plan *outer_plan,
                     int indent, ExplainState *es)
{
    // Where there is no plan, the line that the caller has begun is just ended.
    if (plan == nullptr) {
        appendStringInfoChar(str, '\n');
        return;
    }
    appendStringInfoString(str, plan_node_name(plan));
    // Builds lines such as "Index Scan Backward using orders_pkey on orders": direction and index
    // are added here, and the table comes from append_scan_target.
    if (IsA(plan, IndexScan)) {
        if (((IndexScan *)plan)->indexorderdir == BackwardScanDirection)
            appendStringInfoString(str, " Backward");
        appendStringInfo(str, " using %s",
                         quote_identifier(get_rel_name(((IndexScan *)plan)->indexid)));
    }
    // The name after "on" is the index in this case. The table appears in the line of the bitmap
    // heap scan above.
    if (IsA(plan, BitmapIndexScan))
        appendStringInfo(str, " on %s",
                         quote_identifier(get_rel_name(((BitmapIndexScan *)plan)->indexid)));
    else
        append_scan_target(str, plan, es);

    appendStringInfo(str, "  (cost=%.2f..%.2f rows=%.0f width=%d)", plan->startup_cost,
                     plan->total_cost, plan->plan_rows, plan->plan_width);

    // Null when the query was set up without instrumentation, as for a plain EXPLAIN. InstrEndLoop
    // has to come before the figures are read, because it adds the cycle still under way to the
    // totals.
    Instrumentation *instr = planstate->instrument;
    if (instr != nullptr)
        InstrEndLoop(instr);
    if (instr != nullptr && instr->nloops > 0) {
        // Times and rows are averages per loop, and the times are turned into milliseconds: a
        // total of 0.5 seconds and 200 rows in 4 loops prints 125.000 as the end time, rows=50 and
        // loops=4. The test for nloops > 0 also keeps these divisions from dividing by zero.
        double nloops = instr->nloops;
        appendStringInfo(str, " (actual time=%.3f..%.3f rows=%.0f loops=%.0f)",
                         1000.0 * instr->startup / nloops, 1000.0 * instr->total / nloops,
                         instr->ntuples / nloops, instr->nloops);
    } else if (es->printAnalyze)
        appendStringInfoString(str, " (never executed)");
    appendStringInfoChar(str, '\n');

    // The calls from here on fix the layout: conditions, init plans, left child, right child,
    // member plans, the plan of a sub-query scan and, last, sub-plans.
    explain_conditions(str, plan, outer_plan, indent, es);

    explain_subplans(str, "InitPlan", planstate->initPlan, indent, es);
    // A bitmap heap scan hands its own outer plan on, since the index conditions sit in the nodes
    // below it. Other nodes start their left child without one.
    if (plan->lefttree != nullptr)
        explain_child(str, plan->lefttree, planstate->lefttree,
                      IsA(plan, BitmapHeapScan) ? outer_plan : nullptr, indent, es);
    // The right child gets the left one as its outer plan, so that an index scan on the inner side
    // of a nested loop can name the outer columns in its condition.
    if (plan->righttree != nullptr)
        explain_child(str, plan->righttree, planstate->righttree, plan->lefttree, indent, es);
    explain_members(str, plan, planstate, outer_plan, indent, es);
    if (IsA(plan, SubqueryScan)) {
        auto *subqueryscan = (SubqueryScan *)plan;
        auto *subquerystate = (SubqueryScanState *)planstate;
        // Has to be fetched before es->rtable is switched, because scanrelid counts in the range
        // table of the level that holds the scan.
        RangeTblEntry *rte = rt_fetch(subqueryscan->scanrelid, es->rtable);
        List *saved_rtable = es->rtable;
        Assert(rte->rtekind == RTE_SUBQUERY);
        es->rtable = rte->subquery->rtable;
        explain_child(str, subqueryscan->subplan, subquerystate->subplanState, nullptr, indent,
                      es);
        es->rtable = saved_rtable;
    }
    explain_subplans(str, "SubPlan", planstate->subPlan, indent, es);
}

/* The rewritten query of a DECLARE CURSOR, planned as the cursor. */
void explain_cursor(Query *query, ExplainStmt *stmt, TupOutputState *tstate)
{
    auto *dcstmt = (DeclareCursorStmt *)query->utilityStmt;
    Query *select = (Query *)dcstmt->query;
    // The relations of the query are locked before the rewriter looks at their rules.
    AcquireRewriteLocks(select);
    List *rewritten = QueryRewrite(select);
    // A cursor runs exactly one query, so a rewrite into none or several cannot be shown as one.
    if (list_length(rewritten) != 1)
        elog(ERROR, "unexpected rewrite result");
    select = (Query *)linitial(rewritten);
    /* A cursor's query is never run by EXPLAIN. */
    ExplainStmt cursorStmt = *stmt;
    // Changes only the local copy, so the caller's statement keeps its ANALYZE flag.
    // CreateQueryDesc below gets the matching false and sets up no instrumentation.
    cursorStmt.doAnalyze = false;
    Plan *plan = planner(select, true, dcstmt->options, nullptr);
    ActiveSnapshot->curcid = GetCurrentCommandId();
    QueryDesc *queryDesc =
        CreateQueryDesc(select, plan, ActiveSnapshot, InvalidSnapshot, None_Receiver, nullptr,
                        false);
    ExplainOnePlan(queryDesc, &cursorStmt, tstate);
}

/* The tree with each parameter that has a value in params replaced by that
 * value as a constant of the parameter's type. */
Node *write_in_params(Node *node, void *context)
{
    if (node == nullptr)
        return nullptr;
    // The whole statement and any sub-query in it are Query nodes, which need the mutator made for
    // queries. It calls back here for the expressions inside.
    if (IsA(node, Query))
        return (Node *)query_tree_mutator((Query *)node, write_in_params, context, 0);
    if (IsA(node, Param)) {
        // A parameter without a value is not an error: it falls through to the general mutator and
        // stays a parameter in the plan.
        if (Const *value = bound_param_const((Param *)node, (ParamListInfo)context))
            return (Node *)value;
    }
    return expression_tree_mutator(node, write_in_params, context);
}

} // namespace

// The result always has one text column and does not depend on the statement, so the descriptor
// can be asked for before anything is planned.
TupleDesc ExplainResultDesc(void)
{
    TupleDesc tupdesc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(tupdesc, 1, "QUERY PLAN", kTextTypeOid, -1, 0);
    return tupdesc;
}

// One output state is opened here and closed at the end; the functions below only add lines to it.
// An EXPLAIN that yields several plans therefore still returns a single result.
void ExplainQuery(ExplainStmt *stmt, ParamListInfo params, DestReceiver *dest)
{
    Query *query = (Query *)copyObject(stmt->query);
    // With the values written in as constants, the planner sees the values themselves, and no
    // parameter list has to go along to CreateQueryDesc.
    if (params != nullptr)
        query = (Query *)write_in_params((Node *)query, params);
    TupOutputState *tstate = begin_tup_output_tupdesc(dest, ExplainResultDesc());

    // Utility statements skip the rewriter here. DECLARE CURSOR and EXECUTE have a query behind
    // them and are passed on; the others get one fixed line.
    if (query->commandType == CMD_UTILITY) {
        if (query->utilityStmt != nullptr && IsA(query->utilityStmt, DeclareCursorStmt))
            ExplainOneQuery(query, stmt, tstate);
        else if (query->utilityStmt != nullptr && IsA(query->utilityStmt, ExecuteStmt))
            ExplainExecuteQuery((ExecuteStmt *)query->utilityStmt, params, stmt, tstate);
        else
            do_text_output_multiline(tstate, pstrdup("Utility statements have no plan structure"));
    } else {
        AcquireRewriteLocks(query);
        // Rules can turn one query into none or several. Each result is explained by itself, with
        // an empty line between two of them but not after the last.
        List *rewritten = QueryRewrite(query);
        if (rewritten == NIL)
            do_text_output_multiline(tstate, pstrdup("Query rewrites to nothing"));
        ListCell *l;
        foreach (l, rewritten) {
            ExplainOneQuery((Query *)lfirst(l), stmt, tstate);
            if (lnext(l) != nullptr)
                do_text_output_oneline(tstate, "");
        }
    }
    end_tup_output(tstate);
}

namespace
{

/* One line per trigger that ran during the statement, with its time and
 * call count; the relation is named only when there are several targets. */
void explain_trigger_lines(StringInfo buf, ExecutorState *estate)
{
    int nrels = estate->es_num_result_relations;
    for (int i = 0; i < nrels; i++) {
        ResultRelInfo *rInfo = &estate->es_result_relations[i];
        TriggerDesc *trigdesc = rInfo->ri_TrigDesc;
        if (trigdesc == nullptr || rInfo->ri_TrigInstrument == nullptr)
            continue;
        for (int nt = 0; nt < trigdesc->numtriggers; nt++) {
            Trigger *trig = &trigdesc->triggers[nt];
            // The instrumentation array has one entry per trigger in the order of the triggers
            // array, so nt serves for both.
            Instrumentation *instr = rInfo->ri_TrigInstrument + nt;
            InstrEndLoop(instr);
            // ntuples counts the calls of a trigger, so a trigger that did not fire gets no line.
            // InstrEndLoop must have run before the count is read.
            if (instr->ntuples == 0)
                continue;
            // A trigger that belongs to a constraint is listed under the constraint's name. If
            // there is none, conname is null and the trigger's own name is used.
            char *conname = trig->tgisconstraint ? GetConstraintNameForTrigger(trig->tgoid)
                                                 : nullptr;
            if (conname != nullptr) {
                appendStringInfo(buf, "Trigger for constraint %s", conname);
                pfree(conname);
            } else {
                appendStringInfo(buf, "Trigger %s", trig->tgname);
            }
            if (nrels > 1)
                appendStringInfo(buf, " on %s", RelationGetRelationName(rInfo->ri_RelationDesc));
            // Unlike the figures of plan nodes, this is the sum over all calls: 0.25 seconds in 50
            // calls prints time=250.000 calls=50.
            appendStringInfo(buf, ": time=%.3f calls=%.0f\n", 1000.0 * instr->total,
                             instr->ntuples);
        }
    }
}

void ExplainOneQuery(Query *query, ExplainStmt *stmt, TupOutputState *tstate)
{
    // ExplainQuery itself sends only DECLARE CURSOR here as a utility statement. The one-word
    // lines below are for utility commands that turn up among the rewritten queries.
    if (query->commandType == CMD_UTILITY) {
        if (query->utilityStmt != nullptr && IsA(query->utilityStmt, DeclareCursorStmt)) {
            explain_cursor(query, stmt, tstate);
            return;
        }
        const char *line = query->utilityStmt != nullptr && IsA(query->utilityStmt, NotifyStmt)
                               ? "NOTIFY"
                               : "UTILITY";
        do_text_output_multiline(tstate, pstrdup(line));
        return;
    }
    Plan *plan = planner(query, false, 0, nullptr);
    /* The query sees the earlier commands of the transaction. */
    ActiveSnapshot->curcid = GetCurrentCommandId();
    // The last argument asks for instrumentation, which is what later fills the actual times and
    // rows of each node.
    QueryDesc *queryDesc = CreateQueryDesc(query, plan, ActiveSnapshot, InvalidSnapshot,
                                           None_Receiver, nullptr, stmt->doAnalyze);
    ExplainOnePlan(queryDesc, stmt, tstate);
}

} // namespace

// Takes queryDesc over: it is started, shut down and freed here, so the caller must not use it
// afterwards.
void ExplainOnePlan(QueryDesc *queryDesc, ExplainStmt *stmt, TupOutputState *tstate)
{
    struct timeval starttime;
    double totaltime = 0;
    // The total adds up three stretches: start and run, the after triggers, and the shutdown. The
    // clock is set anew for each, so the time spent building the text in between does not count,
    // nor does planning, which is over by now.
    gettimeofday(&starttime, nullptr);

    if (stmt->doAnalyze) {
        // Must come before the executor can queue any trigger events. AfterTriggerEndQuery below
        // is its counterpart.
        AfterTriggerBeginQuery();
        ExecutorStart(queryDesc, false);
        ExecutorRun(queryDesc, ForwardScanDirection, 0L);
        totaltime += elapsed_time(&starttime);
    } else
        ExecutorStart(queryDesc, true);

    ExplainState es{};
    es.printNodes = stmt->isVerbose;
    es.printAnalyze = stmt->doAnalyze;
    es.rtable = queryDesc->parsetree->rtable;

    if (es.printNodes) {
        // The dump is sent off directly while the plan text is still to be gathered in buf, so it
        // stands ahead of the plan.
        char *s = nodeToString(queryDesc->plantree);
        if (s != nullptr) {
            char *f = Explain_pretty_print ? pretty_format_node_dump(s) : format_node_dump(s);
            pfree(s);
            do_text_output_multiline(tstate, f);
            pfree(f);
            do_text_output_oneline(tstate, "");
        }
    }

    StringInfoData buf;
    initStringInfo(&buf);
    // The printer reads the plan-state tree and its instrumentation, so it has to run before
    // ExecutorEnd tears them down.
    explain_outNode(&buf, queryDesc->plantree, queryDesc->planstate, nullptr, 0, &es);

    if (stmt->doAnalyze) {
        gettimeofday(&starttime, nullptr);
        // Runs the queued after triggers. That has to happen before explain_trigger_lines, which
        // would otherwise miss their calls, and while the executor state still exists.
        AfterTriggerEndQuery(queryDesc->estate);
        totaltime += elapsed_time(&starttime);
    }
    if (stmt->doAnalyze)
        explain_trigger_lines(&buf, queryDesc->estate);

    gettimeofday(&starttime, nullptr);
    ExecutorEnd(queryDesc);
    FreeQueryDesc(queryDesc);
    // Makes the changes of this query visible to the next one of the same rewrite, for which
    // ExplainOneQuery takes a fresh command id into the snapshot.
    if (stmt->doAnalyze)
        CommandCounterIncrement();
    totaltime += elapsed_time(&starttime);

    if (stmt->doAnalyze)
        appendStringInfo(&buf, "Total runtime: %.3f ms\n", 1000.0 * totaltime);
    // Sent only now because the total is known after the shutdown. buf was not made in the
    // executor's memory, so it outlives ExecutorEnd.
    do_text_output_multiline(tstate, buf.data);
    pfree(buf.data);
}
