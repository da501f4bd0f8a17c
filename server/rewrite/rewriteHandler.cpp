/*
 * The query rewriter.
 *
 * QueryRewrite runs two passes over an analysed Query:
 *  1. RewriteQuery applies the rules of the result relation of INSERT,
 *     UPDATE and DELETE.  Each firing rule adds its actions (spliced onto
 *     the incoming query by rewriteRuleAction); INSTEAD rules drop the
 *     incoming query, qualified INSTEAD rules restrict it by the negation
 *     of their conditions.  The produced queries are rewritten again, and
 *     a (relation, event) pair met twice on the way down is infinite
 *     recursion.
 *  2. fireRIRrules expands views: every range-table entry of a relation
 *     with an ON SELECT rule becomes a sub-query entry holding the rule's
 *     action, itself expanded; a view met again while it is being
 *     expanded is infinite recursion.
 * Then the command tag is given to one query.
 *
 * Invariants: in a stored rule action position 1 is *OLD* and position 2
 * *NEW*; every relation the tree names is already locked by analysis or
 * by AcquireRewriteLocks, so relations are reopened here with NoLock.
 */
#include "server/catalog/catalog_oids.h"
#include "server/rewrite/rewriteHandler.h"

#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodeFuncs.h"
#include "server/optimizer/clauses.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_relation.h"
#include "server/rewrite/rewriteManip.h"
#include "server/storage/lmgr/lock.h"
#include "server/types/format_type.h"

namespace
{

/* Privilege bit that row locking adds to a relation entry. */
constexpr AclMode kUpdatePrivilege = 4;

/* A (relation, event) pair of the rules being expanded. */
struct RewriteEvent {
    // The pair counts as a whole: an INSERT rule on a table may lead to an UPDATE of the same
    // table, but not back to an INSERT whose rules produce queries again.
    Oid relation;
    CmdType event;
};

// Range-table positions start at 1 and list positions at 0, so position 3 is list element 2.
// Position 0, meaning "no relation", must not be passed.
static RangeTblEntry *rte_at(List *rtable, int index)
{
    Assert(index >= 1 && index <= list_length(rtable));
    return (RangeTblEntry *)list_nth(rtable, index - 1);
}

/* ---- locks ---------------------------------------------------------- */

static bool acquireLocksOnSubLinks(Node *node, void *context);

/* Replaces join alias Vars of columns dropped since the tree was stored
 * by null int4 constants. */
static void neutralise_dropped_join_columns(Query *parsetree, RangeTblEntry *rte, int rt_index)
{
    // The list is rebuilt with the same length, because join columns are addressed by their place
    // in it. If the second of a, b, c was dropped, the result is a, null, c, and c is still the
    // third.
    List *newaliasvars = NIL;
    ListCell *ll;
    foreach (ll, rte->joinaliasvars) {
        Node *aliasvar = (Node *)lfirst(ll);
        // Entries that are no plain Var, such as merged join columns, are kept as they are.
        if (aliasvar != nullptr && IsA(aliasvar, Var)) {
            Var *var = (Var *)aliasvar;
            if (var->varlevelsup == 0) {
                // A join refers only to entries that stand before it in the range table; anything
                // else means a damaged tree.
                if ((int)var->varno >= rt_index)
                    elog(ERROR, "unexpected varno %d in JOIN RTE %d", (int)var->varno, rt_index);
                RangeTblEntry *curinputrte = rte_at(parsetree->rtable, (int)var->varno);
                if (get_rte_attribute_is_dropped(curinputrte, var->varattno))
                    aliasvar = (Node *)makeNullConst(INT4OID);
            }
        }
        newaliasvars = lappend(newaliasvars, aliasvar);
    }
    rte->joinaliasvars = newaliasvars;
}

} // namespace

// Prepares a stored tree for use: its relations were not locked by the analysis of the current
// statement, and columns may have been dropped since it was stored. It changes the tree in place,
// so callers pass a copy, and it must run before the tree is expanded with NoLock opens.
void AcquireRewriteLocks(Query *parsetree)
{
    // The function calls itself for nested sub-queries and sub-selects, so a deep tree could use
    // up the stack.
    check_stack_depth();
    int rt_index = 0;
    ListCell *l;
    foreach (l, parsetree->rtable) {
        auto *rte = (RangeTblEntry *)lfirst(l);
        rt_index++;
        switch (rte->rtekind) {
        case RTE_RELATION: {
            // The mode is picked by the use to come, so that no stronger lock has to be requested
            // later: with target 3 and a row mark on 4, entry 3 gets RowExclusiveLock, entry 4
            // RowShareLock and the others AccessShareLock.
            LockMode lockmode;
            if (rt_index == parsetree->resultRelation)
                lockmode = RowExclusiveLock;
            else if (list_member_int(parsetree->rowMarks, rt_index))
                lockmode = RowShareLock;
            else
                lockmode = AccessShareLock;
            Relation rel = heap_open(rte->relid, lockmode);
            // Closing with NoLock gives back the reference and keeps the lock until the
            // transaction ends.
            heap_close(rel, NoLock);
            break;
        }
        // The join's inputs come earlier in the range table, so their relations are locked by now
        // and their columns cannot be dropped during the check.
        case RTE_JOIN:
            neutralise_dropped_join_columns(parsetree, rte, rt_index);
            break;
        case RTE_SUBQUERY:
            AcquireRewriteLocks(rte->subquery);
            break;
        default:
            break;
        }
    }
    // Sub-queries in the range table were handled by the loop, so the walker leaves them out.
    if (parsetree->hasSubLinks)
        query_tree_walker(parsetree, acquireLocksOnSubLinks, nullptr, QTW_IGNORE_RT_SUBQUERIES);
}

namespace
{

static bool acquireLocksOnSubLinks(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    // The sub-select is handled here, and the walk then continues into the link's other parts,
    // such as the expression compared with it.
    if (IsA(node, SubLink))
        AcquireRewriteLocks((Query *)((SubLink *)node)->subselect);
    /* The walker does not enter the sub-select itself. */
    return expression_tree_walker(node, acquireLocksOnSubLinks, context);
}

/* ---- target lists ----------------------------------------------------- */

/* The innermost source of a chain of field or element assignments. */
static Node *get_assignment_input(Node *node)
{
    // Returns one level at a time and null once the node is no assignment, so a caller can loop
    // down to the column itself.
    if (node == nullptr)
        return nullptr;
    if (IsA(node, FieldStore))
        return (Node *)((FieldStore *)node)->arg;
    // An ArrayRef without an assigned expression merely reads an element and ends the chain.
    if (IsA(node, ArrayRef) && ((ArrayRef *)node)->refassgnexpr != nullptr)
        return (Node *)((ArrayRef *)node)->refexpr;
    return nullptr;
}

/* Combines two assignments to the same column, the prior first. */
static TargetEntry *process_matched_tle(TargetEntry *src_tle, TargetEntry *prior_tle,
                                        const char *attrName)
{
    // First assignment to this column: there is nothing to combine.
    if (prior_tle == nullptr)
        return src_tle;
    Node *src_expr = (Node *)src_tle->expr;
    Node *prior_expr = (Node *)prior_tle->expr;
    Node *src_input = get_assignment_input(src_expr);
    Node *prior_input = get_assignment_input(prior_expr);
    // "SET a = 1, a = 2" fails here, as neither side is a partial assignment. "SET a[1] = 1, a[2]
    // = 2" goes on, both sides being element assignments of the same type.
    if (src_input == nullptr || prior_input == nullptr || exprType(src_expr) != exprType(prior_expr))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("multiple assignments to same column \"%s\"", attrName)));

    /* Both must assign into the same expression. */
    Node *priorbottom = prior_input;
    // The prior side may already be a combination. After a[1] and a[2] it is a[2] around a[1]
    // around column a; the loop peels off both so that a can be compared with the input of a third
    // assignment.
    for (;;) {
        Node *newbottom = get_assignment_input(priorbottom);
        if (newbottom == nullptr)
            break;
        priorbottom = newbottom;
    }
    if (!equal(priorbottom, src_input))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("multiple assignments to same column \"%s\"", attrName)));

    Node *newexpr;
    if (IsA(src_expr, FieldStore)) {
        FieldStore *fstore = makeNode(FieldStore);
        if (IsA(prior_expr, FieldStore)) {
            // Two field stores become one: c.x = 1 followed by c.y = 2 gives values (1, 2) for
            // fields (x, y), with the prior's base. The value and field lists must stay in step,
            // so both are joined in the same order.
            memcpy((void *)fstore, (void *)prior_expr, sizeof(FieldStore));
            // The lists are copied first because list_concat changes its first argument, which
            // would alter the prior expression.
            fstore->newvals = list_concat(list_copy(((FieldStore *)prior_expr)->newvals),
                                          list_copy(((FieldStore *)src_expr)->newvals));
            fstore->fieldnums = list_concat(list_copy(((FieldStore *)prior_expr)->fieldnums),
                                            list_copy(((FieldStore *)src_expr)->fieldnums));
        } else {
            /* A field store into an array element assignment. */
            memcpy((void *)fstore, (void *)src_expr, sizeof(FieldStore));
            // The prior assignment becomes the base of the new one, so it is evaluated first and
            // its result is not lost.
            fstore->arg = (Expr *)prior_expr;
        }
        newexpr = (Node *)fstore;
    } else if (IsA(src_expr, ArrayRef)) {
        ArrayRef *aref = makeNode(ArrayRef);
        // The new node is a copy of the later assignment wrapped around the prior one, which
        // leaves both original nodes untouched.
        memcpy((void *)aref, (void *)src_expr, sizeof(ArrayRef));
        aref->refexpr = (Expr *)prior_expr;
        newexpr = (Node *)aref;
    } else {
        // Not reached: src_input was not null, so src_expr is one of the two kinds above.
        elog(ERROR, "can't happen");
    }
    // The entry is copied so that the caller's one keeps its expression.
    TargetEntry *result = flatCopyTargetEntry(src_tle);
    result->expr = (Expr *)newexpr;
    return result;
}

/* A null of the column's type, through its domain checks. */
static Node *null_of_column(Form_zq_attribute att)
{
    // InvalidOid leaves it to coerce_to_domain to find the base type.
    return coerce_to_domain((Node *)makeNullConst(att->atttypid), InvalidOid, att->atttypid,
                            COERCE_IMPLICIT_CAST, false, false);
}

// Relies on fireRules setting querySource before the product is handed to RewriteQuery; a query as
// the user wrote it gives false.
static bool is_rule_action(const Query *query)
{
    return query->querySource == QSRC_INSTEAD_RULE ||
           query->querySource == QSRC_QUAL_INSTEAD_RULE ||
           query->querySource == QSRC_NON_INSTEAD_RULE;
}

// A DEFAULT placeholder has no value yet, so it is not coerced; rewriteTargetList replaces it with
// the column's present default.
static bool is_default_entry(const TargetEntry *tle)
{
    return tle->expr != nullptr && IsA(tle->expr, SetToDefault);
}

/* A stored rule action writes each column by the type and typmod the
 * column had when the rule was stored.  The rule depends on the columns it
 * writes, so they cannot change under it; a rule stored without that
 * dependency still never writes another type: its value is assigned to the
 * column's type now as analysis would assign it, and a value for a column
 * dropped since is refused rather than lost. */
static Expr *stored_assignment(Relation rel, Form_zq_attribute att, Expr *expr)
{
    if (att->attisdropped)
        ereport(ERROR,
                (errcode(ERRCODE_UNDEFINED_COLUMN),
                 errmsg("a rule action writes a dropped column of relation \"%s\"",
                        RelationGetRelationName(rel)),
                 errhint("Re-create the rule.")));
    Oid type_id = exprType((Node *)expr);
    // Assignment rules permit more casts than implicit ones, and the column's length or precision
    // is applied too. Null means that no such cast exists. An expression that already fits comes
    // back as the same pointer, which rewriteTargetList uses to see whether anything changed.
    Node *coerced = coerce_to_target_type(nullptr, (Node *)expr, type_id, att->atttypid,
                                          att->atttypmod, COERCION_ASSIGNMENT,
                                          COERCE_IMPLICIT_CAST);
    if (coerced == nullptr)
        ereport(ERROR,
                (errcode(ERRCODE_DATATYPE_MISMATCH),
                 errmsg("column \"%s\" is of type %s but expression is of type %s",
                        NameStr(att->attname), format_type_be(att->atttypid),
                        format_type_be(type_id)),
                 errhint("Re-create the rule.")));
    return (Expr *)coerced;
}

// Puts the target list into column order, with missing defaults filled in and junk entries last.
// It must run before the rules fire, because rewriteRuleAction takes the values of NEW from this
// list. The list is replaced in the given query, while entries that need a change are copied
// first.
static void rewriteTargetList(Query *parsetree, Relation target_relation)
{
    CmdType commandType = parsetree->commandType;
    bool stored = is_rule_action(parsetree);
    int numattrs = RelationGetDescr(target_relation)->natts;
    // One slot per column, dropped ones included, so that resno - 1 is the index; a null slot
    // means the query does not assign that column.
    auto **new_tles = palloc0_array(TargetEntry *, numattrs);
    List *junk_tlist = NIL;
    int next_junk_attrno = numattrs + 1;

    ListCell *temp;
    foreach (temp, parsetree->targetList) {
        auto *old_tle = (TargetEntry *)lfirst(temp);
        if (old_tle->resjunk) {
            /* Junk columns are numbered after the real ones. */
            if (old_tle->resno != next_junk_attrno) {
                // The entry may still be referenced elsewhere, so the new number goes into a copy.
                old_tle = flatCopyTargetEntry(old_tle);
                old_tle->resno = next_junk_attrno;
            }
            junk_tlist = lappend(junk_tlist, old_tle);
            next_junk_attrno++;
            continue;
        }
        int attrno = old_tle->resno;
        // The number is used as an array index below, so a value out of range must stop here.
        if (attrno < 1 || attrno > numattrs)
            elog(ERROR, "bogus resno %d in targetlist", attrno);
        Form_zq_attribute att_tup = target_relation->tupleDesc->attrs[attrno - 1];
        // Only stored actions need this, since the values of a freshly analysed query have just
        // been fitted to the columns.
        if (stored && !is_default_entry(old_tle)) {
            Expr *assigned = stored_assignment(target_relation, att_tup, old_tle->expr);
            if (assigned != old_tle->expr) {
                old_tle = flatCopyTargetEntry(old_tle);
                old_tle->expr = assigned;
            }
        }
        if (att_tup->attisdropped)
            continue; /* a DEFAULT for a column that is gone */
        // A second entry for the same column is merged with the first, or refused if the two
        // conflict.
        new_tles[attrno - 1] =
            process_matched_tle(old_tle, new_tles[attrno - 1], NameStr(att_tup->attname));
    }

    List *new_tlist = NIL;
    for (int attrno = 1; attrno <= numattrs; attrno++) {
        TargetEntry *new_tle = new_tles[attrno - 1];
        Form_zq_attribute att_tup = target_relation->tupleDesc->attrs[attrno - 1];
        if (att_tup->attisdropped)
            continue;
        // INSERT needs a default for each column it does not mention. UPDATE needs one just for an
        // explicit DEFAULT; a column it leaves out keeps its old value.
        bool wants_default = (new_tle == nullptr && commandType == CMD_INSERT) ||
                             (new_tle != nullptr && new_tle->expr != nullptr &&
                              IsA(new_tle->expr, SetToDefault));
        if (wants_default) {
            Node *new_expr = build_column_default(target_relation, attrno);
            if (new_expr == nullptr) {
                /* No default: INSERT leaves the column out, UPDATE sets null. */
                new_tle = nullptr;
                // Leaving the entry out of an UPDATE would keep the old value, though DEFAULT was
                // asked for, so an explicit null is built.
                if (commandType == CMD_UPDATE)
                    new_expr = null_of_column(att_tup);
            }
            if (new_expr != nullptr)
                new_tle = makeTargetEntry((Expr *)new_expr, attrno,
                                          pstrdup(NameStr(att_tup->attname)), false);
        }
        // For columns a, b with default 5 and c without one, an INSERT of a alone yields entries
        // for a and b; c has none.
        if (new_tle != nullptr)
            new_tlist = lappend(new_tlist, new_tle);
    }
    pfree(new_tles);
    parsetree->targetList = list_concat(new_tlist, junk_tlist);
}

} // namespace

// Looks for the column's own default, then for its type's, and returns null if neither exists,
// leaving the caller to decide what that means. attrno must be a valid column number from 1 up.
Node *build_column_default(Relation rel, int attrno)
{
    TupleDesc rd_att = rel->tupleDesc;
    Form_zq_attribute att_tup = rd_att->attrs[attrno - 1];
    Oid atttype = att_tup->atttypid;
    int32 atttypmod = att_tup->atttypmod;
    Node *expr = nullptr;

    /* The relation's own default; the last one stored for the column wins. */
    if (att_tup->atthasdef && rd_att->constr && rd_att->constr->num_defval > 0) {
        AttrDefault *defval = rd_att->constr->defval;
        for (int ndef = rd_att->constr->num_defval; --ndef >= 0;) {
            if (defval[ndef].adnum == attrno) {
                // The default is kept as node text, so each call builds a fresh tree that the
                // caller may change.
                expr = (Node *)stringToNode(defval[ndef].adbin);
                break;
            }
        }
    }
    if (expr == nullptr)
        expr = get_typdefault(atttype);
    if (expr == nullptr)
        return nullptr;

    Oid exprtype = exprType(expr);
    // A default may have another type than its column, such as an integer 1 for a numeric column,
    // so it is cast as an assigned value would be.
    expr = coerce_to_target_type(nullptr, expr, exprtype, atttype, atttypmod,
                                 COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST);
    if (expr == nullptr)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("column \"%s\" is of type %s but default expression is of type %s",
                               NameStr(att_tup->attname), format_type_be(atttype),
                               format_type_be(exprtype)),
                        errhint("You will need to rewrite or cast the expression.")));
    return expr;
}

namespace
{

/* ---- rule actions ----------------------------------------------------- */

/* Removes the top-level reference to rt_index from a FROM list copy. */
static List *adjustJoinTreeList(Query *parsetree, bool removert, int rt_index)
{
    // Works on a copy, because the incoming query is still needed for other rules and perhaps for
    // its own run. Only a direct reference in the list is removed; one inside a JOIN stays.
    List *newjointree = (List *)copyObject(parsetree->jointree->fromlist);
    if (removert) {
        ListCell *l;
        foreach (l, newjointree) {
            auto *rtr = (RangeTblRef *)lfirst(l);
            // The items can also be joins, so the node kind is tested before rtindex is read.
            if (IsA(rtr, RangeTblRef) && rtr->rtindex == rt_index) {
                // The loop must end right after the deletion, since the list cell it stands on is
                // gone.
                newjointree = list_delete_ptr(newjointree, rtr);
                break;
            }
        }
    }
    return newjointree;
}

/* Locks the relations of the sub-selects in a rule condition. */
static void lock_qual_sublinks(Node *qual)
{
    if (qual != nullptr)
        query_or_expression_tree_walker(qual, acquireLocksOnSubLinks, nullptr, 0);
}

/* The action of one rule spliced onto the incoming query. */
static Query *rewriteRuleAction(Query *parsetree, Query *rule_action, Node *rule_qual,
                                int rt_index, CmdType event)
{
    // The stored rule belongs to the relation's cached rules and is used again, so the changes
    // below go to copies.
    rule_action = (Query *)copyObject(rule_action);
    rule_qual = (Node *)copyObject(rule_qual);
    // Comes after the copying, as it may replace join columns in the tree.
    AcquireRewriteLocks(rule_action);
    lock_qual_sublinks(rule_qual);

    int current_varno = rt_index;
    int rt_length = list_length(parsetree->rtable);
    // With two incoming entries and the rule's relation at 1, the action's positions move up by 2:
    // OLD goes from 1 to 3 and is then pointed at 1, NEW goes from 2 to 4, and the action's own
    // table goes from 3 to 5.
    int new_varno = PRS2_NEW_VARNO + rt_length;

    Query **sub_action_ptr = nullptr;
    // For INSERT ... SELECT with the placeholders in its SELECT, sub_action is that SELECT and
    // sub_action_ptr the place that refers to it. Otherwise sub_action is the action itself and
    // the pointer stays null.
    Query *sub_action = getInsertSelectQuery(rule_action, &sub_action_ptr);

    /* Shift the action's positions past the incoming range table, then
     * point *OLD* at the rule's relation in it. */
    OffsetVarNodes((Node *)sub_action, rt_length, 0);
    OffsetVarNodes(rule_qual, rt_length, 0);
    ChangeVarNodes((Node *)sub_action, PRS2_OLD_VARNO + rt_length, rt_index, 0);
    ChangeVarNodes(rule_qual, PRS2_OLD_VARNO + rt_length, rt_index, 0);
    // The incoming entries go first, so their positions stay valid, and the action's entries land
    // where the shift expects them. The copies also keep the incoming query's permission
    // requirements.
    sub_action->rtable = list_concat((List *)copyObject(parsetree->rtable), sub_action->rtable);

    /* The incoming query's FROM items join the action's, without the rule's
     * relation unless only the conditions use it. */
    if (sub_action->commandType != CMD_UTILITY) {
        // If the action's FROM already reads OLD, a second reference would join the relation with
        // itself. If the action ignores OLD but a condition tests it, as in "DELETE FROM t WHERE
        // id = 3" with a logging rule, the reference must stay so that the condition has rows to
        // test.
        bool keeporig = !rangeTableEntry_used((Node *)sub_action->jointree, rt_index, 0) &&
                        (rangeTableEntry_used(rule_qual, rt_index, 0) ||
                         rangeTableEntry_used(parsetree->jointree->quals, rt_index, 0));
        List *newjointree = adjustJoinTreeList(parsetree, !keeporig, rt_index);
        if (newjointree != NIL) {
            // A set operation takes its rows from its branches, so there is no FROM list to which
            // the incoming items could be joined.
            if (sub_action->setOperations != nullptr)
                ereport(ERROR,
                        (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                         errmsg("conditional UNION/INTERSECT/EXCEPT statements are not implemented")));
            sub_action->jointree->fromlist =
                list_concat(newjointree, sub_action->jointree->fromlist);
            // A copied join condition may hold a sub-select. Without the flag, fireRIRrules would
            // not look for it and views inside it would stay unexpanded.
            if (parsetree->hasSubLinks && !sub_action->hasSubLinks)
                sub_action->hasSubLinks = checkExprHasSubLink((Node *)newjointree);
        }
    }

    // Both conditions apply: the action works on rows that the incoming query selects and for
    // which the rule's condition holds.
    AddQual(sub_action, rule_qual);
    AddQual(sub_action, parsetree->jointree->quals);

    /* NEW becomes the incoming query's values. */
    if ((event == CMD_INSERT || event == CMD_UPDATE) && sub_action->commandType != CMD_UTILITY) {
        // DELETE has no new row, so it is left out. For a column missing from the target list, an
        // UPDATE falls back on the old row's value at current_varno, and an INSERT yields null.
        sub_action = (Query *)ResolveNew((Node *)sub_action, new_varno, 0,
                                         rte_at(sub_action->rtable, new_varno),
                                         parsetree->targetList, event, current_varno);
        // ResolveNew returns a new tree, which must be put back where the old one hung: inside the
        // INSERT, or as the action itself.
        if (sub_action_ptr != nullptr)
            *sub_action_ptr = sub_action;
        else
            rule_action = sub_action;
    }
    return rule_action;
}

/* The incoming query restricted by "the rule's condition is not true". */
static Query *CopyAndAddInvertedQual(Query *parsetree, Node *rule_qual, int rt_index,
                                     CmdType event)
{
    // Only the condition is copied here. The query is changed in place, so fireRules passes a copy
    // of it.
    Node *new_qual = (Node *)copyObject(rule_qual);
    lock_qual_sublinks(new_qual);
    ChangeVarNodes(new_qual, PRS2_OLD_VARNO, rt_index, 0);
    if (event == CMD_INSERT || event == CMD_UPDATE)
        new_qual = ResolveNew(new_qual, PRS2_NEW_VARNO, 0, rte_at(parsetree->rtable, rt_index),
                              parsetree->targetList, event, rt_index);
    // "Not true" includes null: for a rule condition NEW.a > 10, a row with 12 goes to the rule,
    // while rows with 3 or with a null a stay with this query.
    AddInvertedQual(parsetree, new_qual);
    return parsetree;
}

/* The rules of the relation that fire on the event. */
static List *matchLocks(CmdType event, RuleLock *rulelocks, int varno, Query *parsetree)
{
    if (rulelocks == nullptr)
        return NIL;
    // For a data-changing statement the rules of its target alone are of interest, not those of
    // relations it merely reads.
    if (parsetree->commandType != CMD_SELECT && parsetree->resultRelation != varno)
        return NIL;
    List *matching = NIL;
    for (int i = 0; i < rulelocks->numLocks; i++) {
        RewriteRule *oneLock = rulelocks->rules[i];
        if (oneLock->event != event)
            continue;
        // The test for use applies to SELECT alone; for the other commands a matching event is
        // enough.
        if (parsetree->commandType != CMD_SELECT ||
            (oneLock->attrno == -1 ? rangeTableEntry_used((Node *)parsetree, varno, 0)
                                   : attribute_used((Node *)parsetree, varno, oneLock->attrno, 0)))
            matching = lappend(matching, oneLock);
    }
    // The order of the relation's rule list is kept, and the products follow it.
    return matching;
}

// Returns the products of the rules in order and reports two things to RewriteQuery: instead_flag,
// when the incoming query is to be dropped, and qual_product, a copy restricted by each
// conditional INSTEAD rule. With conditions A and B the copy runs where neither A nor B is true.
// parsetree itself stays unrestricted, since the rules still to come are spliced onto it.
static List *fireRules(Query *parsetree, int rt_index, CmdType event, List *locks,
                       bool *instead_flag, Query **qual_product)
{
    List *results = NIL;
    ListCell *l;
    foreach (l, locks) {
        auto *rule_lock = (RewriteRule *)lfirst(l);
        Node *event_qual = rule_lock->qual;
        int qsrc;
        if (rule_lock->isInstead) {
            if (event_qual != nullptr)
                qsrc = QSRC_QUAL_INSTEAD_RULE;
            else {
                qsrc = QSRC_INSTEAD_RULE;
                *instead_flag = true;
            }
        } else
            qsrc = QSRC_NON_INSTEAD_RULE;

        // Once an unconditional INSTEAD rule was met, the incoming query is dropped, so
        // restricting it would be wasted. If that rule comes later in the list, RewriteQuery
        // ignores the copy built so far.
        if (qsrc == QSRC_QUAL_INSTEAD_RULE && !*instead_flag) {
            if (*qual_product == nullptr)
                *qual_product = (Query *)copyObject(parsetree);
            CopyAndAddInvertedQual(*qual_product, event_qual, rt_index, event);
        }

        ListCell *r;
        foreach (r, rule_lock->actions) {
            auto *rule_action = (Query *)lfirst(r);
            // NOTHING adds no product, but the INSTEAD effect noted above still holds.
            if (rule_action->commandType == CMD_NOTHING)
                continue;
            rule_action = rewriteRuleAction(parsetree, rule_action, event_qual, rt_index, event);
            // The source is read later by rewriteTargetList, to recheck stored values, and by
            // QueryRewrite, to choose the query that sets the tag.
            rule_action->querySource = qsrc;
            rule_action->canSetTag = false;
            results = lappend(results, rule_action);
        }
    }
    return results;
}

// The list holds the events on the path down to the current query, not all events met so far, so
// two sibling products may write the same table.
static bool event_on_stack(List *rewrite_events, Oid relid, CmdType event)
{
    ListCell *n;
    foreach (n, rewrite_events) {
        auto *rev = (RewriteEvent *)lfirst(n);
        if (rev->relation == relid && rev->event == event)
            return true;
    }
    return false;
}

// Returns the queries to run in place of parsetree, in order. Each product of a rule goes through
// this function again, so rules on the tables written by an action fire as well. A SELECT or
// utility statement comes back unchanged as a list of one.
static List *RewriteQuery(Query *parsetree, List *rewrite_events)
{
    CmdType event = parsetree->commandType;
    bool instead = false;
    Query *qual_product = nullptr;
    List *rewritten = NIL;
    check_stack_depth();

    if (event != CMD_SELECT && event != CMD_UTILITY && event != CMD_NOTHING) {
        int result_relation = parsetree->resultRelation;
        Assert(result_relation != 0);
        RangeTblEntry *rt_entry = rte_at(parsetree->rtable, result_relation);
        Assert(rt_entry->rtekind == RTE_RELATION);
        Relation rt_entry_relation = heap_open(rt_entry->relid, NoLock);

        // Must precede fireRules, so that NEW in the actions includes the column defaults. DELETE
        // assigns no values.
        if (event == CMD_INSERT || event == CMD_UPDATE)
            rewriteTargetList(parsetree, rt_entry_relation);

        List *locks = matchLocks(event, rt_entry_relation->rules, result_relation, parsetree);
        if (locks != NIL) {
            List *product_queries =
                fireRules(parsetree, result_relation, event, locks, &instead, &qual_product);
            if (product_queries != NIL) {
                Oid relid = RelationGetRelid(rt_entry_relation);
                // A rule ON INSERT TO t that inserts into t again is caught on the second level:
                // the first pushes (t, INSERT), and the product fires the same rules and finds the
                // pair. A condition on the rule does not prevent the error, as conditions are not
                // evaluated here.
                if (event_on_stack(rewrite_events, relid, event))
                    ereport(ERROR,
                            (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                             errmsg("infinite recursion detected in rules for relation \"%s\"",
                                    RelationGetRelationName(rt_entry_relation))));
                auto *rev = palloc_object(RewriteEvent);
                rev->relation = relid;
                rev->event = event;
                rewrite_events = lcons(rev, rewrite_events);
                ListCell *n;
                foreach (n, product_queries)
                    rewritten = list_concat(rewritten, RewriteQuery((Query *)lfirst(n),
                                                                    rewrite_events));
                // Popped again, because the pair applies only while its own products are being
                // rewritten.
                rewrite_events = list_delete_first(rewrite_events);
            }
        }
        heap_close(rt_entry_relation, NoLock);
    }

    /* The incoming query stays unless an unconditional INSTEAD rule fired;
     * an INSERT runs before its rule actions, anything else after them. */
    if (!instead) {
        // If an INSERT runs first, its actions can see the new row. An UPDATE or DELETE runs last,
        // because its actions find their rows by the same conditions, which might no longer match
        // afterwards.
        Query *keep = qual_product != nullptr ? qual_product : parsetree;
        if (parsetree->commandType == CMD_INSERT)
            rewritten = lcons(keep, rewritten);
        else
            rewritten = lappend(rewritten, keep);
    }
    return rewritten;
}

/* ---- views ---------------------------------------------------------------- */

static Query *fireRIRrules(Query *parsetree, List *activeRIRs);

static void markQueryForLocking(Query *qry, bool forUpdate, bool noWait, bool skipOldNew)
{
    // A query has one lock strength and one wait setting for all its row marks, so a new request
    // must agree with marks already present.
    if (qry->rowMarks != NIL) {
        if (forUpdate != qry->forUpdate)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot use both FOR UPDATE and FOR SHARE in one query")));
        if (noWait != qry->rowNoWait)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot use both wait and NOWAIT in one query")));
    }
    qry->forUpdate = forUpdate;
    qry->rowNoWait = noWait;
    int rti = 0;
    ListCell *l;
    foreach (l, qry->rtable) {
        auto *rte = (RangeTblEntry *)lfirst(l);
        rti++;
        // In a view's action the first two entries are placeholders and not tables it reads, so
        // they get no row lock.
        if (skipOldNew && (rti == PRS2_OLD_VARNO || rti == PRS2_NEW_VARNO))
            continue;
        if (rte->rtekind == RTE_RELATION) {
            // An entry that is already marked must not appear in the list twice.
            if (!list_member_int(qry->rowMarks, rti))
                qry->rowMarks = lappend_int(qry->rowMarks, rti);
            rte->requiredPerms |= kUpdatePrivilege;
        } else if (rte->rtekind == RTE_SUBQUERY) {
            markQueryForLocking(rte->subquery, forUpdate, noWait, false);
        }
    }
}

static Query *ApplyRetrieveRule(Query *parsetree, RewriteRule *rule, int rt_index,
                                bool relation_level, Relation relation, List *activeRIRs)
{
    // These three conditions are the form in which DefineQueryRewrite stores a SELECT rule;
    // anything else in the catalog is an internal error.
    if (list_length(rule->actions) != 1)
        elog(ERROR, "expected just one rule action");
    if (rule->qual != nullptr)
        elog(ERROR, "cannot handle qualified ON SELECT rule");
    if (!relation_level)
        elog(ERROR, "cannot handle per-attribute ON SELECT rule");
    (void)relation;

    Query *rule_action = (Query *)copyObject(linitial(rule->actions));
    // Locks come first, since fireRIRrules opens the relations with NoLock. That call then expands
    // the views inside this one, with activeRIRs already naming this view.
    AcquireRewriteLocks(rule_action);
    rule_action = fireRIRrules(rule_action, activeRIRs);

    RangeTblEntry *rte = rte_at(parsetree->rtable, rt_index);
    // The entry is converted where it stands, so references to the view's columns keep their
    // position and column number. That works because check_select_targets matched the SELECT's
    // columns to the view's by order, name and type.
    rte->rtekind = RTE_SUBQUERY;
    rte->relid = InvalidOid;
    rte->subquery = rule_action;
    rte->inh = false;

    /* The querying user is checked on the view, the view's tables as the
     * rule's owner. */
    RangeTblEntry *subrte = rte_at(rule_action->rtable, PRS2_OLD_VARNO);
    Assert(subrte->relid == RelationGetRelid(relation));
    // The placeholder for OLD still names the view, so the check on the view moves there. The
    // outer entry, now a sub-query, is cleared and asks for no check of its own.
    subrte->requiredPerms = rte->requiredPerms;
    subrte->checkAsUser = rte->checkAsUser;
    rte->requiredPerms = 0;
    rte->checkAsUser = InvalidOid;

    // Rows of a sub-query cannot be locked as such, so the mark is taken off the view and passed
    // on to the tables beneath it.
    if (list_member_int(parsetree->rowMarks, rt_index)) {
        parsetree->rowMarks = list_delete_int(parsetree->rowMarks, rt_index);
        markQueryForLocking(rule_action, parsetree->forUpdate, parsetree->rowNoWait, true);
    }
    return parsetree;
}

static bool fireRIRonSubLink(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, SubLink)) {
        SubLink *sub = (SubLink *)node;
        // The sub-select is expanded with the same list of active views, so a view that reads
        // itself through a sub-select is caught too.
        sub->subselect = (Node *)fireRIRrules((Query *)sub->subselect, (List *)context);
    }
    return expression_tree_walker(node, fireRIRonSubLink, context);
}

static Query *fireRIRrules(Query *parsetree, List *activeRIRs)
{
    check_stack_depth();
    /* The range table may grow as views expand: its length is re-read. */
    for (int rt_index = 1; rt_index <= list_length(parsetree->rtable); rt_index++) {
        RangeTblEntry *rte = rte_at(parsetree->rtable, rt_index);
        if (rte->rtekind == RTE_SUBQUERY) {
            rte->subquery = fireRIRrules(rte->subquery, activeRIRs);
            continue;
        }
        if (rte->rtekind != RTE_RELATION)
            continue;
        // Entries that nothing refers to are left alone. This matters inside a view's action,
        // whose unused OLD entry names the view itself: expanding it would report a recursion that
        // is not there. The target is looked at even if unused, so that QueryRewrite can recognise
        // a view there.
        if (rt_index != parsetree->resultRelation &&
            !rangeTableEntry_used((Node *)parsetree, rt_index, 0))
            continue;

        Relation rel = heap_open(rte->relid, NoLock);
        List *locks = NIL;
        RuleLock *rules = rel->rules;
        if (rules != nullptr) {
            for (int i = 0; i < rules->numLocks; i++) {
                RewriteRule *rule = rules->rules[i];
                if (rule->event != CMD_SELECT)
                    continue;
                // A rule on a single column applies only if the query uses that column.
                if (rule->attrno > 0 &&
                    !attribute_used((Node *)parsetree, rt_index, rule->attrno, 0))
                    continue;
                locks = lappend(locks, rule);
            }
        }
        if (locks != NIL) {
            // If v1 reads v2 and v2 reads v1, the list holds v2 and v1 when v1 is met again, and
            // expansion stops here.
            if (list_member_oid(activeRIRs, RelationGetRelid(rel)))
                ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                errmsg("infinite recursion detected in rules for relation \"%s\"",
                                       RelationGetRelationName(rel))));
            activeRIRs = lcons_oid(RelationGetRelid(rel), activeRIRs);
            ListCell *l;
            foreach (l, locks) {
                auto *rule = (RewriteRule *)lfirst(l);
                parsetree = ApplyRetrieveRule(parsetree, rule, rt_index, rule->attrno == -1, rel,
                                              activeRIRs);
            }
            // Taken off again so that the same view may appear a second time beside this one in
            // the range table.
            activeRIRs = list_delete_first(activeRIRs);
        }
        heap_close(rel, NoLock);
    }
    // Sub-selects in expressions are not in the range table and need a walk of their own;
    // sub-queries from the loop are skipped.
    if (parsetree->hasSubLinks)
        query_tree_walker(parsetree, fireRIRonSubLink, (void *)activeRIRs,
                          QTW_IGNORE_RT_SUBQUERIES);
    return parsetree;
}

static void refuse_view_target(Query *query)
{
    // The cases need no break, because ereport at ERROR does not return.
    switch (query->commandType) {
    case CMD_INSERT:
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot insert into a view"),
                        errhint("You need an unconditional ON INSERT DO INSTEAD rule.")));
    case CMD_UPDATE:
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot update a view"),
                        errhint("You need an unconditional ON UPDATE DO INSTEAD rule.")));
    case CMD_DELETE:
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot delete from a view"),
                        errhint("You need an unconditional ON DELETE DO INSTEAD rule.")));
    default:
        elog(ERROR, "unrecognized commandType: %d", (int)query->commandType);
    }
}

} // namespace

// The first pass finishes for the whole statement before the second begins, so the views named by
// rule actions are expanded along with those of the incoming query.
List *QueryRewrite(Query *parsetree)
{
    CmdType origCmdType = parsetree->commandType;
    List *querylist = RewriteQuery(parsetree, NIL);

    List *results = NIL;
    ListCell *l;
    foreach (l, querylist) {
        Query *query = fireRIRrules((Query *)lfirst(l), NIL);
        /* A view left as the target: no INSTEAD rule took the statement. */
        if (query->resultRelation != 0) {
            // fireRIRrules turned a view in target position into a sub-query entry, so the entry's
            // kind is enough to recognise it here.
            RangeTblEntry *rte = rte_at(query->rtable, query->resultRelation);
            if (rte->rtekind == RTE_SUBQUERY)
                refuse_view_target(query);
        }
        results = lappend(results, query);
    }

    /* The query as written keeps its tag; otherwise the last INSTEAD product
     * of the same command sets it. */
    bool foundOriginalQuery = false;
    Query *lastInstead = nullptr;
    foreach (l, results) {
        auto *query = (Query *)lfirst(l);
        // The copy restricted by conditional INSTEAD rules counts as original too, since it was
        // copied from the incoming query with its source mark.
        if (query->querySource == QSRC_ORIGINAL) {
            Assert(query->canSetTag);
            Assert(!foundOriginalQuery);
            foundOriginalQuery = true;
        } else {
            Assert(!query->canSetTag);
            // For an UPDATE whose INSTEAD rule updates t1 and then t2, the update of t2 ends up
            // here and sets the tag. If the rule only inserts, nothing matches and no query sets
            // it.
            if (query->commandType == origCmdType &&
                (query->querySource == QSRC_INSTEAD_RULE ||
                 query->querySource == QSRC_QUAL_INSTEAD_RULE))
                lastInstead = query;
        }
    }
    if (!foundOriginalQuery && lastInstead != nullptr)
        lastInstead->canSetTag = true;
    return results;
}
