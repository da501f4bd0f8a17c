/*
 * Query tree manipulation for the rewriter.
 *
 * Splicing a rule action into the query it fires on shifts range-table
 * positions (OffsetVarNodes), redirects *OLD* to the rule's relation
 * (ChangeVarNodes), replaces *NEW* by the incoming target list (ResolveNew)
 * and ANDs conditions into the WHERE clause (AddQual, AddInvertedQual).
 *
 * Invariants the walkers rely on:
 *  - A Var or Aggref refers to the query varlevelsup/agglevelsup levels
 *    out of the one holding it; every walker that enters a sub-Query
 *    raises its notion of the current level by one and restores it.
 *  - Join-tree positions (RangeTblRef, JoinExpr, InClauseInfo) and a
 *    Query's resultRelation and rowMarks belong to the query they sit in,
 *    so they are touched only when the wanted level is 0 and only outside
 *    sub-queries.
 * Everything but ResolveNew changes the tree in place.
 */
#include "server/access/common/attnum.h"
#include "server/catalog/catalog_oids.h"
#include "server/parser/parsetree.h"
#include "server/rewrite/rewriteManip.h"

#include <cstring>

#include "server/foundation/elog.h"
#include "server/nodes/bitmapset.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodeFuncs.h"
#include "server/optimizer/clauses.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_relation.h"

namespace
{

/* ---- position shifts ------------------------------------------------- */

/* A relid set with every member moved by offset. */
static Bitmapset *offset_relid_set(Bitmapset *relids, int offset)
{
    // Drains a copy, because bms_first_member takes each member it returns out of the set; relids
    // itself stays whole. Collecting into a fresh set keeps shifted members from being met again:
    // {1,3} with offset 2 gives {3,5}.
    Bitmapset *result = nullptr;
    Bitmapset *tmprelids = bms_copy(relids);
    int rtindex;
    while ((rtindex = bms_first_member(tmprelids)) >= 0)
        result = bms_add_member(result, rtindex + offset);
    bms_free(tmprelids);
    return result;
}

/* A copy of relids with oldrelid replaced by newrelid (unchanged when
 * oldrelid is not a member). */
static Bitmapset *change_relid_set(Bitmapset *relids, int oldrelid, int newrelid)
{
    // Returns the very set passed in, not a copy, when there is nothing to replace; the callers
    // just store it back.
    if (!bms_is_member(oldrelid, relids))
        return relids;
    // Works on a copy so that whoever else points to the old set doesn't see the change. If
    // newrelid is already a member the two merge: {1,2} with 1 replaced by 2 gives {2}.
    relids = bms_copy(relids);
    relids = bms_del_member(relids, oldrelid);
    return bms_add_member(relids, newrelid);
}


struct OffsetVarNodesContext {
    int offset;
    // Level, counted from the query being walked, that a Var must have to be shifted; raised by
    // one inside each sub-Query.
    int sublevels_up;
};

// Shifts positions in place. It never returns true, since a true result would end the walk and
// leave the rest of the tree unshifted.
static bool OffsetVarNodes_walker(Node *node, void *ctx)
{
    auto *context = (OffsetVarNodesContext *)ctx;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *)node;
        // The same target looks one level further away from inside a sub-Query: starting at 0, a
        // Var directly in the tree matches with varlevelsup 0, one inside a sub-Query with
        // varlevelsup 1.
        if ((int)var->varlevelsup == context->sublevels_up) {
            var->varno += context->offset;
            // varnoold moves along with varno so that the two keep naming the same entry.
            var->varnoold += context->offset;
        }
        return false;
    }
    if (IsA(node, RangeTblRef)) {
        if (context->sublevels_up == 0)
            ((RangeTblRef *)node)->rtindex += context->offset;
        return false;
    }
    if (IsA(node, JoinExpr)) {
        if (context->sublevels_up == 0)
            ((JoinExpr *)node)->rtindex += context->offset;
        /* fall through to examine the children */
    }
    if (IsA(node, InClauseInfo)) {
        InClauseInfo *ininfo = (InClauseInfo *)node;
        if (context->sublevels_up == 0) {
            ininfo->lefthand = offset_relid_set(ininfo->lefthand, context->offset);
            ininfo->righthand = offset_relid_set(ininfo->righthand, context->offset);
        }
        /* fall through to examine the children */
    }
    if (IsA(node, Query)) {
        // The context is shared by the whole walk, so the raise must be undone before siblings of
        // this sub-Query are visited.
        context->sublevels_up++;
        bool result = query_tree_walker((Query *)node, OffsetVarNodes_walker, ctx, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, OffsetVarNodes_walker, ctx);
}

// Both positions count from 1 in the range table of the query at sublevels_up.
struct ChangeVarNodesContext {
    int rt_index;
    int new_index;
    int sublevels_up;
};

// Same walk as OffsetVarNodes_walker, but only references equal to rt_index change. Each node is
// visited once, so swapping two positions takes three calls through an unused number: 1 to 9, 2 to
// 1, 9 to 2.
static bool ChangeVarNodes_walker(Node *node, void *ctx)
{
    auto *context = (ChangeVarNodesContext *)ctx;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *)node;
        if ((int)var->varlevelsup == context->sublevels_up && (int)var->varno == context->rt_index) {
            var->varno = context->new_index;
            var->varnoold = context->new_index;
        }
        return false;
    }
    if (IsA(node, RangeTblRef)) {
        RangeTblRef *rtr = (RangeTblRef *)node;
        if (context->sublevels_up == 0 && rtr->rtindex == context->rt_index)
            rtr->rtindex = context->new_index;
        return false;
    }
    if (IsA(node, JoinExpr)) {
        JoinExpr *j = (JoinExpr *)node;
        if (context->sublevels_up == 0 && j->rtindex == context->rt_index)
            j->rtindex = context->new_index;
    }
    if (IsA(node, InClauseInfo)) {
        InClauseInfo *ininfo = (InClauseInfo *)node;
        if (context->sublevels_up == 0) {
            // change_relid_set leaves the set alone when rt_index is not in it, so no membership
            // test is needed here.
            ininfo->lefthand =
                change_relid_set(ininfo->lefthand, context->rt_index, context->new_index);
            ininfo->righthand =
                change_relid_set(ininfo->righthand, context->rt_index, context->new_index);
        }
    }
    if (IsA(node, Query)) {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *)node, ChangeVarNodes_walker, ctx, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, ChangeVarNodes_walker, ctx);
}

struct IncrementVarSublevelsUpContext {
    int delta_sublevels_up;
    // Lowest level that still points outside the tree being moved; references below it are local
    // to the tree and must keep their level.
    int min_sublevels_up;
};

// With delta 1 and min 0, a Var of level 0 becomes level 1. Inside a sub-Query min is 1, so a
// level 0 Var there, which refers to the sub-Query itself, stays, while level 1 becomes 2.
static bool IncrementVarSublevelsUp_walker(Node *node, void *ctx)
{
    auto *context = (IncrementVarSublevelsUpContext *)ctx;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *)node;
        if ((int)var->varlevelsup >= context->min_sublevels_up)
            var->varlevelsup += context->delta_sublevels_up;
        return false;
    }
    if (IsA(node, Aggref)) {
        Aggref *agg = (Aggref *)node;
        if ((int)agg->agglevelsup >= context->min_sublevels_up)
            agg->agglevelsup += context->delta_sublevels_up;
        /* the argument may hold outer Vars too */
    }
    if (IsA(node, Query)) {
        // Entering a sub-Query makes one more level local, hence the threshold rises rather than
        // the delta.
        context->min_sublevels_up++;
        bool result = query_tree_walker((Query *)node, IncrementVarSublevelsUp_walker, ctx, 0);
        context->min_sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, IncrementVarSublevelsUp_walker, ctx);
}

/* ---- usage tests ------------------------------------------------------ */

struct RangeTableEntryUsedContext {
    int rt_index;
    int sublevels_up;
};

// Returns true at the first reference found, which ends the walk at once. It covers the same node
// kinds that ChangeVarNodes_walker would renumber.
static bool rangeTableEntry_used_walker(Node *node, void *ctx)
{
    auto *context = (RangeTableEntryUsedContext *)ctx;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *)node;
        return (int)var->varlevelsup == context->sublevels_up &&
               (int)var->varno == context->rt_index;
    }
    if (IsA(node, RangeTblRef))
        return context->sublevels_up == 0 && ((RangeTblRef *)node)->rtindex == context->rt_index;
    if (IsA(node, JoinExpr)) {
        if (context->sublevels_up == 0 && ((JoinExpr *)node)->rtindex == context->rt_index)
            return true;
    }
    if (IsA(node, InClauseInfo)) {
        InClauseInfo *ininfo = (InClauseInfo *)node;
        if (context->sublevels_up == 0 && (bms_is_member(context->rt_index, ininfo->lefthand) ||
                                           bms_is_member(context->rt_index, ininfo->righthand)))
            return true;
    }
    if (IsA(node, Query)) {
        // Restored below even when a match was found, as the result is held until the level is
        // lowered again.
        context->sublevels_up++;
        bool result = query_tree_walker((Query *)node, rangeTableEntry_used_walker, ctx, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, rangeTableEntry_used_walker, ctx);
}

struct AttributeUsedContext {
    int rt_index;
    int attno;
    int sublevels_up;
};

// Looks at Vars alone: a RangeTblRef, JoinExpr or InClauseInfo names a relation but no column, so
// it can't count as a use of attno.
static bool attribute_used_walker(Node *node, void *ctx)
{
    auto *context = (AttributeUsedContext *)ctx;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *)node;
        // The column must match exactly. A whole-row Var has varattno 0 and matches only a search
        // for attno 0, not one for a single column.
        return (int)var->varlevelsup == context->sublevels_up &&
               (int)var->varno == context->rt_index && var->varattno == context->attno;
    }
    if (IsA(node, Query)) {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *)node, attribute_used_walker, ctx, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, attribute_used_walker, ctx);
}

// The context is a bare int, the current depth below the starting tree. An Aggref counts when its
// agglevelsup equals that depth, so a sub-query's own aggregates (level 0 at depth 1) are passed
// over.
static bool checkExprHasAggs_walker(Node *node, void *ctx)
{
    int *sublevels_up = (int *)ctx;
    if (node == nullptr)
        return false;
    if (IsA(node, Aggref)) {
        if ((int)((Aggref *)node)->agglevelsup == *sublevels_up)
            return true;
        /* an outer aggregate: its argument may still hold one of ours */
    }
    if (IsA(node, Query)) {
        (*sublevels_up)++;
        bool result = query_tree_walker((Query *)node, checkExprHasAggs_walker, ctx, 0);
        (*sublevels_up)--;
        return result;
    }
    return expression_tree_walker(node, checkExprHasAggs_walker, ctx);
}

// Needs no level count, since a SubLink counts wherever it is found. The search ends at the
// SubLink node, before its sub-query would be entered.
static bool checkExprHasSubLink_walker(Node *node, void *ctx)
{
    if (node == nullptr)
        return false;
    if (IsA(node, SubLink))
        return true;
    return expression_tree_walker(node, checkExprHasSubLink_walker, ctx);
}

/* ---- NEW substitution ------------------------------------------------ */

struct ResolveNewContext {
    // Position whose Vars are replaced, valid at sublevels_up, which rises inside sub-queries as
    // in the other walkers.
    int target_varno;
    int sublevels_up;
    // Consulted only for whole-row references, to list the columns of the target.
    RangeTblEntry *target_rte;
    List *targetlist;
    int event;
    // Used only when event is CMD_UPDATE and the target list lacks the column.
    int update_varno;
    bool inserted_sublink; /* a substitution brought in a SubLink */
};

static Node *resolve_one_var(Var *var, ResolveNewContext *context);

// Builds a new tree instead of editing the old one. Matching Vars go to resolve_one_var, and the
// replacement is not walked again, so references inside a substituted expression are not
// themselves substituted.
static Node *ResolveNew_mutator(Node *node, void *ctx)
{
    auto *context = (ResolveNewContext *)ctx;
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var)) {
        Var *var = (Var *)node;
        if ((int)var->varno == context->target_varno &&
            (int)var->varlevelsup == context->sublevels_up)
            return resolve_one_var(var, context);
        /* otherwise fall through to copy the Var normally */
    } else if (IsA(node, Query)) {
        /* A sub-query gets its own sub-link mark from what lands in it. */
        bool save_inserted_sublink = context->inserted_sublink;
        // Cleared so that, after the mutation, the flag tells only about this sub-query; the saved
        // value is put back afterwards so that the enclosing query's mark is neither lost nor set
        // by a nested one.
        context->inserted_sublink = false;
        context->sublevels_up++;
        Query *newnode = (Query *)query_tree_mutator((Query *)node, ResolveNew_mutator, ctx, 0);
        // The mark is only ever raised: a sub-query that had SubLinks before keeps its mark when
        // nothing was inserted.
        if (context->inserted_sublink)
            newnode->hasSubLinks = true;
        context->sublevels_up--;
        context->inserted_sublink = save_inserted_sublink;
        return (Node *)newnode;
    }
    return expression_tree_mutator(node, ResolveNew_mutator, ctx);
}

/* The replacement of one column reference to the target position. */
static Node *resolve_column(Var *var, ResolveNewContext *context)
{
    // Entries are found by resno, not by list position: a Var with varattno 3 takes the entry
    // whose resno is 3, wherever it stands.
    TargetEntry *tle = get_tle_by_resno(context->targetlist, var->varattno);
    if (tle == nullptr) {
        if (context->event == CMD_UPDATE) {
            /* An UPDATE leaves the column as it was. */
            Var *same = (Var *)copyObject(var);
            // Only the position changes; varattno and varlevelsup come from the original. With
            // update_varno 5, a reference to column 3 of position 2 becomes column 3 of position
            // 5.
            same->varno = context->update_varno;
            same->varnoold = context->update_varno;
            return (Node *)same;
        }
        // For a domain type the null goes through the domain coercion, so that a domain constraint
        // such as NOT NULL still applies to it.
        return coerce_to_domain((Node *)makeNullConst(var->vartype), InvalidOid, var->vartype,
                                COERCE_IMPLICIT_CAST, false, false);
    }
    // Each reference needs its own copy: one entry may replace several Vars at different depths,
    // and the level shift below edits the expression in place.
    Node *n = (Node *)copyObject(tle->expr);
    // The target list is written for the query the Var refers to. Placed varlevelsup levels
    // deeper, its outward references must reach that much further: for a Var of level 1, a level 0
    // Var in the expression becomes level 1.
    if (var->varlevelsup > 0)
        IncrementVarSublevelsUp(n, (int)var->varlevelsup, 0);
    if (checkExprHasSubLink(n))
        context->inserted_sublink = true;
    return n;
}

// Splits single-column from whole-row references. The second kind comes back here once per
// expanded column.
static Node *resolve_one_var(Var *var, ResolveNewContext *context)
{
    if (var->varattno != InvalidAttrNumber)
        return resolve_column(var, context);

    /* A whole-row reference becomes a ROW of the resolved columns. */
    List *fields = NIL;
    // The expansion carries over varno and varlevelsup, so the column Vars it yields resolve just
    // as if they had been written singly. A named row type keeps places for dropped columns so
    // that fields line up with the type's attributes; a RECORD has no such layout.
    expandRTE(context->target_rte, var->varno, var->varlevelsup,
              var->vartype != RECORDOID /* keep dropped columns */, nullptr, &fields);
    List *resolved = NIL;
    ListCell *lc;
    foreach (lc, fields) {
        Node *field = (Node *)lfirst(lc);
        // Fields that aren't Vars, such as the nulls that fill dropped columns, are taken as they
        // are; skipping them would shift the later fields.
        if (IsA(field, Var))
            field = resolve_one_var((Var *)field, context);
        resolved = lappend(resolved, field);
    }
    RowExpr *rowexpr = makeNode(RowExpr);
    rowexpr->args = resolved;
    // Keeps the type of the replaced Var, so the expressions around it still see the type they
    // were built for.
    rowexpr->row_typeid = var->vartype;
    rowexpr->row_format = COERCE_IMPLICIT_CAST;
    return (Node *)rowexpr;
}

} // namespace

// A Query at the top is walked directly with query_tree_walker. Through the walker's own Query
// case its level would be raised by one, and its own Vars would no longer match. The range table
// is not rearranged here; the caller must place the entries to fit the new positions.
void OffsetVarNodes(Node *node, int offset, int sublevels_up)
{
    OffsetVarNodesContext context{offset, sublevels_up};
    /* A whole Query at level 0 owns its result relation and row marks;
     * those of its sub-queries are left alone. */
    if (node != nullptr && IsA(node, Query)) {
        Query *qry = (Query *)node;
        if (sublevels_up == 0) {
            // Zero means the query has no result relation, as in a SELECT, and must stay zero.
            // With offset 2, position 1 becomes 3.
            if (qry->resultRelation != 0)
                qry->resultRelation += offset;
            ListCell *l;
            foreach (l, qry->rowMarks)
                lfirst_int(l) += offset;
        }
        query_tree_walker(qry, OffsetVarNodes_walker, &context, 0);
        return;
    }
    OffsetVarNodes_walker(node, &context);
}

// Treats a top-level Query as OffsetVarNodes does: its own positions are changed here, the rest by
// the walker without raising the level.
void ChangeVarNodes(Node *node, int rt_index, int new_index, int sublevels_up)
{
    ChangeVarNodesContext context{rt_index, new_index, sublevels_up};
    if (node != nullptr && IsA(node, Query)) {
        Query *qry = (Query *)node;
        if (sublevels_up == 0) {
            // Needs no test for zero, because range-table positions start at 1 and a valid
            // rt_index can't match it.
            if (qry->resultRelation == rt_index)
                qry->resultRelation = new_index;
            ListCell *l;
            foreach (l, qry->rowMarks)
                if (lfirst_int(l) == rt_index)
                    lfirst_int(l) = new_index;
        }
        query_tree_walker(qry, ChangeVarNodes_walker, &context, 0);
        return;
    }
    ChangeVarNodes_walker(node, &context);
}

// query_or_expression_tree_walker enters a top-level Query without calling the walker on it, so
// min_sublevels_up applies to that query's own Vars; any other node goes straight to the walker.
void IncrementVarSublevelsUp(Node *node, int delta_sublevels_up, int min_sublevels_up)
{
    IncrementVarSublevelsUpContext context{delta_sublevels_up, min_sublevels_up};
    query_or_expression_tree_walker(node, IncrementVarSublevelsUp_walker, &context, 0);
}

bool rangeTableEntry_used(Node *node, int rt_index, int sublevels_up)
{
    RangeTableEntryUsedContext context{rt_index, sublevels_up};
    return query_or_expression_tree_walker(node, rangeTableEntry_used_walker, &context, 0);
}

bool attribute_used(Node *node, int rt_index, int attno, int sublevels_up)
{
    AttributeUsedContext context{rt_index, attno, sublevels_up};
    return query_or_expression_tree_walker(node, attribute_used_walker, &context, 0);
}

bool checkExprHasAggs(Node *node)
{
    int sublevels_up = 0;
    return query_or_expression_tree_walker(node, checkExprHasAggs_walker, &sublevels_up, 0);
}

// The flag keeps the walk out of sub-queries in FROM, whose SubLinks are recorded in their own
// hasSubLinks.
bool checkExprHasSubLink(Node *node)
{
    return query_or_expression_tree_walker(node, checkExprHasSubLink_walker, nullptr,
                                           QTW_IGNORE_RT_SUBQUERIES);
}

/* True when the query's first two range-table entries are a rule's *OLD*
 * and *NEW*. */
static bool holds_rule_placeholders(Query *query)
{
    // Guards linitial and lsecond below, which need two entries. The order is part of the test:
    // *OLD* must stand at PRS2_OLD_VARNO and *NEW* at PRS2_NEW_VARNO.
    if (list_length(query->rtable) < 2)
        return false;
    auto *rte1 = (RangeTblEntry *)linitial(query->rtable);
    auto *rte2 = (RangeTblEntry *)lsecond(query->rtable);
    return strcmp(rte1->eref->aliasname, "*OLD*") == 0 &&
           strcmp(rte2->eref->aliasname, "*NEW*") == 0;
}

// Anything but an INSERT, null included, comes back as it is. An INSERT is checked for
// placeholders first, and only then is its single FROM item followed to the SELECT.
Query *getInsertSelectQuery(Query *parsetree, Query ***subquery_ptr)
{
    // Cleared before any return, so a null there tells the caller that the result is the action
    // itself.
    if (subquery_ptr != nullptr)
        *subquery_ptr = nullptr;
    if (parsetree == nullptr || parsetree->commandType != CMD_INSERT)
        return parsetree;
    /* An INSERT ... VALUES action holds the placeholders itself. */
    if (holds_rule_placeholders(parsetree))
        return parsetree;
    Assert(parsetree->jointree && IsA(parsetree->jointree, FromExpr));
    if (list_length(parsetree->jointree->fromlist) != 1)
        elog(ERROR, "expected to find SELECT subquery");
    RangeTblRef *rtr = (RangeTblRef *)linitial(parsetree->jointree->fromlist);
    // The cast above is provisional; the node tag is checked before rtindex is read, since a FROM
    // item may also be a JoinExpr.
    if (!IsA(rtr, RangeTblRef))
        elog(ERROR, "expected to find SELECT subquery");
    RangeTblEntry *selectrte = rt_fetch(rtr->rtindex, parsetree->rtable);
    Query *selectquery = selectrte->subquery;
    if (!(selectquery && IsA(selectquery, Query) && selectquery->commandType == CMD_SELECT))
        elog(ERROR, "expected to find SELECT subquery");
    if (!holds_rule_placeholders(selectquery))
        elog(ERROR, "could not find rule placeholders");
    // Hands out the address of the field inside the range-table entry, so the caller can put
    // another SELECT in its place; it is usable only as long as that entry exists.
    if (subquery_ptr != nullptr)
        *subquery_ptr = &selectrte->subquery;
    return selectquery;
}

void AddQual(Query *parsetree, Node *qual)
{
    if (qual == nullptr)
        return;
    // Tested before jointree is touched, since a utility statement has no WHERE clause to add to.
    if (parsetree->commandType == CMD_UTILITY) {
        /* A NOTIFY fires whatever the condition: it is dropped. */
        if (parsetree->utilityStmt && IsA(parsetree->utilityStmt, NotifyStmt))
            return;
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("conditional utility statements are not implemented")));
    }
    // The top query of a set operation only combines its branches, so it has no WHERE clause that
    // could filter their rows.
    if (parsetree->setOperations != nullptr)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("conditional UNION/INTERSECT/EXCEPT statements are not implemented")));
    // The same condition may be added to several queries; with a shared tree, a later in-place
    // change such as OffsetVarNodes in one would show in the others.
    Node *copy = (Node *)copyObject(qual);
    parsetree->jointree->quals = make_and_qual(parsetree->jointree->quals, copy);
    // Testing the added part is enough, since the mark already speaks for the rest of the query.
    // Once true, it is not reset.
    if (!parsetree->hasSubLinks)
        parsetree->hasSubLinks = checkExprHasSubLink(copy);
}

void AddInvertedQual(Query *parsetree, Node *qual)
{
    if (qual == nullptr)
        return;
    /* Rows for which the condition is false or null qualify. */
    BooleanTest *invqual = makeNode(BooleanTest);
    // Linked without a copy, because AddQual copies the whole new node, qual included.
    invqual->arg = (Expr *)qual;
    invqual->booltesttype = IS_NOT_TRUE;
    AddQual(parsetree, (Node *)invqual);
}

// A top-level Query is mutated without raising the level, so its own Vars are matched at
// sublevels_up. Its mark for inserted SubLinks is set here, as the mutator does so only for nested
// queries.
Node *ResolveNew(Node *node, int target_varno, int sublevels_up, RangeTblEntry *target_rte,
                 List *targetlist, int event, int update_varno)
{
    ResolveNewContext context{target_varno, sublevels_up, target_rte, targetlist,
                              event,        update_varno, false};
    if (node != nullptr && IsA(node, Query)) {
        Query *newnode = (Query *)query_tree_mutator((Query *)node, ResolveNew_mutator, &context, 0);
        if (context.inserted_sublink)
            newnode->hasSubLinks = true;
        return (Node *)newnode;
    }
    // For a bare expression the inserted_sublink result ends with the context; a caller that puts
    // the expression into a query has to keep that query's hasSubLinks right itself.
    return ResolveNew_mutator(node, &context);
}
