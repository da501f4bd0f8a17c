/*
 * Inheritance expansion: a range-table entry of a table with child
 * tables, written without ONLY, stands for the whole inheritance set.
 *
 * expand_inherited_rtentry appends one plain entry per member (the parent
 * itself first, then its descendants breadth-first) and returns their
 * indexes; the caller plans each member separately under an Append (a
 * scan through allpaths.cpp, an UPDATE or DELETE through
 * inheritance_planner).  Expressions written against the parent are
 * translated to a member with adjust_inherited_attrs: column numbers
 * follow the column names, because a child may order its columns
 * differently (columns added to the parent after the child was created,
 * or a child created with its own columns first); a whole-row reference
 * becomes the child's row converted to the parent's row type.
 *
 * Invariants: the parent's entry keeps its inheritance flag only when the
 * expansion produced at least two members, and then no longer requires
 * any privilege itself (each member's entry carries the parent's
 * required privileges, which are therefore checked once per member with
 * the parent's permissions, as the statement was written against it).
 * Members are locked AccessShare when expanded, kept to transaction end.
 */
#include "server/optimizer/prep.h"

#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/rel.h"
#include "server/foundation/elog.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodeFuncs.h"
#include "server/optimizer/plancat.h"
#include "server/parser/parsetree.h"

namespace
{

struct TranslationContext {
    Index old_rt_index;
    Index new_rt_index;
    TupleDesc old_tupdesc;
    TupleDesc new_tupdesc;
    Oid old_rel_type;
    Oid new_rel_type;
    const char *old_rel_name;
    const char *new_rel_name;
};

/* The member's column number of the parent's column attnum, matched by
 * name; the member must have it with the same type and typmod. */
AttrNumber TranslateInheritedAttnum(AttrNumber attnum, TranslationContext *context)
{
    if (attnum < 1 || attnum > context->old_tupdesc->natts ||
        context->old_tupdesc->attrs[attnum - 1]->attisdropped)
        elog(ERROR, "attribute %d of relation \"%s\" does not exist", (int)attnum,
             context->old_rel_name);
    Form_zq_attribute att = context->old_tupdesc->attrs[attnum - 1];
    const char *attname = NameStr(att->attname);
    for (int newattno = 0; newattno < context->new_tupdesc->natts; newattno++) {
        Form_zq_attribute newatt = context->new_tupdesc->attrs[newattno];
        if (newatt->attisdropped || strcmp(attname, NameStr(newatt->attname)) != 0)
            continue;
        if (att->atttypid != newatt->atttypid || att->atttypmod != newatt->atttypmod)
            elog(ERROR, "attribute \"%s\" of relation \"%s\" does not match parent's type",
                 attname, context->new_rel_name);
        return (AttrNumber)(newattno + 1);
    }
    elog(ERROR, "attribute \"%s\" of relation \"%s\" does not exist", attname,
         context->new_rel_name);
    return 0;
}

/* A copy of relids with the old index replaced by the new one. */
Bitmapset *AdjustRelidSet(Bitmapset *relids, Index oldrelid, Index newrelid)
{
    if (!bms_is_member((int)oldrelid, relids))
        return relids;
    relids = bms_copy(relids);
    relids = bms_del_member(relids, (int)oldrelid);
    return bms_add_member(relids, (int)newrelid);
}

Node *AdjustInheritedAttrsMutator(Node *node, void *ctx);

Node *AdjustVar(Var *var, TranslationContext *context)
{
    var = (Var *)copyObject(var);
    var->varno = context->new_rt_index;
    var->varnoold = context->new_rt_index;
    if (var->varattno > 0) {
        var->varattno = TranslateInheritedAttnum(var->varattno, context);
        var->varoattno = var->varattno;
    } else if (var->varattno == 0 && context->old_rel_type != context->new_rel_type) {
        /* The member's whole row, seen as a row of the parent's type. */
        var->vartype = context->new_rel_type;
        ConvertRowtypeExpr *r = makeNode(ConvertRowtypeExpr);
        r->arg = (Expr *)var;
        r->resulttype = context->old_rel_type;
        r->convertformat = COERCE_IMPLICIT_CAST;
        return (Node *)r;
    }
    /* System columns mean the same in every member. */
    return (Node *)var;
}

Node *AdjustRestrictInfo(RestrictInfo *oldinfo, TranslationContext *context)
{
    RestrictInfo *newinfo = makeNode(RestrictInfo);
    memcpy(newinfo, oldinfo, sizeof(RestrictInfo));
    newinfo->clause = (Expr *)AdjustInheritedAttrsMutator((Node *)oldinfo->clause, context);
    newinfo->orclause = (Expr *)AdjustInheritedAttrsMutator((Node *)oldinfo->orclause, context);
    Index o = context->old_rt_index, n = context->new_rt_index;
    newinfo->clause_relids = AdjustRelidSet(oldinfo->clause_relids, o, n);
    newinfo->required_relids = AdjustRelidSet(oldinfo->required_relids, o, n);
    newinfo->left_relids = AdjustRelidSet(oldinfo->left_relids, o, n);
    newinfo->right_relids = AdjustRelidSet(oldinfo->right_relids, o, n);
    /* Cached estimates were made for the parent: compute them anew. */
    newinfo->evalCostStartup = -1;
    newinfo->evalCostPerTuple = -1;
    newinfo->cachedSelectivity = -1;
    newinfo->leftMergeFraction = -1;
    newinfo->rightMergeFraction = -1;
    newinfo->leftBucketSize = -1;
    newinfo->rightBucketSize = -1;
    newinfo->left_pathkey = NIL;
    newinfo->right_pathkey = NIL;
    return (Node *)newinfo;
}

Node *AdjustInheritedAttrsMutator(Node *node, void *ctx)
{
    TranslationContext *context = (TranslationContext *)ctx;
    if (node == nullptr)
        return nullptr;
    switch (nodeTag(node)) {
    case T_Var: {
        Var *var = (Var *)node;
        if (var->varlevelsup == 0 && var->varno == context->old_rt_index)
            return AdjustVar(var, context);
        return copyObject(node);
    }
    case T_RangeTblRef: {
        RangeTblRef *rtr = (RangeTblRef *)copyObject(node);
        if ((Index)rtr->rtindex == context->old_rt_index)
            rtr->rtindex = (int)context->new_rt_index;
        return (Node *)rtr;
    }
    case T_JoinExpr: {
        JoinExpr *j = (JoinExpr *)expression_tree_mutator(node, AdjustInheritedAttrsMutator, ctx);
        if ((Index)j->rtindex == context->old_rt_index)
            j->rtindex = (int)context->new_rt_index;
        return (Node *)j;
    }
    case T_InClauseInfo: {
        InClauseInfo *ininfo =
            (InClauseInfo *)expression_tree_mutator(node, AdjustInheritedAttrsMutator, ctx);
        ininfo->lefthand =
            AdjustRelidSet(ininfo->lefthand, context->old_rt_index, context->new_rt_index);
        ininfo->righthand =
            AdjustRelidSet(ininfo->righthand, context->old_rt_index, context->new_rt_index);
        return (Node *)ininfo;
    }
    case T_RestrictInfo:
        return AdjustRestrictInfo((RestrictInfo *)node, context);
    case T_SubPlan: {
        /* Each member gets its own copy of the sub-plan's plan tree. */
        SubPlan *sp = (SubPlan *)expression_tree_mutator(node, AdjustInheritedAttrsMutator, ctx);
        sp->plan = (Plan *)copyObject(sp->plan);
        sp->rtable = (List *)copyObject(sp->rtable);
        return (Node *)sp;
    }
    default:
        /* Sub-links are planned into sub-plans before expressions are
         * translated; a Query only arrives at the top. */
        Assert(!IsA(node, SubLink) && !IsA(node, Query));
        return expression_tree_mutator(node, AdjustInheritedAttrsMutator, ctx);
    }
}

/* An UPDATE's target list renumbered to the member's columns, in the
 * member's column order, junk entries after them. */
List *AdjustInheritedTlist(List *tlist, TranslationContext *context)
{
    bool changed_it = false;
    ListCell *tl;
    foreach (tl, tlist) {
        TargetEntry *tle = (TargetEntry *)lfirst(tl);
        if (tle->resjunk)
            continue;
        AttrNumber newattno = TranslateInheritedAttnum(tle->resno, context);
        if (tle->resno != newattno) {
            tle->resno = newattno;
            changed_it = true;
        }
    }
    if (!changed_it)
        return tlist;

    List *new_tlist = NIL;
    bool more = true;
    for (AttrNumber attrno = 1; more; attrno++) {
        more = false;
        foreach (tl, tlist) {
            TargetEntry *tle = (TargetEntry *)lfirst(tl);
            if (tle->resjunk)
                continue;
            if (tle->resno == attrno)
                new_tlist = lappend(new_tlist, tle);
            else if (tle->resno > attrno)
                more = true;
        }
    }
    AttrNumber resno = (AttrNumber)(list_length(new_tlist) + 1);
    foreach (tl, tlist) {
        TargetEntry *tle = (TargetEntry *)lfirst(tl);
        if (!tle->resjunk)
            continue;
        tle->resno = resno++;
        new_tlist = lappend(new_tlist, tle);
    }
    return new_tlist;
}

} // namespace

List *find_all_inheritors(Oid parentrel)
{
    /* Breadth-first: the list being built doubles as the work queue. */
    List *rels_list = list_make1_oid(parentrel);
    for (int i = 0; i < list_length(rels_list); i++) {
        List *children = find_inheritance_children(list_nth_oid(rels_list, i));
        ListCell *l;
        foreach (l, children) {
            Oid child = lfirst_oid(l);
            /* A member inheriting along two paths is listed once. */
            if (!list_member_oid(rels_list, child))
                rels_list = lappend_oid(rels_list, child);
        }
        list_free(children);
    }
    return rels_list;
}

List *expand_inherited_rtentry(PlannerInfo *root, Index rti)
{
    Query *parse = root->parse;
    RangeTblEntry *rte = rt_fetch(rti, parse->rtable);
    if (!rte->inh)
        return NIL;
    Assert(rte->rtekind == RTE_RELATION);
    Oid parentOID = rte->relid;
    if (!has_subclass(parentOID)) {
        rte->inh = false;
        return NIL;
    }
    List *inhOIDs = find_all_inheritors(parentOID);
    if (list_length(inhOIDs) < 2) {
        rte->inh = false;
        return NIL;
    }

    List *inhRTIs = NIL;
    ListCell *l;
    foreach (l, inhOIDs) {
        Oid childOID = lfirst_oid(l);
        /* Another session's temporary tables are invisible to us: their
         * rows live in that session's local buffers. */
        if (childOID != parentOID && isOtherTempNamespace(get_rel_namespace(childOID)))
            continue;
        heap_close(heap_open(childOID, AccessShareLock), NoLock);
        RangeTblEntry *childrte = (RangeTblEntry *)copyObject(rte);
        childrte->relid = childOID;
        childrte->inh = false;
        parse->rtable = lappend(parse->rtable, childrte);
        inhRTIs = lappend_int(inhRTIs, list_length(parse->rtable));
    }
    if (list_length(inhRTIs) < 2) {
        rte->inh = false;
        return NIL;
    }
    /* The members' entries carry the privilege checks. */
    rte->requiredPerms = 0;
    return inhRTIs;
}

Node *adjust_inherited_attrs(Node *node, Index old_rt_index, Oid old_relid, Index new_rt_index,
                             Oid new_relid)
{
    if (old_rt_index == new_rt_index)
        return copyObject(node);

    /* Both are locked already (parse analysis, expansion). */
    Relation oldrelation = heap_open(old_relid, NoLock);
    Relation newrelation = heap_open(new_relid, NoLock);
    TranslationContext context;
    context.old_rt_index = old_rt_index;
    context.new_rt_index = new_rt_index;
    context.old_tupdesc = RelationGetDescr(oldrelation);
    context.new_tupdesc = RelationGetDescr(newrelation);
    context.old_rel_type = oldrelation->classRow->reltype;
    context.new_rel_type = newrelation->classRow->reltype;
    context.old_rel_name = RelationGetRelationName(oldrelation);
    context.new_rel_name = RelationGetRelationName(newrelation);

    Node *result;
    if (node != nullptr && IsA(node, Query)) {
        Query *newnode = query_tree_mutator((Query *)node, AdjustInheritedAttrsMutator, &context,
                                            QTW_IGNORE_RT_SUBQUERIES);
        if ((Index)newnode->resultRelation == old_rt_index) {
            newnode->resultRelation = (int)new_rt_index;
            if (newnode->commandType == CMD_UPDATE)
                newnode->targetList = AdjustInheritedTlist(newnode->targetList, &context);
        }
        result = (Node *)newnode;
    } else {
        result = AdjustInheritedAttrsMutator(node, &context);
    }

    heap_close(oldrelation, NoLock);
    heap_close(newrelation, NoLock);
    return result;
}
