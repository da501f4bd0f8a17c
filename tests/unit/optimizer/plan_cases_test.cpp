/*
 * The planner from SQL text: the cases in cases/<name>.test (SQL block format,
 * tests/README.md) are parsed, analysed, rewritten and planned in one
 * backend, over tables made below with fabricated sizes.  Every statement
 * of a block but the last is a SET, undone after the block; the last (or
 * the query of a DECLARE CURSOR, as a cursor's) is planned and its plan
 * shown in the form of plan_text below, or its
 * ERROR.  Each block runs in a transaction that is rolled back.
 *
 * A plain query shows the plan's shape only, so that a change of the cost
 * model leaves expectations alone that do not depend on it; EXPLAIN before
 * the query adds every node's estimated rows and costs, for the cases
 * whose point is a choice by cost.
 *
 * A few SQL functions are added for the inlining cases.
 *
 * Plan text: one node a line, children indented by two blanks, as
 *   Kind [relation alias] [index=name] [JOIN type] [strategy] [rows=R cost=S..T]
 * followed by indented "key: value" lines for the node's expressions; the
 * top node also shows its target list.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "server/access/common/tupdesc.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/heap.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/commands/indexcmds.h"
#include "server/foundation/guc.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodeFuncs.h"
#include "server/nodes/print.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/planner.h"
#include "server/parser/analyze.h"
#include "server/parser/parser.h"
#include "server/parser/parsetree.h"
#include "server/rewrite/rewriteHandler.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/page/bufpage.h"
#include "server/transam/xact.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/sql_blocks.h"
#include "tests/support/zq_test.h"

namespace
{

/* Tables, indexes and their fabricated sizes (pages, rows). */
struct TableSpec {
    // The loader reads the table's name back out of this text with sscanf, so it must start with
    // CREATE TABLE in capitals and have a blank between the name and the parenthesis.
    const char *create;
    // An entry with fewer than two indexes leaves the rest null by aggregate initialization, and
    // the loader skips nulls; {} therefore means no index.
    const char *indexes[2]; /* or null */
    BlockNumber pages;
    // Recorded in the catalog only: no row is ever inserted, so the tables stay empty whatever
    // this says.
    float rows;
};
// Each table but small works out at 100 rows a page (big: 100000 / 1000, v: 5000 / 50); small has
// 10 rows on its single page. A changed size moves the costs in the cases that show them, and may
// change which plan wins.
const TableSpec kTables[] = {
    {"CREATE TABLE big (a int4, b int4, c int4)", {"CREATE INDEX big_a ON big (a)"}, 1000, 100000},
    {"CREATE TABLE small (a int4, b int4)", {"CREATE INDEX small_a ON small (a)"}, 1, 10},
    {"CREATE TABLE t (a int4, b int4, x int4)", {"CREATE INDEX t_a ON t (a)"}, 100, 10000},
    {"CREATE TABLE u (a int4, x int4, flag bool)", {}, 100, 10000},
    {"CREATE TABLE v (y int4, z int4)", {}, 50, 5000},
    {"CREATE TABLE w (a int4, b int4, c int4)",
     {"CREATE INDEX w_ab ON w (a, b)", "CREATE INDEX w_c ON w (c)"},
     1000,
     100000},
};

/* SQL functions for the inlining cases: name, strict, volatility,
 * argument types, body (all int4). */
struct SqlFunction {
    const char *name;
    const char *strict;
    const char *volatility;
    // Must agree with the number of type OIDs in argtypes, as "2" goes with "23 23"; nothing here
    // checks it.
    const char *nargs;
    const char *argtypes;
    const char *body;
};
// The bodies go into the catalog as plain text without being parsed, which is how self_call can
// name itself before it exists. first_of and first_of_lax differ in strictness alone, and neither
// uses its second argument.
const SqlFunction kFunctions[] = {
    {"add_one", "t", "i", "1", "23", "SELECT $1 + 1"},
    {"twice", "t", "i", "1", "23", "SELECT $1 + $1"},
    {"first_of", "t", "i", "2", "23 23", "SELECT $1"},
    {"first_of_lax", "f", "i", "2", "23 23", "SELECT $1"},
    {"self_call", "t", "i", "1", "23", "SELECT self_call($1)"},
    {"div_zero", "f", "i", "1", "23", "SELECT 1 / 0 + $1"},
    {"two_rows", "f", "i", "1", "23", "SELECT $1 UNION SELECT 2"},
};

// Writes the catalog row directly instead of running CREATE FUNCTION. The values stand in the
// column order of the catalog, as text, with nullptr for a null, so a change of that catalog's
// columns must be followed here. It does not advance the command counter: a caller that needs the
// function in the same transaction does so itself, as the Inlining test does.
Oid create_sql_function(const SqlFunction &f)
{
    return ZqBackendTest::InsertCatalogRow(ZQ_PROC_RELATION_ID, 0,
                                    {f.name, "11", "10", "14", "f", "f", f.strict, "f",
                                     f.volatility, f.nargs, "23", f.argtypes, nullptr, nullptr,
                                     nullptr, f.body, "-", nullptr});
}

// Uses the parser and analysis for the column definitions, then calls the heap routine itself,
// bypassing the utility command, so that the table can be placed in the catalog schema.
void create_table(const char *sql)
{
    auto *query = (Query *)linitial(parse_analyze((Node *)linitial(raw_parser(sql)), nullptr, 0));
    auto *create = (CreateStmt *)query->utilityStmt;
    heap_create_with_catalog(create->relation->relname, ZQ_CATALOG_NAMESPACE, 0, 0, 10,
                             BuildDescForRelation(create->tableElts), 'r', false, true, 0, 0,
                             true);
    // Makes the new table visible to the next command of this transaction; create_index and
    // fabricate_size both look it up by name before anything is committed.
    CommandCounterIncrement();
}

/* The tables live in zq_catalog, the one schema unqualified names find
 * for now; index creation refuses catalog tables outside start-up, so the
 * fixture's indexes are made as start-up would, without a build (the
 * tables are empty). */
void create_index(const char *sql)
{
    auto *query = (Query *)linitial(parse_analyze((Node *)linitial(raw_parser(sql)), nullptr, 0));
    auto *stmt = (IndexStmt *)query->utilityStmt;
    // The mode is switched after parsing and put back straight after the definition, so just
    // DefineIndex runs as if at start-up.
    SetProcessingMode(InitProcessing);
    DefineIndex(stmt->relation, stmt->idxname, 0, stmt->accessMethod, stmt->tableSpace,
                stmt->indexParams, (Expr *)stmt->whereClause, stmt->rangetable, stmt->unique, false, false, false, false, true,
                true);
    SetProcessingMode(NormalProcessing);
    CommandCounterIncrement();
}

/* Grows the table to pages empty pages and records the sizes in
 * zq_class, as a vacuum would have. */
void fabricate_size(const char *relname, BlockNumber pages, float rows)
{
    Oid relid = get_relname_relid(relname, ZQ_CATALOG_NAMESPACE);
    Relation rel = heap_open(relid, AccessExclusiveLock);
    // The length is read again on each turn, and P_NEW adds one page at the end, so the loop stops
    // at exactly the wanted count; a table already that long is left alone. Really growing the
    // file keeps its physical length equal to the relpages recorded below.
    while (RelationGetNumberOfBlocks(rel) < pages) {
        Buffer buf = ReadBuffer(rel, P_NEW);
        // A new page must get a valid header before it can be read as an empty heap page; the 0
        // reserves no special space.
        PageInit(BufferGetPage(buf), BLCKSZ, 0);
        WriteBuffer(buf);
    }
    // NoLock closes the relation without giving up the exclusive lock, which then lasts until the
    // transaction ends.
    heap_close(rel, NoLock);

    Relation zq_class = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    // A private copy is needed because the form is changed in place below; writing to the cache's
    // own tuple would corrupt what other lookups see.
    HeapTuple tup = SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(relid), 0, 0, 0);
    auto *form = (Form_zq_class)GETSTRUCT(tup);
    form->relpages = (int32)pages;
    form->reltuples = rows;
    simple_heap_update(zq_class, &tup->t_self, tup);
    // simple_heap_update stores a new version of the row but leaves the catalog's indexes alone,
    // so their entries must be added here, or index lookups would miss the new version.
    CatalogUpdateIndexes(zq_class, tup);
    heap_close(zq_class, RowExclusiveLock);
    CommandCounterIncrement();
}

/* ---- plan text ---- */

struct PlanPrinter {
    // The range table that scan and Var numbers currently refer to. It is swapped while a
    // sub-select's or sub-plan's tree is shown and must be put back afterwards, or later nodes
    // would print the wrong aliases.
    List *rtable;
    bool costs; /* show estimated rows and costs */
    std::string out;

    // Spells out the node kinds that need a form of their own in a finished plan and hands the
    // rest to format_expr. Once that happens the whole subtree is printed by format_expr, so the
    // special forms below do not apply inside it.
    std::string Expr(Node *node)
    {
        // Reached for example by a Limit without an OFFSET, which prints "offset: <>".
        if (node == nullptr)
            return "<>";
        switch (nodeTag(node)) {
        case T_Var: {
            Var *var = (Var *)node;
            // OUTER and INNER are marker values, not range table positions: the Var names an
            // output column of the left or right child. They must be caught before format_expr
            // gets the range table; column 2 of the left child prints as OUTER.2.
            if (var->varno == OUTER)
                return "OUTER." + std::to_string(var->varattno);
            if (var->varno == INNER)
                return "INNER." + std::to_string(var->varattno);
            // Range table entries count from 1, so 0 cannot name one; such a Var is shown by its
            // column number in the node's input.
            if (var->varno == 0)
                return "IN." + std::to_string(var->varattno);
            return format_expr(node, rtable);
        }
        case T_OpExpr: {
            OpExpr *op = (OpExpr *)node;
            // Just the two-argument form is written infix; an operator with one argument falls
            // through to format_expr.
            if (list_length(op->args) == 2)
                return "(" + Expr((Node *)linitial(op->args)) + " " + get_opname(op->opno) + " " +
                       Expr((Node *)lsecond(op->args)) + ")";
            return format_expr(node, rtable);
        }
        case T_BoolExpr: {
            BoolExpr *b = (BoolExpr *)node;
            if (b->boolop == NOT_EXPR)
                return "NOT " + Expr((Node *)linitial(b->args));
            return "(" + List_(b->args, b->boolop == AND_EXPR ? " AND " : " OR ") + ")";
        }
        // A relabelling changes the type but not the value, so it is left out of the text, and
        // expectations do not show such casts.
        case T_RelabelType:
            return Expr((Node *)((RelabelType *)node)->arg);
        case T_NullTest:
            return Expr((Node *)((NullTest *)node)->arg) +
                   (((NullTest *)node)->nulltesttype == IS_NULL ? " IS NULL" : " IS NOT NULL");
        case T_List:
            return "[" + List_((List *)node, ", ") + "]";
        case T_Param:
            // An executor parameter prints as its number, which ties it to the init-plan line that
            // sets it: $0 in a condition belongs to "INITPLAN $0".
            if (((Param *)node)->paramkind == PARAM_EXEC)
                return "$" + std::to_string(((Param *)node)->paramid);
            return format_expr(node, rtable);
        case T_SubPlan: {
            // Indexed by subLinkType, so the order must follow that enum; a new kind of sub-link
            // needs its name added at the right place.
            static const char *kinds[] = {"EXISTS", "ALL", "ANY", "ROW", "EXPR", "ARRAY"};
            auto *sp = (SubPlan *)node;
            // Only the call is written here, with its comparisons and arguments; the tree of the
            // sub-plan is printed later, below the node, by ShowSubPlans.
            std::string s = std::string("SubPlan(") + kinds[sp->subLinkType];
            if (sp->useHashTable)
                s += " hashed";
            if (sp->exprs != NIL)
                s += " " + List_(sp->exprs, sp->useOr ? " OR " : " AND ");
            if (sp->args != NIL)
                s += " args " + List_(sp->args, ", ");
            return s + ")";
        }
        default:
            return format_expr(node, rtable);
        }
    }

    std::string List_(List *items, const char *sep)
    {
        std::string s;
        ListCell *l;
        foreach (l, items) {
            if (!s.empty())
                s += sep;
            s += Expr((Node *)lfirst(l));
        }
        return s;
    }

    std::string Tlist(List *tlist)
    {
        std::string s;
        ListCell *l;
        foreach (l, tlist) {
            TargetEntry *tle = (TargetEntry *)lfirst(l);
            if (!s.empty())
                s += " ";
            s += (tle->resname != nullptr ? tle->resname : "?");
            // A column kept for internal use, such as a sort key that is not selected, is marked:
            // an unnamed one prints as "?(junk)=" and then its expression.
            s += (tle->resjunk ? "(junk)=" : "=") + Expr((Node *)tle->expr);
        }
        return s;
    }

    std::string Alias(Index scanrelid)
    {
        // Range table numbers start at 1 and list_nth counts from 0, hence the subtraction below.
        // A number outside the table prints as "#n" instead of reading past the list.
        if (scanrelid == 0 || (int)scanrelid > list_length(rtable))
            return "#" + std::to_string(scanrelid);
        auto *rte = (RangeTblEntry *)list_nth(rtable, (int)scanrelid - 1);
        return rte->eref->aliasname;
    }

    void Line(int depth, const std::string &text)
    {
        out += std::string(2 * depth, ' ') + text + "\n";
    }

    // Fields stand two levels below their node and children one: for a node at depth 1 (2 blanks)
    // a field has 6 blanks and a child 4. An empty list prints no line, so a missing "qual:" means
    // there is no condition.
    void Field(int depth, const char *name, List *exprs, const char *sep = " AND ")
    {
        if (exprs != NIL)
            Line(depth + 2, std::string(name) + ": " + List_(exprs, sep));
    }

    static std::string Columns(int n, const AttrNumber *cols)
    {
        std::string s;
        for (int i = 0; i < n; i++)
            s += (i ? "," : "") + std::to_string(cols[i]);
        return s;
    }

    std::string Head(Plan *plan)
    {
        // Indexed by jointype, and the strategies below by aggstrategy; both arrays must keep the
        // order of their enums.
        static const char *joins[] = {"INNER", "LEFT", "FULL", "RIGHT", "UNION",
                                      "IN",    "REVERSE_IN", "UNIQUE_OUTER", "UNIQUE_INNER"};
        static const char *aggs[] = {"plain", "sorted", "hashed"};
        std::string s = plannode_type(plan);
        switch (nodeTag(plan)) {
        case T_SeqScan:
        case T_TidScan:
        case T_SubqueryScan:
        case T_FunctionScan:
        case T_BitmapHeapScan:
            s += " " + Alias(((Scan *)plan)->scanrelid);
            break;
        case T_IndexScan:
            s += " " + Alias(((Scan *)plan)->scanrelid) + " index=" +
                 get_rel_name(((IndexScan *)plan)->indexid);
            // Just a backward scan is marked; a forward scan and one without a direction look the
            // same.
            if (((IndexScan *)plan)->indexorderdir < 0)
                s += " backward";
            break;
        case T_BitmapIndexScan:
            s += " index=" + std::string(get_rel_name(((BitmapIndexScan *)plan)->indexid));
            break;
        case T_NestLoop:
        case T_MergeJoin:
        case T_HashJoin:
            s += std::string(" ") + joins[((Join *)plan)->jointype];
            break;
        case T_Agg:
            // The group count is an estimate, yet it is printed without EXPLAIN too, so a change
            // in that estimate alters the expected text of plain queries.
            s += std::string(" ") + aggs[((Agg *)plan)->aggstrategy] + " cols=" +
                 Columns(((Agg *)plan)->numCols, ((Agg *)plan)->grpColIdx) +
                 " groups=" + std::to_string(((Agg *)plan)->numGroups);
            break;
        case T_Group:
            s += " cols=" + Columns(((Group *)plan)->numCols, ((Group *)plan)->grpColIdx);
            break;
        case T_Sort:
            s += " cols=" + Columns(((Sort *)plan)->numCols, ((Sort *)plan)->sortColIdx);
            break;
        case T_Unique:
            s += " cols=" + Columns(((Unique *)plan)->numCols, ((Unique *)plan)->uniqColIdx);
            break;
        default:
            break;
        }
        if (!costs)
            return s;
        char estimates[128];
        // Rows are rounded to whole numbers and costs to two decimals, so smaller differences do
        // not show in the expectations.
        snprintf(estimates, sizeof(estimates), " rows=%.0f cost=%.2f..%.2f", plan->plan_rows,
                 plan->startup_cost, plan->total_cost);
        return s + estimates;
    }

    // A tree walker callback: returning true would end the walk, so it returns false at a null and
    // otherwise goes on, even below a SubPlan it has found. The context is the address of the list
    // pointer, because lappend on NIL makes a new list.
    static bool CollectSubPlans(Node *node, void *context)
    {
        if (node == nullptr)
            return false;
        if (IsA(node, SubPlan))
            *(List **)context = lappend(*(List **)context, node);
        return expression_tree_walker(node, CollectSubPlans, context);
    }

    /* A sub-plan's tree, its scans numbering its own range table. */
    void ShowSubPlan(SubPlan *sp, int depth, const std::string &head)
    {
        Line(depth, head);
        List *outer = rtable;
        rtable = sp->rtable;
        Show(sp->plan, depth + 1);
        rtable = outer;
    }

    /* The node's init-plans with the parameters they set, then the
     * sub-plans of its target list and conditions. */
    void ShowSubPlans(Plan *plan, int depth)
    {
        ListCell *l;
        foreach (l, plan->initPlan) {
            auto *sp = (SubPlan *)lfirst(l);
            std::string sets;
            ListCell *p;
            // One sub-plan may set several parameters; each gets its own number after INITPLAN.
            foreach (p, sp->setParam)
                sets += " $" + std::to_string(lfirst_int(p));
            ShowSubPlan(sp, depth + 1, "INITPLAN" + sets);
        }
        List *subplans = NIL;
        (void)CollectSubPlans((Node *)plan->targetlist, &subplans);
        (void)CollectSubPlans((Node *)plan->qual, &subplans);
        // A join keeps these conditions outside the common Plan fields, and so does a Result its
        // one-time condition below; without the extra walks their sub-plans would be mentioned but
        // never shown.
        if (IsA(plan, NestLoop) || IsA(plan, MergeJoin) || IsA(plan, HashJoin))
            (void)CollectSubPlans((Node *)((Join *)plan)->joinqual, &subplans);
        if (IsA(plan, Result))
            (void)CollectSubPlans(((Result *)plan)->resconstantqual, &subplans);
        foreach (l, subplans)
            ShowSubPlan((SubPlan *)lfirst(l), depth + 1, "SUBPLAN");
    }

    // Prints a node before its inputs: head line, fields, listed children, the sub-select of a
    // subquery scan, init-plans and sub-plans, then the left and right subtrees. Expectations
    // depend on this order.
    void Show(Plan *plan, int depth)
    {
        Line(depth, Head(plan));
        // Children and sub-plans are shown at depth 1 or more, so this holds for the root of the
        // whole plan alone.
        if (depth == 0)
            Line(depth + 2, "tlist: " + Tlist(plan->targetlist));
        Field(depth, "qual", plan->qual);
        switch (nodeTag(plan)) {
        case T_IndexScan:
            // The original form of the condition is printed, not the one rewritten for the index,
            // so its Vars still name the table's columns.
            Field(depth, "indexqual", ((IndexScan *)plan)->indexqualorig);
            break;
        case T_BitmapIndexScan:
            Field(depth, "indexqual", ((BitmapIndexScan *)plan)->indexqualorig);
            break;
        case T_BitmapHeapScan:
            Field(depth, "recheck", ((BitmapHeapScan *)plan)->bitmapqualorig);
            break;
        case T_TidScan:
            Field(depth, "tideval", ((TidScan *)plan)->tideval, ", ");
            break;
        case T_NestLoop:
        case T_MergeJoin:
        case T_HashJoin:
            Field(depth, "joinqual", ((Join *)plan)->joinqual);
            if (IsA(plan, MergeJoin))
                Field(depth, "mergeclauses", ((MergeJoin *)plan)->mergeclauses);
            if (IsA(plan, HashJoin))
                Field(depth, "hashclauses", ((HashJoin *)plan)->hashclauses);
            break;
        case T_Result:
            if (((Result *)plan)->resconstantqual != nullptr)
                Line(depth + 2, "onetime: " + Expr(((Result *)plan)->resconstantqual));
            break;
        case T_Limit:
            Line(depth + 2, "limit: " + Expr(((Limit *)plan)->limitCount) +
                                " offset: " + Expr(((Limit *)plan)->limitOffset));
            break;
        default:
            break;
        }
        // These three node kinds hold any number of inputs in a list instead of in lefttree and
        // righttree; for other kinds the list stays NIL and the loop does nothing.
        List *children = NIL;
        if (IsA(plan, Append))
            children = ((Append *)plan)->appendplans;
        else if (IsA(plan, BitmapAnd))
            children = ((BitmapAnd *)plan)->bitmapplans;
        else if (IsA(plan, BitmapOr))
            children = ((BitmapOr *)plan)->bitmapplans;
        ListCell *l;
        foreach (l, children)
            Show((Plan *)lfirst(l), depth + 1);
        if (IsA(plan, SubqueryScan)) {
            /* The sub-plan's scans number the sub-select's entries. */
            List *outer = rtable;
            // The scan's number counts in the enclosing table, so the entry is fetched from outer
            // before the inner table takes its place.
            rtable = rt_fetch(((Scan *)plan)->scanrelid, outer)->subquery->rtable;
            Show(((SubqueryScan *)plan)->subplan, depth + 1);
            rtable = outer;
        }
        ShowSubPlans(plan, depth);
        if (plan->lefttree != nullptr)
            Show(plan->lefttree, depth + 1);
        if (plan->righttree != nullptr)
            Show(plan->righttree, depth + 1);
    }
};

/* The settings a block changed, to undo after it. */
std::map<std::string, std::string> g_saved_settings;

void apply_set(VariableSetStmt *stmt)
{
    // Only the first SET of a name saves the value: after SET x = 1; SET x = 2 the map still holds
    // the value from before the block. The save must come before the change below.
    if (g_saved_settings.find(stmt->name) == g_saved_settings.end())
        g_saved_settings[stmt->name] = GetConfigOption(stmt->name);
    SetConfigOption(stmt->name, flatten_set_variable_args(stmt->name, stmt->args), GUC_USER,
                    GUC_S_INTERACTIVE);
}

void restore_settings()
{
    for (auto &[name, value] : g_saved_settings)
        SetConfigOption(name.c_str(), value.c_str(), GUC_USER, GUC_S_INTERACTIVE);
    g_saved_settings.clear();
}

std::string plan_block(const char *sql)
{
    // The whole block is parsed before any SET is applied, so a syntax error in the last statement
    // leaves the settings untouched, and a SET cannot affect the raw parsing of what follows it.
    List *stmts = raw_parser(sql);
    std::string out;
    ListCell *l;
    foreach (l, stmts) {
        Node *stmt = (Node *)lfirst(l);
        // A following list cell means this is not the last statement. Settings are applied at
        // once, so they are in force when the last one is analysed and planned.
        if (lnext(l) != nullptr) {
            if (!IsA(stmt, VariableSetStmt))
                elog(ERROR, "only SET may come before the planned statement");
            apply_set((VariableSetStmt *)stmt);
            continue;
        }
        // EXPLAIN is used as a switch only: it is taken off here and its query is planned like a
        // plain one.
        bool costs = IsA(stmt, ExplainStmt);
        if (costs)
            stmt = ((ExplainStmt *)stmt)->query;
        List *queries = parse_analyze(stmt, nullptr, 0);
        ListCell *q;
        foreach (q, queries) {
            /* A cursor's query is planned as a cursor's. */
            auto *analysed = (Query *)lfirst(q);
            bool isCursor = false;
            int cursorOptions = 0;
            if (analysed->commandType == CMD_UTILITY &&
                IsA(analysed->utilityStmt, DeclareCursorStmt)) {
                auto *cursor = (DeclareCursorStmt *)analysed->utilityStmt;
                analysed = (Query *)cursor->query;
                isCursor = true;
                cursorOptions = cursor->options;
            }
            ListCell *r;
            // Rewriting can turn one query into none or several. Each result is planned and its
            // text appended, so a query rewritten away gives an empty result.
            foreach (r, QueryRewrite(analysed)) {
                Query *query = (Query *)lfirst(r);
                Plan *plan = planner(query, isCursor, cursorOptions, nullptr);
                // The printer starts with the range table of the rewritten query, read after
                // planner() has returned, so changes the planner made to it are seen.
                PlanPrinter printer{query->rtable, costs, ""};
                printer.Show(plan, 0);
                out += printer.out;
            }
        }
    }
    // The test for an empty string comes first because back() on one is undefined.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class PlanCases : public ZqBackendTest, public testing::WithParamInterface<std::string>
{
};

TEST_P(PlanCases, File)
{
    std::string path = GetParam();
    EXPECT_EQ(RunBackend([&] {
                  SetUserId(BOOTSTRAP_SUPERUSERID);
                  // The fixture is built in a transaction of its own and committed, since each
                  // block ends in an abort, which would otherwise take the tables with it.
                  StartTransactionCommand();
                  for (const TableSpec &t : kTables) {
                      create_table(t.create);
                      for (const char *index : t.indexes)
                          if (index != nullptr)
                              create_index(index);
                  }
                  for (const SqlFunction &f : kFunctions)
                      create_sql_function(f);
                  for (const TableSpec &t : kTables) {
                      char name[NAMEDATALEN];
                      // %s stops at the blank after the name, so "CREATE TABLE big (a ..." gives
                      // big. The width 63 leaves one byte for the terminator, so NAMEDATALEN must
                      // be at least 64.
                      sscanf(t.create, "CREATE TABLE %63s", name);
                      fabricate_size(name, t.pages, t.rows);
                  }
                  CommitTransactionCommand();
                  check_sql_blocks(path, [](const char *sql) {
                      std::string result = run_reporting([&] {
                          StartTransactionCommand();
                          return plan_block(sql);
                      });
                      // The abort and the restoring stand outside run_reporting, so they also
                      // follow a block that ended in an ERROR, and the next block starts from the
                      // fixture and the old settings.
                      AbortCurrentTransaction();
                      restore_settings();
                      return result;
                  });
              }),
              0);
}

/* An error raised while a body is inlined names the function; a syntax
 * error points into the body's text. */
class Inlining : public ZqBackendTest
{
};

TEST_F(Inlining, ErrorsNameTheFunction)
{
    EXPECT_EQ(RunBackend([] {
                  StartTransactionCommand();
                  const struct {
                      SqlFunction fn;
                      const char *message, *internalquery;
                      // Counted from 1 within the body: "SELECT $1 +" has 11 characters, so an
                      // error at its end is at 12. 0 means no position, as for the division.
                      int internalpos;
                  } cases[] = {
                      {{"div_zero", "f", "i", "1", "23", "SELECT 1 / 0 + $1"},
                       "division by zero",
                       nullptr,
                       0},
                      {{"bad_body", "f", "i", "1", "23", "SELECT $1 +"},
                       "syntax error at end of input",
                       "SELECT $1 +",
                       12},
                  };
                  for (const auto &c : cases) {
                      FuncExpr *call = makeNode(FuncExpr);
                      call->funcid = create_sql_function(c.fn);
                      // Makes the row just inserted visible to the function lookup made during
                      // simplification.
                      CommandCounterIncrement();
                      call->funcresulttype = INT4OID;
                      // The argument is a column, not a constant, so the call cannot simply be
                      // evaluated in advance; simplification has to open the body, where 1 / 0 is
                      // constant and fails.
                      call->args = list_make1(makeVar(1, 1, INT4OID, -1, 0));
                      ErrorData *e = zq_catch_error([&] { eval_const_expressions((Node *)call); });
                      ASSERT_NE(e, nullptr) << c.fn.name;
                      EXPECT_STREQ(e->message, c.message);
                      // An error without context gives a null pointer, which must not reach the
                      // std::string constructor.
                      std::string context = e->context != nullptr ? e->context : "";
                      EXPECT_NE(context.find("SQL function \"" + std::string(c.fn.name) +
                                             "\" during inlining"),
                                std::string::npos)
                          << context;
                      // The position belongs to the function's body, not to the user's statement,
                      // so it is expected in internalpos and this one stays 0.
                      EXPECT_EQ(e->cursorpos, 0);
                      EXPECT_EQ(e->internalpos, c.internalpos);
                      if (c.internalquery != nullptr) {
                          EXPECT_STREQ(e->internalquery, c.internalquery);
                      }
                      FreeErrorData(e);
                  }
                  // Removes the functions inserted by the loop, which were never committed.
                  AbortCurrentTransaction();
              }),
              0);
}

// Makes one test for each .test file found, named by sql_block_test_name, so a new case file needs
// no change here.
INSTANTIATE_TEST_SUITE_P(Planner, PlanCases,
                         testing::ValuesIn(sql_block_files(ZQ_PLAN_CASES, ".test")),
                         sql_block_test_name);

} // namespace
