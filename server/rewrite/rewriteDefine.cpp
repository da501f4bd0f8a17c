/*
 * Rule definition.
 *
 * A rule is a zq_rewrite row holding the node text of its condition and of
 * its list of action queries; the relation cache reads the rows back into
 * the relation's RuleLock.  A view is a relation whose single ON SELECT
 * rule "_RETURN" yields its rows; an empty plain table given such a rule
 * becomes a view, and its file is removed at commit.
 *
 * Invariants: in every stored action position 1 is *OLD* and position 2
 * *NEW* (getInsertSelectQuery finds them inside INSERT ... SELECT); the
 * relation is held in AccessExclusiveLock from the check to the end of the
 * transaction, so nobody reads it while its rules change.
 */
#include "server/catalog/lsyscache.h"
#include "server/rewrite/rewriteDefine.h"
#include "server/types/name.h"

#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/nodeFuncs.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parsetree.h"
#include "server/rewrite/rewriteManip.h"
#include "server/rewrite/rewriteSupport.h"
#include "server/storage/lmgr/lock.h"
#include "server/storage/smgr/smgr.h"
#include "server/types/format_type.h"

namespace
{
// Declared ahead because DefineQueryRewrite calls it, while its definition has to follow the
// walker further down.
void setRuleCheckAsUser_Expr(Node *node, Oid userid);
} // namespace

namespace
{

// Goes through the text type's input function, since ev_qual and ev_action take a text datum and
// not a bare C string.
static Datum text_datum(const char *str)
{
    return DirectFunctionCall1(textin, CStringGetDatum(str));
}

/* Dependencies of a stored rule: on its relation, and on everything its
 * actions and condition reference, the columns its actions write included. */
static void record_rule_dependencies(Oid ruleOid, Oid eventrel_oid, int evtype, Node *event_qual,
                                     List *action)
{
    // The 0 in both addresses means the object as a whole, not one of its columns.
    ObjectAddress myself = {ZQ_REWRITE_RELATION_ID, ruleOid, 0};
    ObjectAddress referenced = {ZQ_CLASS_RELATION_ID, eventrel_oid, 0};
    /* An ON SELECT rule is part of its view. */
    recordDependencyOn(&myself, &referenced,
                       evtype == CMD_SELECT ? DEPENDENCY_INTERNAL : DEPENDENCY_AUTO);
    // No range table is passed: each action is a Query that carries its own, so there are no outer
    // positions to resolve.
    recordDependencyOnExpr(&myself, (Node *)action, NIL, DEPENDENCY_NORMAL);
    // A condition is a bare expression without a range table, so one is borrowed from the first
    // action; a rule with a condition must therefore come with a non-empty action list.
    if (event_qual != nullptr) {
        /* The condition's positions are those of the query holding OLD and
         * NEW. */
        Query *qry = getInsertSelectQuery((Query *)linitial(action), nullptr);
        recordDependencyOnExpr(&myself, event_qual, qry->rtable, DEPENDENCY_NORMAL);
    }
}

} // namespace

namespace
{

/* Writes or replaces the zq_rewrite row and its dependencies; the rule's
 * OID. */
Oid InsertRule(const char *rulname, int evtype, Oid eventrel_oid, AttrNumber evslot_index,
               bool evinstead, Node *event_qual, List *action, bool replace)
{
    char *evqual = nodeToString(event_qual);
    char *actiontree = nodeToString((Node *)action);
    NameData rname;
    // The name column is fixed in width, so the string is copied into a NameData. The values array
    // below holds a pointer to it, so rname must live until the tuple has been formed.
    namestrcpy(&rname, rulname);

    Datum values[Natts_zq_rewrite];
    char nulls[Natts_zq_rewrite];
    char replaces[Natts_zq_rewrite];
    // A blank in nulls means "not null" and a blank in replaces means "keep the old column"; the
    // update branch sets 'r' for the columns to be taken from values.
    memset(nulls, ' ', sizeof(nulls));
    memset(replaces, ' ', sizeof(replaces));
    values[Anum_zq_rewrite_rulename - 1] = NameGetDatum(&rname);
    values[Anum_zq_rewrite_ev_class - 1] = ObjectIdGetDatum(eventrel_oid);
    values[Anum_zq_rewrite_ev_attr - 1] = Int16GetDatum(evslot_index);
    // The event is stored as one digit character: an event numbered 3 becomes '3'. This holds for
    // event numbers 0 to 9.
    values[Anum_zq_rewrite_ev_type - 1] = CharGetDatum(evtype + '0');
    values[Anum_zq_rewrite_is_instead - 1] = BoolGetDatum(evinstead);
    values[Anum_zq_rewrite_ev_qual - 1] = text_datum(evqual);
    values[Anum_zq_rewrite_ev_action - 1] = text_datum(actiontree);

    Relation zq_rewrite_desc = heap_open(ZQ_REWRITE_RELATION_ID, RowExclusiveLock);
    // A rule is identified by relation and name together, so the same rule name on another
    // relation is no conflict.
    HeapTuple oldtup = SearchSysCache(CACHE_RULE_BY_REL_NAME, ObjectIdGetDatum(eventrel_oid),
                                      PointerGetDatum(rulname), 0, 0);
    HeapTuple tup;
    bool is_update = false;
    if (HeapTupleIsValid(oldtup)) {
        if (!replace)
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                            errmsg("rule \"%s\" for relation \"%s\" already exists", rulname,
                                   get_rel_name(eventrel_oid))));
        /* The row keeps its name, relation and OID. */
        replaces[Anum_zq_rewrite_ev_attr - 1] = 'r';
        replaces[Anum_zq_rewrite_ev_type - 1] = 'r';
        replaces[Anum_zq_rewrite_is_instead - 1] = 'r';
        replaces[Anum_zq_rewrite_ev_qual - 1] = 'r';
        replaces[Anum_zq_rewrite_ev_action - 1] = 'r';
        // Takes the columns marked 'r' from values and the others from oldtup, and carries over
        // the row's position and OID, which the update and the dependency calls below rely on.
        tup = heap_modifytuple(oldtup, RelationGetDescr(zq_rewrite_desc), values, nulls,
                               replaces);
        simple_heap_update(zq_rewrite_desc, &tup->t_self, tup);
        // The cache entry is let go only now because heap_modifytuple read from it.
        ReleaseSysCache(oldtup);
        is_update = true;
    } else {
        tup = heap_formtuple(RelationGetDescr(zq_rewrite_desc), values, nulls);
        simple_heap_insert(zq_rewrite_desc, tup);
    }
    // Read after the write, as a new row gets its OID while it is inserted.
    Oid rewriteObjectId = HeapTupleGetOid(tup);
    // Needs the row's new position, so it follows the insert or update; without it the lookup by
    // relation and name would miss the row.
    CatalogUpdateIndexes(zq_rewrite_desc, tup);
    heap_freetuple(tup);

    // The old records describe the replaced action and condition. If they stayed, the rule would
    // remain tied to objects it no longer mentions.
    if (is_update)
        deleteDependencyRecordsFor(ZQ_REWRITE_RELATION_ID, rewriteObjectId);
    record_rule_dependencies(rewriteObjectId, eventrel_oid, evtype, event_qual, action);

    // Naming the lock mode releases the catalog lock here, unlike the NoLock close at the end of
    // DefineQueryRewrite.
    heap_close(zq_rewrite_desc, RowExclusiveLock);
    return rewriteObjectId;
}

/* Actions whose result relation is *OLD* or *NEW* cannot be run. */
static void check_action_targets(List *action)
{
    ListCell *l;
    foreach (l, action) {
        auto *query = (Query *)lfirst(l);
        // A SELECT or a utility statement has no target, so there is nothing to check.
        if (query->resultRelation == 0)
            continue;
        /* An INSERT ... SELECT holds the placeholders in its SELECT. */
        if (query != getInsertSelectQuery(query, nullptr))
            continue;
        // Positions 1 and 2 stand for OLD and NEW just in the query that holds the placeholders.
        // The skip above leaves out an outer INSERT, whose own position 1 can be an ordinary
        // table.
        if (query->resultRelation == PRS2_OLD_VARNO)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("rule actions on OLD are not implemented"),
                            errhint("Use views or triggers instead.")));
        if (query->resultRelation == PRS2_NEW_VARNO)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("rule actions on NEW are not implemented"),
                            errhint("Use triggers instead.")));
    }
}

/* The SELECT's result columns must be the relation's columns. */
static void check_select_targets(Query *query, Relation event_relation)
{
    // Entries and columns are paired by order: i counts the non-junk entries seen so far and is
    // also the number of the column being compared.
    TupleDesc desc = RelationGetDescr(event_relation);
    int i = 0;
    ListCell *tllist;
    foreach (tllist, query->targetList) {
        auto *tle = (TargetEntry *)lfirst(tllist);
        // Junk entries, such as sort keys that are not selected, are no output columns and must
        // not advance i.
        if (tle->resjunk)
            continue;
        i++;
        // Tested before attrs is read: with two columns, a third real entry makes i 3 and stops
        // here instead of reading attrs[2].
        if (i > desc->natts)
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("SELECT rule's target list has too many entries")));
        Form_zq_attribute attr = desc->attrs[i - 1];
        const char *attname = NameStr(attr->attname);
        // A dropped column still takes up a position in the descriptor, and no SELECT entry could
        // match it.
        if (attr->attisdropped)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot convert relation containing dropped columns to view")));
        // An entry may have no name, so null is ruled out before strcmp.
        if (tle->resname == nullptr || strcmp(tle->resname, attname) != 0)
            ereport(ERROR,
                    (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                     errmsg("SELECT rule's target entry %d has different column name from \"%s\"",
                            i, attname)));
        // The types must be identical; no cast is added, because queries on the view use the
        // sub-query's output as the column itself.
        if (attr->atttypid != exprType((Node *)tle->expr))
            ereport(ERROR,
                    (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                     errmsg("SELECT rule's target entry %d has different type from column \"%s\"",
                            i, attname)));
        // A modifier of -1 means "none given" and agrees with anything. So varchar(10) against
        // varchar(20) is refused, while varchar(10) against plain varchar passes.
        int32 typmod = exprTypmod((Node *)tle->expr);
        if (attr->atttypmod != typmod && attr->atttypmod != -1 && typmod != -1)
            ereport(ERROR,
                    (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                     errmsg("SELECT rule's target entry %d has different size from column \"%s\"",
                            i, attname)));
    }
    // Too many entries were refused in the loop, so a difference here means too few, such as two
    // entries for three columns.
    if (i != desc->natts)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("SELECT rule's target list has too few entries")));
}

/* A table may become a view only while nothing depends on its storage. */
static void check_convertible_to_view(Relation event_relation)
{
    const char *relname = RelationGetRelationName(event_relation);
    // One row is enough to refuse, so the scan stops after the first. The caller's exclusive lock
    // keeps others from adding rows afterwards.
    HeapScanDescriptor scanDesc = heap_beginscan(event_relation, SnapshotNow, 0, nullptr);
    bool has_rows = heap_getnext(scanDesc, ForwardScanDirection) != nullptr;
    heap_endscan(scanDesc);
    if (has_rows)
        ereport(ERROR,
                (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                 errmsg("could not convert table \"%s\" to a view because it is not empty",
                        relname)));
    // The remaining tests read the cached class row and need no further catalog scans.
    Form_zq_class classForm = event_relation->classRow;
    if (classForm->reltriggers != 0)
        ereport(ERROR,
                (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                 errmsg("could not convert table \"%s\" to a view because it has triggers",
                        relname),
                 errhint("In particular, the table may not be involved in any foreign key "
                         "relationships.")));
    if (classForm->relhasindex)
        ereport(ERROR,
                (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                 errmsg("could not convert table \"%s\" to a view because it has indexes",
                        relname)));
    // ApplyRetrieveRule turns a view's entry into a sub-query and clears its inheritance flag, so
    // rows of child tables would drop out of queries.
    if (classForm->relhassubclass)
        ereport(ERROR,
                (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                 errmsg("could not convert table \"%s\" to a view because it has child tables",
                        relname)));
}

/* The checks of an ON SELECT rule; whether the relation becomes a view.
 * *rulename may be replaced by "_RETURN". */
static bool check_select_rule(RuleStmt *stmt, Relation event_relation, const char **rulename)
{
    List *action = stmt->ruleActions;
    // Comes first because linitial below needs at least one action.
    if (list_length(action) == 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("INSTEAD NOTHING rules on SELECT are not implemented"),
                        errhint("Use views instead.")));
    if (list_length(action) > 1)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("multiple actions for rules on SELECT are not implemented")));
    auto *query = (Query *)linitial(action);
    if (!stmt->isInstead || query->commandType != CMD_SELECT)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("rules on SELECT must have action INSTEAD SELECT")));
    // ApplyRetrieveRule raises an error on a SELECT rule that has a condition or more than one
    // action, so such rules are refused before they are stored.
    if (stmt->whereClause != nullptr)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("event qualifications are not implemented for rules on SELECT")));

    check_select_targets(query, event_relation);

    RuleLock *rules = event_relation->rules;
    // With OR REPLACE an existing SELECT rule is accepted: the name becomes "_RETURN" below, and
    // InsertRule overwrites the row of that name.
    if (!stmt->orReplace && rules != nullptr) {
        for (int i = 0; i < rules->numLocks; i++)
            if (rules->rules[i]->event == CMD_SELECT)
                ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                                errmsg("\"%s\" is already a view",
                                       RelationGetRelationName(event_relation))));
    }

    /* "_RET" followed by the relation's name is the older spelling. */
    if (strcmp(*rulename, ViewSelectRuleName) != 0) {
        // For a view emp, "_RETemp" passes both comparisons and is replaced by "_RETURN", while
        // "_RETdept" fails the second one. The bound leaves out the tail of very long names, where
        // the prefix may have pushed characters off the end.
        if (strncmp(*rulename, "_RET", 4) != 0 ||
            strncmp(*rulename + 4, stmt->relation->relname, NAMEDATALEN - 4 - 4) != 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("view rule for \"%s\" must be named \"%s\"",
                                   stmt->relation->relname, ViewSelectRuleName)));
        *rulename = ViewSelectRuleName;
    }

    // Already a view, as when its rule is replaced: no table storage has to be checked or removed.
    if (event_relation->classRow->relkind == 'v')
        return false;
    check_convertible_to_view(event_relation);
    return true;
}

} // namespace

// Runs all its checks before the first catalog write. The steps depend on each other:
// check_select_rule may change the name that InsertRule stores, the owner is stamped before the
// trees become text, and the file is scheduled for removal after the rule has been stored.
void DefineQueryRewrite(RuleStmt *stmt)
{
    Relation event_relation = heap_openrv(stmt->relation, AccessExclusiveLock);
    Oid ev_relid = RelationGetRelid(event_relation);
    AclResult aclresult = zq_class_aclcheck(ev_relid, GetUserId(), ACL_RULE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_CLASS, RelationGetRelationName(event_relation));

    check_action_targets(stmt->ruleActions);

    // Kept apart from stmt->name because check_select_rule may swap it for the standard view rule
    // name.
    const char *rulename = stmt->name;
    bool RelisBecomingView = false;
    if (stmt->eventKind == CMD_SELECT)
        RelisBecomingView = check_select_rule(stmt, event_relation, &rulename);

    /* Objects the rule touches are checked as the rule's owner. */
    ListCell *l;
    // The trees are changed in place, and this must precede InsertRule, which writes them out as
    // text; later users of the rule then read the defining user's OID from the stored tree.
    foreach (l, stmt->ruleActions)
        setRuleCheckAsUser_Query((Query *)lfirst(l), GetUserId());
    // The condition may be null; the walker accepts that.
    setRuleCheckAsUser_Expr(stmt->whereClause, GetUserId());

    /* An empty ALSO rule does nothing: it is not stored. */
    if (stmt->ruleActions != NIL || stmt->isInstead) {
        // An INSTEAD rule without actions is stored as well, since it still suppresses the
        // incoming query. The -1 marks a rule on the whole relation, the one kind
        // ApplyRetrieveRule accepts for SELECT.
        InsertRule(rulename, stmt->eventKind, ev_relid, -1, stmt->isInstead, stmt->whereClause,
                   stmt->ruleActions, stmt->orReplace);
        SetRelationRuleStatus(ev_relid, true, RelisBecomingView);
    }

    /* A new view has no storage: its file goes at commit. */
    if (RelisBecomingView) {
        // Makes sure event_relation->smgr is set before the next line uses it.
        RelationOpenSmgr(event_relation);
        // Only scheduled, so that a transaction that fails later still has the table's file.
        smgrscheduleunlink(event_relation->smgr, event_relation->isTemp);
    }
    // NoLock drops the reference but keeps the exclusive lock until the transaction ends.
    heap_close(event_relation, NoLock);
}

namespace
{

static bool setRuleCheckAsUser_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    // A sub-select is a Query with its own range table, so it goes to setRuleCheckAsUser_Query.
    // Returning false lets the walk go on to the neighbouring nodes; true would end it.
    if (IsA(node, Query)) {
        setRuleCheckAsUser_Query((Query *)node, *(Oid *)context);
        return false;
    }
    return expression_tree_walker(node, setRuleCheckAsUser_walker, context);
}

} // namespace

// Works in place and recurses with the walker above: sub-queries in the range table are handled by
// the loop, sub-selects in expressions by the tree walk. The walk is told to skip range-table
// sub-queries, which the loop has already stamped.
void setRuleCheckAsUser_Query(Query *qry, Oid userid)
{
    ListCell *l;
    foreach (l, qry->rtable) {
        auto *rte = (RangeTblEntry *)lfirst(l);
        // A sub-query entry is not stamped itself; the entries inside it are.
        if (rte->rtekind == RTE_SUBQUERY)
            setRuleCheckAsUser_Query(rte->subquery, userid);
        else
            rte->checkAsUser = userid;
    }
    /* Sub-selects in expressions. */
    if (qry->hasSubLinks)
        query_tree_walker(qry, setRuleCheckAsUser_walker, &userid, QTW_IGNORE_RT_SUBQUERIES);
}

namespace
{

void setRuleCheckAsUser_Expr(Node *node, Oid userid)
{
    // Starts at the walker so that a null, a plain expression and a sub-select inside one are all
    // handled.
    setRuleCheckAsUser_walker(node, &userid);
}

} // namespace

void RenameRewriteRule(Oid owningRel, const char *oldName, const char *newName)
{
    Relation zq_rewrite_desc = heap_open(ZQ_REWRITE_RELATION_ID, RowExclusiveLock);
    // A private copy, because the name is overwritten in the tuple below and a shared cache entry
    // must not be changed.
    HeapTuple ruletup = SearchSysCacheCopy(CACHE_RULE_BY_REL_NAME, ObjectIdGetDatum(owningRel),
                                           PointerGetDatum(oldName), 0, 0);
    if (!HeapTupleIsValid(ruletup))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("rule \"%s\" for relation \"%s\" does not exist", oldName,
                               get_rel_name(owningRel))));
    // Also refuses renaming a rule to the name it already has, since that name is then found as
    // defined.
    if (IsDefinedRewriteRule(owningRel, newName))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("rule \"%s\" for relation \"%s\" already exists", newName,
                               get_rel_name(owningRel))));
    // The name has a fixed width, so it can be overwritten where it stands without forming a new
    // tuple.
    namestrcpy(&((Form_zq_rewrite)GETSTRUCT(ruletup))->rulename, newName);
    simple_heap_update(zq_rewrite_desc, &ruletup->t_self, ruletup);
    // The name is part of the lookup key, so the indexes must follow. The dependency records need
    // no change: they refer to the rule's OID, which stays the same.
    CatalogUpdateIndexes(zq_rewrite_desc, ruletup);
    heap_freetuple(ruletup);
    heap_close(zq_rewrite_desc, RowExclusiveLock);
}
