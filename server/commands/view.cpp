/*
 * Views: a relation of kind 'v' without storage whose ON SELECT rule
 * "_RETURN" holds the defining query; the rewriter puts the query in
 * wherever the view is read.
 *
 * The stored query carries two extra range-table entries in front of its
 * own, "*OLD*" and "*NEW*" (both the view, with no privileges required), so
 * its own entries start at index 3.  Replacing a view keeps its relation
 * and OID and only replaces the rule, which is why its columns must not
 * change.
 */
#include "server/commands/view.h"

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/commands/tablecmds.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodeFuncs.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_node.h"
#include "server/parser/parse_relation.h"
#include "server/rewrite/rewriteDefine.h"
#include "server/rewrite/rewriteManip.h"
#include "server/transam/xact.h"

namespace
{

// Answers through its return value: true stops the walk at the first temporary relation found,
// false lets it go on. A Query node has its own range table checked first and is then searched for
// nested queries; any other node is only passed through to its children, so a subquery inside an
// expression comes back here as a Query.
bool isViewOnTempTable_walker(Node *node, void *context)
{
    // The tree walkers also call this for absent subtrees, such as a query without a WHERE clause.
    if (node == nullptr)
        return false;
    if (IsA(node, Query)) {
        auto *query = (Query *)node;
        ListCell *rtable;
        foreach (rtable, query->rtable) {
            auto *rte = (RangeTblEntry *)lfirst(rtable);
            // Only relation entries have a relid to open. A subquery in FROM is reached by
            // query_tree_walker below.
            if (rte->rtekind != RTE_RELATION)
                continue;
            Relation rel = heap_open(rte->relid, AccessShareLock);
            // The flag is copied out because rel must not be used once it is closed.
            bool istemp = rel->isTemp;
            heap_close(rel, AccessShareLock);
            if (istemp)
                return true;
        }
        return query_tree_walker(query, isViewOnTempTable_walker, context,
                                 QTW_IGNORE_JOINALIASES);
    }
    return expression_tree_walker(node, isViewOnTempTable_walker, context);
}

/* The view's columns: the query's visible output columns. */
List *view_columns(List *tlist)
{
    List *attrList = NIL;
    ListCell *t;
    foreach (t, tlist) {
        auto *tle = (TargetEntry *)lfirst(t);
        // Junk entries are helpers such as a sort key that is not selected: SELECT a FROM t ORDER
        // BY b gives the view the single column a.
        if (tle->resjunk)
            continue;
        ColumnDef *def = makeNode(ColumnDef);
        def->colname = pstrdup(tle->resname);
        TypeName *typename_ = makeNode(TypeName);
        // Type and typmod come from the expression itself. Both count when the view is replaced
        // later, so a varchar(10) column cannot become varchar(20).
        typename_->typeid_ = exprType((Node *)tle->expr);
        typename_->typmod = exprTypmod((Node *)tle->expr);
        def->typename_ = typename_;
        def->inhcount = 0;
        def->is_local = true;
        def->is_not_null = false;
        attrList = lappend(attrList, def);
    }
    // Also reached when the target list has nothing but junk entries.
    if (attrList == NIL)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("view must have at least one column")));
    return attrList;
}

} // namespace

namespace
{

/* Whether the query reads a temporary relation anywhere. */
bool isViewOnTempTable(Query *viewParse)
{
    // The walker keeps no state between nodes, so it gets no context.
    return isViewOnTempTable_walker((Node *)viewParse, nullptr);
}

/* Refuses a replacement whose columns differ from the existing view's. */
void checkViewTupleDesc(TupleDesc newdesc, TupleDesc olddesc)
{
    // Must come before the loop, which indexes both descriptors by the new one's count. Adding a
    // column is refused as well as removing one.
    if (newdesc->natts != olddesc->natts)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("cannot change number of columns in view")));
    for (int i = 0; i < newdesc->natts; i++) {
        Form_zq_attribute newattr = newdesc->attrs[i];
        Form_zq_attribute oldattr = olddesc->attrs[i];
        if (newattr->attisdropped != oldattr->attisdropped)
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("cannot change number of columns in view")));
        // Columns are compared by position, so swapping (a, b) to (b, a) fails at i = 0 with a
        // complaint about the name "a".
        if (strcmp(NameStr(newattr->attname), NameStr(oldattr->attname)) != 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("cannot change name of view column \"%s\"",
                                   NameStr(oldattr->attname))));
        if (newattr->atttypid != oldattr->atttypid || newattr->atttypmod != oldattr->atttypmod)
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("cannot change data type of view column \"%s\"",
                                   NameStr(oldattr->attname))));
    }
}

/* The view's relation (created, or the existing one when replacing);
 * its OID. */
Oid DefineVirtualRelation(const RangeVar *relation, List *tlist, bool replace)
{
    List *attrList = view_columns(tlist);
    Oid namespaceId = RangeVarGetCreationNamespace(relation);
    // Looks only in the namespace the view would be created in, so a view of the same name
    // elsewhere is neither found nor replaced. Without replace, a name already taken falls through
    // to DefineRelation.
    Oid viewOid = get_relname_relid(relation->relname, namespaceId);
    if (OidIsValid(viewOid) && replace) {
        // Exclusive, because the rule of this view is about to be exchanged and nobody may read
        // the view meanwhile.
        Relation rel = relation_open(viewOid, AccessExclusiveLock);
        if (rel->classRow->relkind != 'v')
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("\"%s\" is not a view", RelationGetRelationName(rel))));
        if (!zq_class_ownercheck(viewOid, GetUserId()))
            aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, RelationGetRelationName(rel));
        checkViewTupleDesc(BuildDescForRelation(attrList), RelationGetDescr(rel));
        // NoLock keeps the exclusive lock until the transaction ends, which covers the rule change
        // that DefineView makes after this returns.
        relation_close(rel, NoLock);
        return viewOid;
    }
    CreateStmt *createStmt = makeNode(CreateStmt);
    createStmt->relation = (RangeVar *)copyObject(relation);
    createStmt->tableElts = attrList;
    createStmt->inhRelations = NIL;
    createStmt->constraints = NIL;
    createStmt->hasoids = MUST_NOT_HAVE_OIDS;
    createStmt->oncommit = ONCOMMIT_NOOP;
    createStmt->tablespacename = nullptr;
    return DefineRelation(createStmt, 'v');
}

// Wraps the query as an unconditional INSTEAD rule on SELECT with exactly one action. The query is
// linked in, not copied, so the caller hands over a tree of its own; DefineView passes the copy
// made by UpdateRangeTableOfViewParse.
RuleStmt *FormViewRetrieveRule(const RangeVar *view, Query *viewParse, bool replace)
{
    RuleStmt *rule = makeNode(RuleStmt);
    rule->relation = (RangeVar *)copyObject(view);
    rule->name = pstrdup(ViewSelectRuleName);
    rule->whereClause = nullptr;
    rule->eventKind = CMD_SELECT;
    rule->isInstead = true;
    rule->ruleActions = list_make1(viewParse);
    rule->orReplace = replace;
    return rule;
}

void DefineViewRules(const RangeVar *view, Query *viewParse, bool replace)
{
    DefineQueryRewrite(FormViewRetrieveRule(view, viewParse, replace));
}

// Works on a copy, so the caller's query keeps its numbering. The result is what the rule stores.
Query *UpdateRangeTableOfViewParse(Oid viewOid, Query *viewParse)
{
    viewParse = (Query *)copyObject(viewParse);
    Relation viewRel = relation_open(viewOid, AccessShareLock);
    // A scratch state needed only to build the two entries; they are taken from the return values,
    // not from its range table.
    ParseState *pstate = make_parsestate(nullptr);
    RangeTblEntry *rt_entry1 =
        addRangeTableEntryForRelation(pstate, viewRel, makeAlias("*OLD*", NIL), false, false);
    RangeTblEntry *rt_entry2 =
        addRangeTableEntryForRelation(pstate, viewRel, makeAlias("*NEW*", NIL), false, false);
    rt_entry1->requiredPerms = 0;
    rt_entry2->requiredPerms = 0;
    // The inner lcons runs first, which leaves "*OLD*" at index 1 and "*NEW*" at 2.
    viewParse->rtable = lcons(rt_entry1, lcons(rt_entry2, viewParse->rtable));
    // Every reference must follow the entries just moved: a variable of the query's first table
    // goes from 1 to 3. Level 0 means the variables belonging to this query itself, not to a
    // subquery's own range table.
    OffsetVarNodes((Node *)viewParse, 2, 0);
    relation_close(viewRel, AccessShareLock);
    return viewParse;
}

} // namespace

// The order matters: whether the view is temporary decides its namespace, the relation must exist
// before the rule can refer to it, and the rule comes last.
void DefineView(RangeVar *view, Query *viewParse, bool replace)
{
    if (!view->istemp && isViewOnTempTable(viewParse)) {
        // The flag is set on a copy, leaving the caller's RangeVar as it was.
        view = (RangeVar *)copyObject(view);
        view->istemp = true;
        ereport(NOTICE, (errmsg("view \"%s\" will be a temporary view", view->relname)));
    }
    Oid viewOid = DefineVirtualRelation(view, viewParse->targetList, replace);
    // Makes the catalog rows of a newly created relation visible to this command; without it the
    // relation_open in UpdateRangeTableOfViewParse would not find the view.
    CommandCounterIncrement();
    DefineViewRules(view, UpdateRangeTableOfViewParse(viewOid, viewParse), replace);
}

void RemoveView(const RangeVar *view, DropBehavior behavior)
{
    Oid viewOid = RangeVarGetRelid(view, false);
    // Sub-object 0 addresses the relation as a whole, not one column. The rule goes with it as a
    // dependent object.
    ObjectAddress object{ZQ_CLASS_RELATION_ID, viewOid, 0};
    performDeletion(&object, behavior);
}
