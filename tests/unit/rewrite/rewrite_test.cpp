/*
 * The rewriter's tree operations on hand-built trees, and rules stored in
 * zq_rewrite and read back by the relation cache.
 */
#include <gtest/gtest.h>

#include "server/access/common/tupdesc.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/heap.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/catalog/lsyscache.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/value.h"
#include "server/rewrite/rewriteHandler.h"
#include "server/rewrite/rewriteDefine.h"
#include "server/rewrite/rewriteManip.h"
#include "server/rewrite/rewriteRemove.h"
#include "server/rewrite/rewriteSupport.h"
#include "server/transam/xact.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/tree_dump.h"
#include "tests/support/zq_test.h"
#include "tests/unit/rewrite/query_text.h"

namespace
{

/* A query whose range table has n relation entries, joined in FROM, with
 * a target list of one Var per (varno, levelsup) pair. */
Query *query_over(int n, std::initializer_list<std::pair<int, int>> vars)
{
    // Entries carry a name but no relid, so such a tree suits functions that go by range-table
    // position, not ones that look relations up. With n = 0 both the range table and the FROM list
    // stay NIL.
    Query *q = makeNode(Query);
    q->commandType = CMD_SELECT;
    q->jointree = makeNode(FromExpr);
    for (int i = 1; i <= n; i++) {
        RangeTblEntry *rte = makeNode(RangeTblEntry);
        rte->rtekind = RTE_RELATION;
        rte->eref = makeAlias("r", NIL);
        q->rtable = lappend(q->rtable, rte);
        RangeTblRef *rtr = makeNode(RangeTblRef);
        rtr->rtindex = i;
        q->jointree->fromlist = lappend(q->jointree->fromlist, rtr);
    }
    int resno = 1;
    // Each Var is column 1 of type int4, so the pairs differ only in position and level. {{1, 0},
    // {2, 1}} gives entry 1 as a Var on the query's own position 1 and entry 2 as a Var on
    // position 2 of the query one level up.
    for (auto [varno, levelsup] : vars)
        q->targetList = lappend(q->targetList,
                                makeTargetEntry((Expr *)makeVar(varno, 1, INT4OID, -1, levelsup),
                                                resno++, nullptr, false));
    return q;
}

// n counts from 0, while resno counts from 1. The cast is unchecked, so test with IsA first where
// the entry may hold something other than a Var.
Var *tl_var(Query *q, int n)
{
    return (Var *)((TargetEntry *)list_nth(q->targetList, n))->expr;
}

/* A sub-select in FROM at position 1 of the outer query. */
Query *with_subquery(Query *outer, Query *inner)
{
    // Changes outer in place and links inner without copying it, so a test can keep its inner
    // pointer and see there what an in-place walk over outer did. Outer needs at least one
    // range-table entry; its FROM list already refers to position 1.
    auto *rte = (RangeTblEntry *)linitial(outer->rtable);
    rte->rtekind = RTE_SUBQUERY;
    rte->subquery = inner;
    return outer;
}

TEST(RewriteManip, OffsetAndChangeTouchOnlyTheirLevel)
{
    /* outer: (sub-select at 1, relation 2), result 2, row mark 2; the
     * sub-select refers to its own entry 1 and to outer entry 2. */
    Query *inner = query_over(1, {{1, 0}, {2, 1}});
    Query *outer = with_subquery(query_over(2, {{1, 0}, {2, 0}}), inner);
    outer->resultRelation = 2;
    outer->rowMarks = list_make1_int(2);

    // The offset 3 applies to references that resolve to level 0, counted from outer, and the tree
    // is changed in place: result relation and row mark go from 2 to 5, and outer's Vars from 1
    // and 2 to 4 and 5.
    OffsetVarNodes((Node *)outer, 3, 0);
    EXPECT_EQ(outer->resultRelation, 5);
    EXPECT_EQ(linitial_int(outer->rowMarks), 5);
    EXPECT_EQ(tl_var(outer, 0)->varno, 4u);
    // varnoold has to move together with varno, here 2 + 3 = 5.
    EXPECT_EQ(tl_var(outer, 1)->varnoold, 5u);
    EXPECT_EQ(((RangeTblRef *)lsecond(outer->jointree->fromlist))->rtindex, 5);
    /* Inside the sub-select: its own positions stay, the outer one moves. */
    EXPECT_EQ(tl_var(inner, 0)->varno, 1u);
    EXPECT_EQ(((RangeTblRef *)linitial(inner->jointree->fromlist))->rtindex, 1);
    // This Var sits in the sub-select but has varlevelsup 1, so it names outer's entry 2 and has
    // to follow it to 5. Left at 2 it would point at a different entry after the shift.
    EXPECT_EQ(tl_var(inner, 1)->varno, 5u);

    // Works on the numbers the offset left behind: what is at 5 becomes 7, in outer and in the
    // sub-select's reference to outer, while outer's first Var is at 4 and does not match.
    ChangeVarNodes((Node *)outer, 5, 7, 0);
    EXPECT_EQ(outer->resultRelation, 7);
    EXPECT_EQ(tl_var(outer, 1)->varno, 7u);
    EXPECT_EQ(tl_var(inner, 1)->varno, 7u);
    EXPECT_EQ(tl_var(outer, 0)->varno, 4u);
    /* A Var of another level with the same number is left alone. */
    ChangeVarNodes((Node *)outer, 1, 9, 0);
    EXPECT_EQ(tl_var(inner, 0)->varno, 1u);
}

TEST(RewriteManip, UsageTests)
{
    Query *inner = query_over(1, {{1, 0}, {2, 1}});
    Query *outer = with_subquery(query_over(2, {{1, 0}}), inner);
    struct Case {
        int rt_index, levels;
        bool used;
    } cases[] = {{2, 0, true}, {3, 0, false}, {1, 1, false}, {2, 1, false}};
    // Position 2 is used at level 0 by outer's FROM list and by the sub-select's Var one level up;
    // position 3 does not exist. With levels = 1 the search is for references to a query above
    // outer. The sub-select's {2, 1} reaches only outer itself, so both of those cases are false.
    for (const Case &c : cases)
        EXPECT_EQ(rangeTableEntry_used((Node *)outer, c.rt_index, c.levels), c.used)
            << c.rt_index << "/" << c.levels;
    // Outer's own target list refers only to position 1, and a FROM reference has no column. The
    // one match for column 1 of entry 2 is the Var inside the sub-select, so a true result shows
    // that the search goes down into it.
    EXPECT_TRUE(attribute_used((Node *)outer, 2, 1, 0));
    // query_over makes Vars on column 1 only, so asking for column 2 of the same entry has to
    // fail.
    EXPECT_FALSE(attribute_used((Node *)outer, 2, 2, 0));

    /* An aggregate counts at its own level only. */
    Aggref *agg = makeNode(Aggref);
    agg->aggtype = INT8OID;
    agg->target = (Expr *)makeConst(INT4OID, 4, Int32GetDatum(1), false, true);
    // agglevelsup is still 0 here, so the aggregate belongs to the level being asked about.
    // Setting it to 1 below hands it to the query above, and the same node no longer counts.
    EXPECT_TRUE(checkExprHasAggs((Node *)agg));
    agg->agglevelsup = 1;
    EXPECT_FALSE(checkExprHasAggs((Node *)agg));
    inner->targetList = lappend(inner->targetList, makeTargetEntry((Expr *)agg, 3, nullptr, false));
    EXPECT_TRUE(checkExprHasAggs((Node *)makeBoolExpr(NOT_EXPR, list_make1(makeNode(SubLink)))) ==
                false);
}

TEST(RewriteManip, IncrementSublevelsFromTheMinimum)
{
    // Three Vars at levels 0, 1 and 2 seen from the sub-select: its own entry, outer's entry, and
    // an entry of a query above outer. No such query is built, since only the level numbers are
    // compared.
    Query *inner = query_over(1, {{1, 0}, {1, 1}, {1, 2}});
    Query *outer = with_subquery(query_over(1, {{1, 0}}), inner);
    IncrementVarSublevelsUp((Node *)outer, 1, 1);
    /* Inside the sub-select the minimum is 2: only the Var 2 levels up
     * (1 above the whole tree) moves. */
    EXPECT_EQ(tl_var(outer, 0)->varlevelsup, 0u);
    EXPECT_EQ(tl_var(inner, 0)->varlevelsup, 0u);
    // This Var refers to outer, which is part of the tree being moved, so its distance stays 1.
    // Raising it would make it point past outer.
    EXPECT_EQ(tl_var(inner, 1)->varlevelsup, 1u);
    // The one reference that leaves the tree: 2 + 1 = 3, as the tree is now one level deeper.
    EXPECT_EQ(tl_var(inner, 2)->varlevelsup, 3u);
}

TEST(RewriteManip, QualsOnUtilityAndSetOperations)
{
    Node *qual = makeBoolConst(true, false);
    // A utility query has no join tree, so there is no place to put a condition. NOTIFY is let
    // through without it, and the jointree is still null afterwards; the CHECKPOINT below raises
    // an error instead.
    Query *notify = makeNode(Query);
    notify->commandType = CMD_UTILITY;
    notify->utilityStmt = (Node *)makeNode(NotifyStmt);
    AddQual(notify, qual); /* dropped silently */
    EXPECT_EQ(notify->jointree, nullptr);

    Query *other = makeNode(Query);
    other->commandType = CMD_UTILITY;
    other->utilityStmt = (Node *)makeNode(CheckPointStmt);
    EXPECT_ZQ_ERROR(AddQual(other, qual), ERRCODE_FEATURE_NOT_SUPPORTED,
                    "conditional utility statements are not implemented");

    Query *setop = query_over(1, {{1, 0}});
    // The query has a join tree like any other, so it is the setOperations field alone that makes
    // AddQual refuse it.
    setop->setOperations = (Node *)makeNode(SetOperationStmt);
    EXPECT_ZQ_ERROR(AddQual(setop, qual), ERRCODE_FEATURE_NOT_SUPPORTED,
                    "conditional UNION/INTERSECT/EXCEPT statements are not implemented");

    /* The inverted condition: IS NOT TRUE, ANDed after the existing one. */
    Query *q = query_over(1, {{1, 0}});
    // The query starts with no condition, so this first one becomes the whole of quals. The second
    // call then makes an AND of exactly two arguments, in the order in which they were added.
    AddQual(q, qual);
    AddInvertedQual(q, qual);
    EXPECT_EQ(dump_node(q->jointree->quals),
              "{BoolExpr boolop=AND_EXPR args=({Const consttype=16 constlen=1 constbyval} "
              "(IS_NOT_TRUE {Const consttype=16 constlen=1 constbyval}))}");
}

TEST(RewriteManip, ResolveNewReplacesTargetReferences)
{
    /* NEW.a (column 1 of position 2) and NEW.b (column 2, not in the
     * target list), once at this level and once inside a sub-select. */
    Query *inner = query_over(1, {{2, 1}});
    Query *action = with_subquery(query_over(2, {{2, 0}}), inner);
    Var *newb = makeVar(2, 2, TEXTOID, -1, 0);
    action->targetList =
        lappend(action->targetList, makeTargetEntry((Expr *)newb, 2, nullptr, false));

    // The replacement is a sub-link so that the test can follow hasSubLinks: a query that had none
    // before the replacement must have the flag set afterwards, at whichever level the sub-link
    // lands.
    SubLink *sublink = makeNode(SubLink);
    sublink->subLinkType = EXPR_SUBLINK;
    sublink->subselect = (Node *)query_over(0, {});
    // The list assigns column 1 only. The reference to column 2 finds no entry here, and the
    // command type passed to ResolveNew then decides what takes its place.
    List *tlist = list_make1(makeTargetEntry((Expr *)sublink, 1, (char *)"a", false));

    // Replaces Vars on position 2 at level 0. The 5 is the position that kept columns are pointed
    // at, and it matters for the UPDATE case: new.b, column 2 of position 2, comes back as column
    // 2 of position 5.
    Query *resolved =
        (Query *)ResolveNew((Node *)action, 2, 0, nullptr, tlist, CMD_UPDATE, 5);
    // The result is a separate tree, which is also what lets the INSERT case below run on the same
    // action again.
    EXPECT_TRUE(IsA(tl_var(action, 0), Var)); /* the input is not changed */
    EXPECT_TRUE(IsA(((TargetEntry *)linitial(resolved->targetList))->expr, SubLink));
    EXPECT_TRUE(resolved->hasSubLinks);
    /* An UPDATE keeps a column it does not assign: the same column of the
     * update target. */
    Var *kept = tl_var(resolved, 1);
    EXPECT_EQ(kept->varno, 5u);
    EXPECT_EQ(kept->varattno, 2);
    /* Inside the sub-select the replacement marks that sub-select. */
    Query *resolved_inner = ((RangeTblEntry *)linitial(resolved->rtable))->subquery;
    EXPECT_TRUE(IsA(((TargetEntry *)linitial(resolved_inner->targetList))->expr, SubLink));
    EXPECT_TRUE(resolved_inner->hasSubLinks);

    /* For an INSERT the missing column is a typed null. */
    resolved = (Query *)ResolveNew((Node *)action, 2, 0, nullptr, tlist, CMD_INSERT, 5);
    // The null takes its type from the Var it replaces, which was made as text. The IsA check has
    // to pass before the Const fields are read, hence ASSERT and not EXPECT.
    auto *null_b = (Const *)((TargetEntry *)lsecond(resolved->targetList))->expr;
    ASSERT_TRUE(IsA(null_b, Const));
    EXPECT_TRUE(null_b->constisnull);
    EXPECT_EQ(null_b->consttype, (Oid)TEXTOID);
}

TEST(RewriteManip, InsertSelectQueryHoldsThePlaceholders)
{
    Query *values = query_over(2, {});
    ((RangeTblEntry *)linitial(values->rtable))->eref = makeAlias("*OLD*", NIL);
    ((RangeTblEntry *)lsecond(values->rtable))->eref = makeAlias("*NEW*", NIL);
    values->commandType = CMD_INSERT;
    // The placeholders are in the INSERT's own range table, at positions 1 and 2, so the query
    // itself is the answer. The second argument may be null when the caller does not need the
    // link.
    EXPECT_EQ(getInsertSelectQuery(values, nullptr), values);

    /* INSERT ... SELECT: the SELECT holds them. */
    Query *select = values;
    // select and values are the same object, so this turns the INSERT tested above into the SELECT
    // that the next INSERT reads from.
    select->commandType = CMD_SELECT;
    Query *insert = with_subquery(query_over(1, {}), select);
    insert->commandType = CMD_INSERT;
    Query **where = nullptr;
    // Besides the SELECT, the call hands back the address of the pointer that holds it, so a
    // caller can put a different sub-query in its place. Reading through that address gives the
    // same SELECT.
    EXPECT_EQ(getInsertSelectQuery(insert, &where), select);
    EXPECT_EQ(*where, select);

    ((RangeTblEntry *)linitial(select->rtable))->eref = makeAlias("x", NIL);
    // With the first entry renamed, neither the INSERT nor its SELECT has the *OLD*, *NEW* pair,
    // and this is an error rather than a null result.
    EXPECT_ZQ_ERROR(getInsertSelectQuery(insert, nullptr), ERRCODE_INTERNAL_ERROR,
                    "could not find rule placeholders");
}

/* Tables, rules and queries built by hand, as analysis leaves them. */
using RewriterTest = ZqBackendTest;

/* A relation "name" (a int4, b text) of the kind, visible to the next
 * command. */
Oid create_relation(const char *name, char relkind = 'r')
{
    TupleDesc desc = CreateTemplateTupleDesc(2, false);
    TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
    TupleDescInitEntry(desc, 2, "b", TEXTOID, -1, 0);
    // The kind is stored as given, so 'v' makes a view that has no rule yet; define_view_rule adds
    // one. The columns a and b match the names in rel_entry and the defaults in column, which the
    // target-list checks for SELECT rules depend on.
    Oid relid = heap_create_with_catalog(name, ZQ_CATALOG_NAMESPACE, 0, 0, 10, desc, relkind,
                                         false, true, 0, 0, true);
    // Without this step the new catalog rows would stay invisible to the rest of the same
    // transaction, and define_rule could not find the relation by name.
    CommandCounterIncrement();
    return relid;
}

bool has_rules(Oid relid)
{
    // The relation must exist, since the tuple is read without a test. The flag is copied out
    // before the release because the tuple belongs to the cache.
    HeapTuple tuple = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(relid), 0, 0, 0);
    bool result = ((Form_zq_class)GETSTRUCT(tuple))->relhasrules;
    ReleaseSysCache(tuple);
    return result;
}

RangeTblEntry *rel_entry(Oid relid, const char *refname, bool inFromCl = true)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RTE_RELATION;
    rte->relid = relid;
    rte->eref = makeAlias(refname, list_make2(makeString((char *)"a"), makeString((char *)"b")));
    rte->inFromCl = inFromCl;
    // The privilege bit that query_text prints as "r". rule_rtable clears it again for the
    // placeholders.
    rte->requiredPerms = 2;
    return rte;
}

RangeTblRef *rtref(int index)
{
    RangeTblRef *rtr = makeNode(RangeTblRef);
    rtr->rtindex = index;
    return rtr;
}

TargetEntry *column(int resno, Expr *expr, const char *name = nullptr)
{
    // A name is needed only where it should differ from the relation's column; without one, resno
    // 1 is "a" and any other number is "b".
    return makeTargetEntry(expr, resno, (char *)(name != nullptr ? name : resno == 1 ? "a" : "b"),
                           false);
}

// Column a of the entry at position varno, at the query's own level. In a rule built with
// rule_rtable, varno 1 means old.a, 2 means new.a, and 3 is the first entry of the action's own.
Var *var_a(int varno)
{
    return makeVar(varno, 1, INT4OID, -1, 0);
}

Var *var_b(int varno)
{
    return makeVar(varno, 2, TEXTOID, -1, 0);
}

/* A query of the command over the range table, its FROM list the given
 * positions. */
Query *make_query(CmdType cmd, List *rtable, int resultRelation, List *from, List *tlist)
{
    Query *q = makeNode(Query);
    q->commandType = cmd;
    // Marks the query as the one that sets the command tag, shown as "tag" in the expected texts.
    q->canSetTag = true;
    q->rtable = rtable;
    // A position in rtable counted from 1, or 0 for a SELECT or a query that does nothing.
    q->resultRelation = resultRelation;
    q->jointree = makeNode(FromExpr);
    q->jointree->fromlist = from;
    q->targetList = tlist;
    return q;
}

/* A rule action's range table: *OLD* and *NEW* of relid, then more. */
List *rule_rtable(Oid relid, List *more)
{
    // The order is fixed: *OLD* at position 1 and *NEW* at 2, so the entries in more start at 3.
    // The Vars, FROM references and result relations of the rule actions in these tests are
    // numbered on that basis.
    RangeTblEntry *oldrte = rel_entry(relid, "*OLD*", false);
    RangeTblEntry *newrte = rel_entry(relid, "*NEW*", false);
    // The placeholders stand for rows of the relation the rule is on, and by themselves they ask
    // for no privileges.
    oldrte->requiredPerms = newrte->requiredPerms = 0;
    return lcons(oldrte, lcons(newrte, more));
}

void define_rule(const char *name, const char *rel, CmdType event, bool instead, List *actions,
                 Node *qual = nullptr)
{
    RuleStmt *stmt = makeNode(RuleStmt);
    // The relation is given without a schema, so it is found through the search path.
    stmt->relation = makeRangeVar(nullptr, (char *)rel);
    stmt->name = (char *)name;
    stmt->eventKind = event;
    stmt->isInstead = instead;
    stmt->ruleActions = actions;
    stmt->whereClause = qual;
    DefineQueryRewrite(stmt);
    // Makes the stored rule visible, so that a QueryRewrite that follows in the same transaction
    // applies it. It is not reached when DefineQueryRewrite raises an error.
    CommandCounterIncrement();
}

/* INSERT INTO log VALUES (new.a, new.b) as the action of a rule on relid. */
Query *insert_new_into(Oid relid, Oid log)
{
    // Result relation 3 is log, right after the two placeholders. Both values are Vars on position
    // 2, that is new.a and new.b, and there is no FROM list, so the rewriter has to replace them
    // with the expressions of the query that fires the rule.
    return make_query(CMD_INSERT, rule_rtable(relid, list_make1(rel_entry(log, "log", false))), 3,
                      NIL, list_make2(column(1, (Expr *)var_a(2)), column(2, (Expr *)var_b(2))));
}

Query *nothing_action(Oid relid)
{
    // Doing nothing is still one action query with its own placeholders, not an empty action list.
    return make_query(CMD_NOTHING, rule_rtable(relid, NIL), 0, NIL, NIL);
}

/* INSERT INTO rel VALUES (1, 'x'). */
Query *insert_into(Oid relid, const char *name)
{
    Const *one = makeConst(INT4OID, 4, Int32GetDatum(1), false, true);
    // Column b gets a typed null, which the expected texts show as b=NULL::text.
    Const *nul = makeNullConst(TEXTOID);
    return make_query(CMD_INSERT, list_make1(rel_entry(relid, name, false)), 1, NIL,
                      list_make2(column(1, (Expr *)one), column(2, (Expr *)nul)));
}

std::string rewritten(Query *query)
{
    List *results = QueryRewrite(query);
    if (results == NIL)
        return "(no queries)";
    std::string out;
    ListCell *l;
    // The texts are joined in list order with a newline between them and none at the end, so an
    // expectation checks the order of the queries as well as their content.
    foreach (l, results)
        out += (out.empty() ? "" : "\n") + query_text((Query *)lfirst(l));
    return out;
}

/* SELECT a, b FROM base as the "_RETURN" rule of view. */
void define_view_rule(Oid view, const char *viewname, Oid base, const char *basename)
{
    // The base relation comes after the placeholders, so it is position 3 in the range table, in
    // FROM and in both Vars.
    Query *action = make_query(CMD_SELECT, rule_rtable(view, list_make1(rel_entry(base, basename))),
                               0, list_make1(rtref(3)),
                               list_make2(column(1, (Expr *)var_a(3)), column(2, (Expr *)var_b(3))));
    // The action ends up as a sub-query, which does not set the tag; this is why the expected text
    // has no "tag" after the inner SELECT.
    action->canSetTag = false;
    define_rule("_RETURN", viewname, CMD_SELECT, true, list_make1(action));
}

TEST_F(RewriterTest, ViewsExpandToTheirQueries)
{
    InBackend([] {
        Oid t = create_relation("t");
        Oid v = create_relation("v", 'v');
        define_view_rule(v, "v", t, "t");

        Query *select = make_query(CMD_SELECT, list_make1(rel_entry(v, "v")), 0,
                                   list_make1(rtref(1)), list_make1(column(1, (Expr *)var_a(1))));
        // The row mark names the view, position 1 of the outer query. After rewriting, the mark is
        // gone from the outer query and appears as forupdate=(3) on the view's base table, whose
        // privileges grow from r to rw.
        select->rowMarks = list_make1_int(1);
        select->forUpdate = true;
        /* The view's tables are locked, not its *OLD* and *NEW*; the
         * privilege checks move to the view's own entry inside. */
        EXPECT_EQ(rewritten(select),
                  "SELECT tag rt=(s:v{SELECT rt=(r:*OLD*=v[r] r:*NEW*=v r:t*[rw]) from=(3) "
                  "tl=(a=t.a b=t.b) forupdate=(3)}*) from=(1) tl=(a=v.a)");

        EXPECT_ZQ_ERROR(rewritten(insert_into(v, "v")), ERRCODE_FEATURE_NOT_SUPPORTED,
                        "cannot insert into a view");
        Query *del = make_query(CMD_DELETE, list_make1(rel_entry(v, "v")), 1, list_make1(rtref(1)),
                                NIL);
        // The error is caught by hand here because the hint is checked too, and EXPECT_ZQ_ERROR
        // takes only a code and a message.
        ErrorData *e = zq_catch_error([&] { rewritten(del); });
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->message, "cannot delete from a view");
        EXPECT_STREQ(e->hint, "You need an unconditional ON DELETE DO INSTEAD rule.");
        FreeErrorData(e);
    });
}

TEST_F(RewriterTest, ViewsThatReadThemselvesAreRecursion)
{
    InBackend([] {
        Oid v1 = create_relation("v1", 'v');
        Oid v2 = create_relation("v2", 'v');
        // Both views exist before either rule is made, so each rule can name the other view.
        // Defining the circle succeeds; it is only noticed when a query is rewritten.
        define_view_rule(v1, "v1", v2, "v2");
        define_view_rule(v2, "v2", v1, "v1");
        Query *select = make_query(CMD_SELECT, list_make1(rel_entry(v1, "v1")), 0,
                                   list_make1(rtref(1)), list_make1(column(1, (Expr *)var_a(1))));
        // Expansion goes from v1 to v2 and back to v1, which is still being expanded, so the
        // message names v1.
        EXPECT_ZQ_ERROR(rewritten(select), ERRCODE_INVALID_OBJECT_DEFINITION,
                        "infinite recursion detected in rules for relation \"v1\"");
    });
}

TEST_F(RewriterTest, RuleActionsAndTheIncomingQuery)
{
    InBackend([] {
        Oid t = create_relation("t");
        Oid log = create_relation("log");

        /* DO INSTEAD NOTHING: nothing is left, nothing sets the tag. */
        define_rule("r", "t", CMD_DELETE, true, list_make1(nothing_action(t)));
        Query *del = make_query(CMD_DELETE, list_make1(rel_entry(t, "t")), 1, list_make1(rtref(1)),
                                NIL);
        EXPECT_EQ(rewritten(del), "(no queries)");

        /* ALSO on INSERT: the INSERT first, then the action with NEW
         * replaced by the inserted values. */
        define_rule("r2", "t", CMD_INSERT, false, list_make1(insert_new_into(t, log)));
        // Rule "r" is for DELETE and does not fire here. The action's range table is put after the
        // one entry of the INSERT, so log moves from position 3 to 3 + 1 = 4 and becomes result=4.
        // new.a and new.b turn into the constants the INSERT assigns.
        EXPECT_EQ(rewritten(insert_into(t, "t")),
                  "INSERT tag rt=(r:t[r]) result=1 tl=(a=1::integer b=NULL::text)\n"
                  "INSERT src=4 rt=(r:t[r] r:*OLD*=t r:*NEW*=t r:log[r]) result=4 "
                  "tl=(a=1::integer b=NULL::text)");
    });
}

Const *int4_const(int value)
{
    return makeConst(INT4OID, 4, Int32GetDatum(value), false, true);
}

OpExpr *int4_eq(Expr *l, Expr *r)
{
    // Fills in what rewriting and printing need; these expressions are not executed.
    OpExpr *op = makeNode(OpExpr);
    op->opno = 6206; /* int4 = */
    op->opresulttype = BOOLOID;
    op->args = list_make2(l, r);
    return op;
}

/* UPDATE rel SET a = 2 WHERE a = 1. */
Query *update_a(Oid relid, const char *name)
{
    Query *q = make_query(CMD_UPDATE, list_make1(rel_entry(relid, name)), 1, list_make1(rtref(1)),
                          list_make1(column(1, (Expr *)int4_const(2))));
    // The value tested (1) differs from the value assigned (2), so an expected text shows whether
    // a reference became the new value or kept reading the old column.
    q->jointree->quals = (Node *)int4_eq((Expr *)var_a(1), (Expr *)int4_const(1));
    return q;
}

TEST_F(RewriterTest, UpdateRulesRunBeforeTheUpdate)
{
    InBackend([] {
        Oid t = create_relation("t");
        Oid log = create_relation("log");
        /* ON UPDATE DO ALSO INSERT INTO log VALUES (new.a, old.b): the action
         * reads the updated rows through the UPDATE's FROM and WHERE. */
        Query *action =
            make_query(CMD_INSERT, rule_rtable(t, list_make1(rel_entry(log, "log", false))), 3,
                       list_make1(rtref(1)),
                       list_make2(column(1, (Expr *)var_a(2)), column(2, (Expr *)var_b(1))));
        define_rule("r", "t", CMD_UPDATE, false, list_make1(action));
        // The action comes first because it finds its rows with a = 1, and the UPDATE sets a to 2,
        // after which they would no longer match. new.a becomes the constant 2, old.b becomes
        // column b of the UPDATE's own entry at position 1, and log moves from 3 to 4.
        EXPECT_EQ(rewritten(update_a(t, "t")),
                  "INSERT src=4 rt=(r:t*[r] r:*OLD*=t r:*NEW*=t r:log[r]) result=4 from=(1) "
                  "where=(= t.a 1::integer) tl=(a=2::integer b=t.b)\n"
                  "UPDATE tag rt=(r:t*[r]) result=1 from=(1) where=(= t.a 1::integer) "
                  "tl=(a=2::integer)");
    });
}

TEST_F(RewriterTest, QualifiedInsteadRulesRestrictTheQuery)
{
    InBackend([] {
        Oid t = create_relation("t");
        Oid log = create_relation("log");
        /* ON UPDATE WHERE old.b IS NULL DO INSTEAD UPDATE log SET a = new.a. */
        NullTest *qual = makeNode(NullTest);
        qual->arg = (Expr *)var_b(1);
        qual->nulltesttype = IS_NULL;
        // This FROM names only log, position 3. The rewritten action has from=(1 4): 4 is log
        // after the shift by one entry, and 1 is added from the UPDATE, since the condition on
        // old.b and the UPDATE's own a = 1 both read that table.
        Query *action = make_query(CMD_UPDATE, rule_rtable(t, list_make1(rel_entry(log, "log"))),
                                   3, list_make1(rtref(3)), list_make1(column(1, (Expr *)var_a(2))));
        define_rule("r", "t", CMD_UPDATE, true, list_make1(action), (Node *)qual);
        /* The action under the condition, and the UPDATE where it is not
         * true; the UPDATE as written keeps the tag. */
        EXPECT_EQ(rewritten(update_a(t, "t")),
                  "UPDATE src=3 rt=(r:t*[r] r:*OLD*=t r:*NEW*=t r:log*[r]) result=4 from=(1 4) "
                  "where=(AND (IS_NULL t.b) (= t.a 1::integer)) tl=(a=2::integer)\n"
                  "UPDATE tag rt=(r:t*[r]) result=1 from=(1) where=(AND (= t.a 1::integer) "
                  "(IS_NOT_TRUE (IS_NULL t.b))) tl=(a=2::integer)");
    });
}

TEST_F(RewriterTest, TargetListsAreCompletedInColumnOrder)
{
    InBackend([] {
        Oid t = create_relation("t");
        /* INSERT (b, a): reordered; no default, so an omitted column stays
         * out.  UPDATE SET b = DEFAULT without a default sets null. */
        Query *insert = make_query(CMD_INSERT, list_make1(rel_entry(t, "t")), 1, NIL,
                                   list_make1(column(1, (Expr *)int4_const(7))));
        EXPECT_EQ(rewritten(insert), "INSERT tag rt=(r:t*[r]) result=1 tl=(a=7::integer)");
        // The type set here is the type of the null that replaces DEFAULT, printed as NULL::text.
        SetToDefault *def = makeNode(SetToDefault);
        def->typeId = TEXTOID;
        def->typeMod = -1;
        Query *update = make_query(CMD_UPDATE, list_make1(rel_entry(t, "t")), 1,
                                   list_make1(rtref(1)), list_make1(column(2, (Expr *)def)));
        EXPECT_EQ(rewritten(update),
                  "UPDATE tag rt=(r:t*[r]) result=1 from=(1) tl=(b=NULL::text)");

        // Both entries have resno 1. The duplicate has to be reported, not settled by letting the
        // later value win.
        Query *twice = make_query(CMD_UPDATE, list_make1(rel_entry(t, "t")), 1, list_make1(rtref(1)),
                                  list_make2(column(1, (Expr *)int4_const(1)),
                                             column(1, (Expr *)int4_const(2))));
        EXPECT_ZQ_ERROR(QueryRewrite(twice), ERRCODE_SYNTAX_ERROR,
                        "multiple assignments to same column \"a\"");
    });
}

TEST_F(RewriterTest, InsteadRulesAndTheCommandTag)
{
    InBackend([] {
        Oid t = create_relation("t");
        Oid log = create_relation("log");
        /* Two INSTEAD actions: the last INSERT sets the tag. */
        define_rule("r", "t", CMD_INSERT, true,
                    list_make2(insert_new_into(t, log), insert_new_into(t, log)));
        // The rule is INSTEAD with no condition, so the original INSERT is dropped and two queries
        // remain, not three. The list length is asserted before the cells are read.
        List *results = QueryRewrite(insert_into(t, "t"));
        ASSERT_EQ(list_length(results), 2);
        EXPECT_FALSE(((Query *)linitial(results))->canSetTag);
        EXPECT_TRUE(((Query *)lsecond(results))->canSetTag);
        // The action of an unconditional INSTEAD rule carries source 2. The other tests show 3 for
        // an INSTEAD rule with a condition and 4 for an ALSO rule.
        EXPECT_EQ(((Query *)lsecond(results))->querySource, 2);
    });
}

TEST_F(RewriterTest, RulesThatFireThemselvesAreRecursion)
{
    InBackend([] {
        Oid t = create_relation("t");
        // The action inserts into the same table the rule is on, so each rewritten action would
        // fire the rule again.
        define_rule("r", "t", CMD_INSERT, false, list_make1(insert_new_into(t, t)));
        EXPECT_ZQ_ERROR(QueryRewrite(insert_into(t, "t")), ERRCODE_INVALID_OBJECT_DEFINITION,
                        "infinite recursion detected in rules for relation \"t\"");
    });
}

TEST_F(RewriterTest, RuleDefinitionChecks)
{
    InBackend([] {
        Oid t = create_relation("t");
        Oid w = create_relation("w");
        // Each case breaks one requirement on a SELECT rule for t (a int4, b text): an action that
        // is not a SELECT, no action, one column instead of two, the second column named "c", and
        // an int4 value under b.
        struct Case {
            const char *rulename;
            List *actions;
            bool instead;
            const char *message;
        } cases[] = {
            {"r", list_make1(nothing_action(t)), true,
             "rules on SELECT must have action INSTEAD SELECT"},
            {"r", NIL, true, "INSTEAD NOTHING rules on SELECT are not implemented"},
            {"r",
             list_make1(make_query(CMD_SELECT, rule_rtable(t, list_make1(rel_entry(w, "w"))), 0,
                                   list_make1(rtref(3)),
                                   list_make1(column(1, (Expr *)var_a(3))))),
             true, "SELECT rule's target list has too few entries"},
            {"r",
             list_make1(make_query(CMD_SELECT, rule_rtable(t, list_make1(rel_entry(w, "w"))), 0,
                                   list_make1(rtref(3)),
                                   list_make2(column(1, (Expr *)var_a(3)),
                                              column(2, (Expr *)var_b(3), "c")))),
             true, "SELECT rule's target entry 2 has different column name from \"b\""},
            {"r",
             list_make1(make_query(CMD_SELECT, rule_rtable(t, list_make1(rel_entry(w, "w"))), 0,
                                   list_make1(rtref(3)),
                                   list_make2(column(1, (Expr *)var_a(3)),
                                              column(2, (Expr *)var_a(3), "b")))),
             true, "SELECT rule's target entry 2 has different type from column \"b\""},
        };
        for (const Case &c : cases) {
            ErrorData *e = zq_catch_error(
                [&] { define_rule(c.rulename, "t", CMD_SELECT, c.instead, c.actions); });
            // Stops the test here if a definition is wrongly accepted, because the message is read
            // through e next.
            ASSERT_NE(e, nullptr);
            EXPECT_STREQ(e->message, c.message);
            FreeErrorData(e);
        }
        /* A good SELECT rule must still be named for a view. */
        Query *good = make_query(CMD_SELECT, rule_rtable(t, list_make1(rel_entry(w, "w"))), 0,
                                 list_make1(rtref(3)),
                                 list_make2(column(1, (Expr *)var_a(3)), column(2, (Expr *)var_b(3))));
        // The cases above use the name "r" as well and still get their own messages, so the name
        // is looked at only once the action and its target list are in order.
        EXPECT_ZQ_ERROR(define_rule("r", "t", CMD_SELECT, true, list_make1(good)),
                        ERRCODE_INVALID_OBJECT_DEFINITION,
                        "view rule for \"t\" must be named \"_RETURN\"");
    });
}

TEST_F(RewriterTest, EmptyTablesBecomeViews)
{
    InBackend([] {
        Oid t = create_relation("t");
        Oid w = create_relation("w");
        Query *action = make_query(CMD_SELECT, rule_rtable(t, list_make1(rel_entry(w, "w"))), 0,
                                   list_make1(rtref(3)),
                                   list_make2(column(1, (Expr *)var_a(3)), column(2, (Expr *)var_b(3))));
        /* "_RET" and the table's name is the older spelling of "_RETURN". */
        define_rule("_RETt", "t", CMD_SELECT, true, list_make1(action));
        // The rule given as "_RETt" is stored under the usual name, so later lookups need to know
        // only "_RETURN".
        EXPECT_TRUE(IsDefinedRewriteRule(t, "_RETURN"));
        EXPECT_EQ(get_rel_relkind(t), 'v');
        // t is now of kind 'v', and that is what gets reported, not that a rule with this name
        // exists already.
        EXPECT_ZQ_ERROR(define_rule("_RETURN", "t", CMD_SELECT, true, list_make1(action)),
                        ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE, "\"t\" is already a view");

        /* A table with a row keeps it. */
        Oid full = create_relation("full");
        Relation rel = heap_open(full, RowExclusiveLock);
        // The second value is a dummy: the 'n' in nulls marks column b as null, so its Datum is
        // not looked at.
        Datum values[2] = {Int32GetDatum(1), (Datum)0};
        char nulls[2] = {' ', 'n'};
        simple_heap_insert(rel, heap_formtuple(RelationGetDescr(rel), values, nulls));
        // Closing with NoLock gives up the reference but keeps the row lock on the table until the
        // transaction ends.
        heap_close(rel, NoLock);
        // Makes the new row visible to the check that looks for rows in the table.
        CommandCounterIncrement();
        // The copied action still has t as its *OLD* and *NEW*, so both entries are pointed at
        // full before the rule is defined on it. Working on a copy leaves the first action as it
        // was.
        Query *fullaction = (Query *)copyObject(action);
        ((RangeTblEntry *)linitial(fullaction->rtable))->relid = full;
        ((RangeTblEntry *)lsecond(fullaction->rtable))->relid = full;
        EXPECT_ZQ_ERROR(define_rule("_RETURN", "full", CMD_SELECT, true, list_make1(fullaction)),
                        ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE,
                        "could not convert table \"full\" to a view because it is not empty");
        // The refused conversion must leave the relation an ordinary table.
        EXPECT_EQ(get_rel_relkind(full), 'r');
    });
}

TEST_F(RewriterTest, RulesSurviveStoreAndReload)
{
    InBackend([] {
        Oid t = create_relation("t");
        Oid log = create_relation("log");
        /* WHERE old.a <> new.a, with an action using both. */
        OpExpr *qual = makeNode(OpExpr);
        qual->opno = 6207; /* int4 <> */
        qual->opresulttype = BOOLOID;
        qual->args = list_make2(var_a(1), var_a(2));
        Query *action = insert_new_into(t, log);
        // Copied before the rule is defined, so whatever DefineQueryRewrite does to the action it
        // is given cannot reach the tree used for comparison.
        List *expected = list_make1(copyObject(action));
        define_rule("r", "t", CMD_UPDATE, false, list_make1(action), (Node *)qual);
        EXPECT_TRUE(has_rules(t));

        // Holds a reference to the cache entry while its rules are examined; the RelationClose
        // below gives it back.
        Relation rel = RelationIdGetRelation(t);
        ASSERT_NE(rel->rules, nullptr);
        ASSERT_EQ(rel->rules->numLocks, 1);
        RewriteRule *rule = rel->rules->rules[0];
        EXPECT_EQ(rule->event, CMD_UPDATE);
        // define_rule names no column, and a rule on the whole relation is read back with attrno
        // -1.
        EXPECT_EQ(rule->attrno, -1);
        EXPECT_FALSE(rule->isInstead);
        EXPECT_TRUE(equal(rule->qual, qual));
        /* The stored actions carry the rule's owner as checkAsUser. */
        setRuleCheckAsUser_Query((Query *)linitial(expected), GetUserId());
        EXPECT_TRUE(equal(rule->actions, expected));
        // Taken out before the close because the rule belongs to the cache entry, which is rebuilt
        // once the rule is replaced.
        Oid ruleOid = rule->ruleId;
        RelationClose(rel);

        // Rule names are unique within a relation whatever the event: this is a DELETE rule, the
        // stored one is for UPDATE, and they still collide.
        EXPECT_ZQ_ERROR(define_rule("r", "t", CMD_DELETE, false, list_make1(nothing_action(t))),
                        ERRCODE_DUPLICATE_OBJECT, "rule \"r\" for relation \"t\" already exists");
        /* OR REPLACE keeps the row and its OID. */
        RuleStmt *stmt = makeNode(RuleStmt);
        // Built by hand because define_rule has no way to set orReplace.
        stmt->relation = makeRangeVar(nullptr, (char *)"t");
        stmt->name = (char *)"r";
        stmt->eventKind = CMD_DELETE;
        stmt->isInstead = true;
        stmt->ruleActions = list_make1(nothing_action(t));
        stmt->orReplace = true;
        DefineQueryRewrite(stmt);
        CommandCounterIncrement();
        rel = RelationIdGetRelation(t);
        // The same OID with a different event shows that the existing row was updated, not deleted
        // and inserted again.
        EXPECT_EQ(rel->rules->rules[0]->ruleId, ruleOid);
        EXPECT_EQ(rel->rules->rules[0]->event, CMD_DELETE);
        RelationClose(rel);
    });
}

TEST_F(RewriterTest, RenameAndRemove)
{
    InBackend([] {
        Oid t = create_relation("t");
        define_rule("r", "t", CMD_DELETE, true, list_make1(nothing_action(t)));
        // Two rules on different events, so that one is left when the other is removed further
        // down.
        define_rule("s", "t", CMD_INSERT, true, list_make1(nothing_action(t)));
        RenameRewriteRule(t, "s", "s2");
        CommandCounterIncrement();
        EXPECT_TRUE(IsDefinedRewriteRule(t, "s2"));
        EXPECT_FALSE(IsDefinedRewriteRule(t, "s"));
        // Renaming is held to the same uniqueness as defining: "r" is taken by the DELETE rule,
        // although "s2" is for INSERT.
        EXPECT_ZQ_ERROR(RenameRewriteRule(t, "s2", "r"), ERRCODE_DUPLICATE_OBJECT,
                        "rule \"r\" for relation \"t\" already exists");

        /* relhasrules stays while a rule is left. */
        RemoveRewriteRule(t, "r", DROP_RESTRICT);
        // Each removal has to become visible before has_rules reads the flag or the next command
        // looks for a rule.
        CommandCounterIncrement();
        EXPECT_TRUE(has_rules(t));
        RemoveRewriteRule(t, "s2", DROP_RESTRICT);
        CommandCounterIncrement();
        // Only with the last rule gone does the flag go back to false.
        EXPECT_FALSE(has_rules(t));
        EXPECT_ZQ_ERROR(RemoveRewriteRule(t, "r", DROP_RESTRICT), ERRCODE_UNDEFINED_OBJECT,
                        "rule \"r\" for relation \"t\" does not exist");
    });
}

} // namespace
