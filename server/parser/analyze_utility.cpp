/*
 * Analysis of the utility statements that carry queries: CREATE RULE,
 * CREATE VIEW, PREPARE, EXECUTE and DECLARE CURSOR; and of FOR UPDATE /
 * FOR SHARE.
 *
 * A rule's condition and actions see the rule's table as the
 * pseudo-relations *OLD* (range-table position 1) and *NEW* (position 2).
 * Each action is analysed in a state of its own whose *OLD* and *NEW* are
 * reachable only as old.col and new.col, and whose parent is the rule
 * statement's parent, so the rule's own state is no outer level of it.
 */
#include "server/parser/analyze_internal.h"

#include "server/access/heap/heapam.h"
#include "server/commands/prepare.h"
#include "server/foundation/elog.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/parser/parse_clause.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_relation.h"
#include "server/parser/parse_type.h"
#include "server/parser/parsetree.h"
#include "server/rewrite/rewriteManip.h"
#include "server/storage/lmgr/lock.h"
#include "server/types/format_type.h"

/* Privilege bit row locking adds to a relation entry. */
constexpr AclMode kRowLockPrivilege = 4; /* UPDATE */

namespace zq_analyze
{

/* The *OLD* and *NEW* entries of a rule on rel. */
static void add_rule_placeholders(ParseState *pstate, Relation rel, RangeTblEntry **oldrte,
                                  RangeTblEntry **newrte)
{
    *oldrte = addRangeTableEntryForRelation(pstate, rel, makeAlias("*OLD*", NIL), false, false);
    *newrte = addRangeTableEntryForRelation(pstate, rel, makeAlias("*NEW*", NIL), false, false);
    /* The rule's own use of its table is not checked. */
    (*oldrte)->requiredPerms = 0;
    (*newrte)->requiredPerms = 0;
}

// Called with the query that really holds the placeholders, which for INSERT ... SELECT is the
// SELECT part. The rule's condition is searched as well, because it is evaluated together with the
// action. Level 0 means references belonging to this query itself, including those made from its
// sub-queries.
static void check_rule_placeholders_use(RuleStmt *stmt, Query *top_subqry)
{
    bool has_old = rangeTableEntry_used((Node *)top_subqry, PRS2_OLD_VARNO, 0) ||
                   rangeTableEntry_used(stmt->whereClause, PRS2_OLD_VARNO, 0);
    bool has_new = rangeTableEntry_used((Node *)top_subqry, PRS2_NEW_VARNO, 0) ||
                   rangeTableEntry_used(stmt->whereClause, PRS2_NEW_VARNO, 0);
    switch (stmt->eventKind) {
    // A placeholder is allowed only where the event has such a row: UPDATE has both, INSERT has no
    // old row, DELETE has no new one. ON SELECT rules may use neither.
    case CMD_SELECT:
        if (has_old)
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("ON SELECT rule may not use OLD")));
        if (has_new)
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("ON SELECT rule may not use NEW")));
        break;
    case CMD_UPDATE:
        break;
    case CMD_INSERT:
        if (has_old)
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("ON INSERT rule may not use OLD")));
        break;
    case CMD_DELETE:
        if (has_new)
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("ON DELETE rule may not use NEW")));
        break;
    default:
        elog(ERROR, "unrecognized event type: %d", (int)stmt->eventKind);
    }
    /* *OLD* joins the query when used; *NEW* never does. */
    if (has_old || (has_new && stmt->eventKind == CMD_UPDATE)) {
        // A set operation keeps its inputs in separate sub-queries, so an entry added to this FROM
        // list would not reach them.
        if (top_subqry->setOperations != nullptr)
            ereport(ERROR,
                    (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                     errmsg("conditional UNION/INTERSECT/EXCEPT statements are not implemented")));
        RangeTblRef *rtr = makeNode(RangeTblRef);
        rtr->rtindex = PRS2_OLD_VARNO;
        top_subqry->jointree->fromlist = lappend(top_subqry->jointree->fromlist, rtr);
    }
}

/* One rule action, analysed in a state of its own. */
static Query *transform_rule_action(ParseState *pstate, RuleStmt *stmt, Relation rel,
                                    Node *action, List **extras_before, List **extras_after)
{
    // The new state starts with an empty range table, so the two placeholders take positions 1 and
    // 2, as the later searches by position require.
    ParseState *sub_pstate = make_parsestate(pstate->parentState);
    RangeTblEntry *oldrte, *newrte;
    add_rule_placeholders(sub_pstate, rel, &oldrte, &newrte);
    /* Reachable only as old.col and new.col. */
    addRTEtoQuery(sub_pstate, oldrte, false, true, false);
    addRTEtoQuery(sub_pstate, newrte, false, true, false);

    // Statements that the action needs run before or after it go into the same lists for all
    // actions of the rule.
    Query *top_subqry = transformStmt(sub_pstate, action, extras_before, extras_after);
    // A utility command has no WHERE clause to which the rule's condition could be attached, so it
    // could not be made conditional.
    if (top_subqry->commandType == CMD_UTILITY && stmt->whereClause != nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("rules with WHERE conditions may only have SELECT, INSERT, "
                               "UPDATE, or DELETE actions")));

    /* An INSERT ... SELECT holds the placeholders in its SELECT. */
    Query *sub_qry = getInsertSelectQuery(top_subqry, nullptr);
    // Refused as soon as the rule has a condition, even if neither OLD nor NEW is used.
    // check_rule_placeholders_use covers the other case, where there is no condition but a
    // placeholder is used.
    if (sub_qry->setOperations != nullptr && stmt->whereClause != nullptr)
        ereport(ERROR,
                (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                 errmsg("conditional UNION/INTERSECT/EXCEPT statements are not implemented")));
    check_rule_placeholders_use(stmt, sub_qry);

    // An INSERT, UPDATE or DELETE action leaves its target table open in the state. It is closed
    // before the state is freed, with the lock kept; the finished query does not depend on the
    // state.
    if (sub_pstate->targetRelation != nullptr)
        heap_close(sub_pstate->targetRelation, NoLock);
    pfree(sub_pstate);
    return top_subqry;
}

Query *transformRuleStmt(ParseState *pstate, RuleStmt *stmt, List **extras_before,
                         List **extras_after)
{
    /* The lock the rule definition takes later, taken first. */
    Relation rel = heap_openrv(stmt->relation, AccessExclusiveLock);

    RangeTblEntry *oldrte, *newrte;
    // These must be the first entries of the state, both so that *OLD* and *NEW* get their fixed
    // positions and so that the count of two tested below holds.
    add_rule_placeholders(pstate, rel, &oldrte, &newrte);
    // Both entries exist for every event, but only those with a meaning for it can be named in the
    // condition. Unlike in the actions, their columns can also be written without old or new in
    // front. In an ON INSERT rule a plain column a therefore means new.a.
    switch (stmt->eventKind) {
    case CMD_SELECT:
    case CMD_DELETE:
        addRTEtoQuery(pstate, oldrte, false, true, true);
        break;
    case CMD_UPDATE:
        addRTEtoQuery(pstate, oldrte, false, true, true);
        addRTEtoQuery(pstate, newrte, false, true, true);
        break;
    case CMD_INSERT:
        addRTEtoQuery(pstate, newrte, false, true, true);
        break;
    default:
        elog(ERROR, "unrecognized event type: %d", (int)stmt->eventKind);
    }

    stmt->whereClause = transformWhereClause(pstate, stmt->whereClause, "WHERE");
    // The two placeholders are the only entries allowed, so a third shows that the condition
    // pulled in another table. A sub-query has a range table of its own and does not change the
    // count.
    if (list_length(pstate->rangeTable) != 2)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("rule WHERE condition may not contain references to other "
                               "relations")));
    if (pstate->hasAggs)
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                        errmsg("rule WHERE condition may not contain aggregate functions")));

    Query *qry = utility_query((Node *)stmt);
    qry->hasSubLinks = pstate->hasSubLinks;

    if (stmt->ruleActions == NIL) {
        /* DO NOTHING: one action of kind nothing over the two entries, to
         * which the rewriter attaches the negated condition. */
        Query *nothing_qry = makeNode(Query);
        nothing_qry->commandType = CMD_NOTHING;
        // Shares the list with the rule's state, so the placeholders keep positions 1 and 2 here
        // too.
        nothing_qry->rtable = pstate->rangeTable;
        nothing_qry->jointree = makeFromExpr(NIL, nullptr);
        stmt->ruleActions = list_make1(nothing_qry);
    } else {
        List *newactions = NIL;
        ListCell *l;
        foreach (l, stmt->ruleActions)
            newactions = lappend(newactions, transform_rule_action(pstate, stmt, rel,
                                                                   (Node *)lfirst(l),
                                                                   extras_before, extras_after));
        stmt->ruleActions = newactions;
    }
    // The lock stays until the transaction ends, so the table cannot change before the rule is
    // stored.
    heap_close(rel, NoLock);
    return qry;
}

Query *transformViewStmt(ParseState *pstate, ViewStmt *stmt, List **extras_before,
                         List **extras_after)
{
    // The view's query is replaced by its analysed form, which is what gives the target list that
    // the column names are matched against.
    stmt->query = (Node *)transformStmt(pstate, stmt->query, extras_before, extras_after);
    if (stmt->colnames != NIL) {
        Query *query = (Query *)stmt->query;
        ListCell *alist_item = list_head(stmt->colnames);
        ListCell *targetList;
        foreach (targetList, query->targetList) {
            auto *te = (TargetEntry *)lfirst(targetList);
            // Junk entries are working columns, such as a sort key that is not selected. They are
            // not columns of the view and must not use up a name.
            if (te->resjunk)
                continue;
            // Fewer names than columns is allowed. With names (x, y) over a query giving a, b and
            // c, the columns become x, y and c. A third name over two columns leaves alist_item
            // non-null and raises the error below.
            te->resname = pstrdup(strVal(lfirst(alist_item)));
            alist_item = lnext(alist_item);
            if (alist_item == nullptr)
                break;
        }
        if (alist_item != nullptr)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("CREATE VIEW specifies more column names than columns")));
    }
    return utility_query((Node *)stmt);
}

Query *transformPrepareStmt(ParseState *pstate, PrepareStmt *stmt)
{
    (void)pstate;
    int nargs = list_length(stmt->argTypes);
    Oid *argtypes = nullptr;
    List *argtype_oids = NIL;
    // With no declared types, the array stays null and the list empty. Otherwise the same OIDs are
    // kept twice in the same order: the array for the analysis below, the list for EXECUTE to
    // match its values against.
    if (nargs > 0) {
        argtypes = palloc_array(Oid, nargs);
        int i = 0;
        ListCell *l;
        foreach (l, stmt->argTypes) {
            Oid toid = typenameTypeId((TypeName *)lfirst(l));
            argtype_oids = lappend_oid(argtype_oids, toid);
            argtypes[i++] = toid;
        }
    }
    stmt->argTypeOids = argtype_oids;

    /* The stored statement is analysed again when a table it uses changes;
     * analysis may change the tree it is given. */
    stmt->rawQuery = (Node *)copyObject(stmt->query);
    // Analysed on its own, not under pstate, so its $1, $2 and so on are exactly the declared
    // arguments. Only one query may result, because the statement stores a single one.
    List *queries = parse_analyze(stmt->query, argtypes, nargs);
    if (list_length(queries) != 1)
        elog(ERROR, "unexpected extra stuff in prepared statement");
    stmt->query = (Node *)linitial(queries);
    return utility_query((Node *)stmt);
}

Query *transformExecuteStmt(ParseState *pstate, ExecuteStmt *stmt)
{
    // The second argument makes an unknown name an error, so the result can be used directly.
    List *paramtypes = FetchPreparedStatement(stmt->name, true)->argtype_list;
    if (stmt->paramValues == NIL && paramtypes == NIL)
        return utility_query((Node *)stmt);

    int nexpected = list_length(paramtypes);
    int nparams = list_length(stmt->paramValues);
    if (nparams != nexpected)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("wrong number of parameters for prepared statement \"%s\"",
                               stmt->name),
                        errdetail("Expected %d parameters but got %d.", nexpected, nparams)));

    int i = 0;
    ListCell *l, *lt;
    // The counts are equal by now, so no value or type is left over when the loop ends.
    forboth(l, stmt->paramValues, lt, paramtypes)
    {
        Oid expected_type_id = lfirst_oid(lt);
        Node *expr = transformExpr(pstate, (Node *)lfirst(l));
        // The flags on the state add up over the loop, but the first offending value raises the
        // error at once, so they always speak of the current one.
        if (pstate->hasSubLinks)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot use subquery in EXECUTE parameter")));
        if (pstate->hasAggs)
            ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                            errmsg("cannot use aggregate function in EXECUTE parameter")));
        Oid given_type_id = exprType(expr);
        // Assignment rules apply, as when storing a value in a column. They accept more than
        // implicit casts do: a bigint value can be passed for an integer parameter. A null result
        // means that no such conversion exists. The type modifier -1 sets no length limit.
        expr = coerce_to_target_type(pstate, expr, given_type_id, expected_type_id, -1,
                                     COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST);
        if (expr == nullptr)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("parameter $%d of type %s cannot be coerced to the expected "
                                   "type %s",
                                   i + 1, format_type_be(given_type_id),
                                   format_type_be(expected_type_id)),
                            errhint("You will need to rewrite or cast the expression.")));
        // Overwrites the list cell in place, so the statement ends up holding the converted
        // expressions.
        lfirst(l) = expr;
        i++;
    }
    return utility_query((Node *)stmt);
}

Query *transformDeclareCursorStmt(ParseState *pstate, DeclareCursorStmt *stmt)
{
    if ((stmt->options & CURSOR_OPT_SCROLL) && (stmt->options & CURSOR_OPT_NO_SCROLL))
        ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_DEFINITION),
                        errmsg("cannot specify both SCROLL and NO SCROLL")));
    // Local lists catch any statement the query wants run beside it. A cursor has no place to run
    // those, so anything found in them is an error.
    List *extras_before = NIL;
    List *extras_after = NIL;
    stmt->query = (Node *)transformStmt(pstate, stmt->query, &extras_before, &extras_after);
    if (extras_before != NIL || extras_after != NIL)
        elog(ERROR, "unexpected extra stuff in cursor statement");
    return utility_query((Node *)stmt);
}

/* Marks one relation entry for row locking. */
static void mark_rel_for_locking(Query *qry, RangeTblEntry *rte, int rti)
{
    // A relation named twice, as in FOR UPDATE OF t, t, is recorded only once. The number is its
    // position in the query's range table, counted from 1.
    if (!list_member_int(qry->rowMarks, rti))
        qry->rowMarks = lappend_int(qry->rowMarks, rti);
    rte->requiredPerms |= kRowLockPrivilege;
}

} // namespace zq_analyze

using namespace zq_analyze;

/* Refuses row locking where rows do not map to table rows. */
static void CheckSelectLocking(Query *qry, bool forUpdate)
{
    // Each of these forms can merge several table rows into one result row or compute rows that
    // exist in no table, so there would be no single row to lock. Since transformLockingClause
    // calls itself for sub-queries, the same limits apply at every level it reaches.
    const char *operation = forUpdate ? "SELECT FOR UPDATE" : "SELECT FOR SHARE";
    if (qry->setOperations != nullptr)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("%s is not allowed with UNION/INTERSECT/EXCEPT", operation)));
    if (qry->distinctClause != NIL)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("%s is not allowed with DISTINCT clause", operation)));
    if (qry->groupClause != NIL)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("%s is not allowed with GROUP BY clause", operation)));
    if (qry->havingQual != nullptr)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("%s is not allowed with HAVING clause", operation)));
    if (qry->hasAggs)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("%s is not allowed with aggregate functions", operation)));
}

void transformLockingClause(Query *qry, LockingClause *lc)
{
    // A query has one strength and one wait setting for all its locked relations. A second clause
    // must therefore agree with the first: FOR UPDATE OF a with FOR UPDATE OF b is fine, FOR
    // UPDATE OF a with FOR SHARE OF b is not.
    if (qry->rowMarks != NIL) {
        if (lc->forUpdate != qry->forUpdate)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot use both FOR UPDATE and FOR SHARE in one query")));
        if (lc->nowait != qry->rowNoWait)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot use both wait and NOWAIT in one query")));
    }
    qry->forUpdate = lc->forUpdate;
    qry->rowNoWait = lc->nowait;
    CheckSelectLocking(qry, lc->forUpdate);

    /* Sub-queries lock all their relations. */
    LockingClause *allrels = makeNode(LockingClause);
    allrels->lockedRels = NIL;
    allrels->forUpdate = lc->forUpdate;
    allrels->nowait = lc->nowait;

    // No names were given, so everything in the range table is covered. Joined tables have entries
    // of their own and are locked through those. Joins and functions are passed over silently
    // here, whereas naming one is an error below.
    if (lc->lockedRels == NIL) {
        int i = 0;
        ListCell *rt;
        foreach (rt, qry->rtable) {
            auto *rte = (RangeTblEntry *)lfirst(rt);
            ++i;
            if (rte->rtekind == RTE_RELATION)
                mark_rel_for_locking(qry, rte, i);
            else if (rte->rtekind == RTE_SUBQUERY)
                transformLockingClause(rte->subquery, allrels);
        }
        return;
    }

    ListCell *l;
    foreach (l, lc->lockedRels) {
        char *relname = strVal(lfirst(l));
        int i = 0;
        bool found = false;
        ListCell *rt;
        foreach (rt, qry->rtable) {
            auto *rte = (RangeTblEntry *)lfirst(rt);
            ++i;
            // The comparison uses the name by which the query knows the entry, so after FROM
            // orders o the clause must say o and not orders. The first match wins and ends the
            // search.
            if (strcmp(rte->eref->aliasname, relname) != 0)
                continue;
            switch (rte->rtekind) {
            case RTE_RELATION:
                mark_rel_for_locking(qry, rte, i);
                break;
            case RTE_SUBQUERY:
                // A sub-query has no row of its own to lock, so the request moves on to all
                // relations inside it, through the clause without names built above.
                transformLockingClause(rte->subquery, allrels);
                break;
            case RTE_JOIN:
                // The error does not return, so control does not fall into the next case.
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("SELECT FOR UPDATE/SHARE cannot be applied to a join")));
            case RTE_SPECIAL:
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("SELECT FOR UPDATE/SHARE cannot be applied to NEW or OLD")));
            case RTE_FUNCTION:
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("SELECT FOR UPDATE/SHARE cannot be applied to a function")));
            default:
                elog(ERROR, "unrecognized RTE type: %d", (int)rte->rtekind);
            }
            found = true;
            break;
        }
        if (!found)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                            errmsg("relation \"%s\" in FOR UPDATE/SHARE clause not found in FROM "
                                   "clause",
                                   relname)));
    }
}
