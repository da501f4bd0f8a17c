/*
 * Target-list preprocessing: preprocess_targetlist completes the target list
 * the executor needs for INSERT, UPDATE, DELETE and row locking.
 *
 * Invariants of the result: for INSERT and UPDATE the non-junk entries are
 * exactly the table's columns in column order (resno 1..natts), missing
 * ones filled in; junk entries follow, numbered consecutively.  UPDATE and
 * DELETE end with one junk "ctid" of the result relation; each relation
 * locked by FOR UPDATE/SHARE adds a junk "ctid<rtindex>".
 */
#include "server/optimizer/prep.h"

#include <cstdio>

#include "server/access/common/heaptuple.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/rel.h"
#include "server/foundation/elog.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/optimizer/planmain.h"
#include "server/parser/parsetree.h"
#include "server/storage/lmgr/lock.h"

namespace
{

constexpr Oid kTidType = 27;
constexpr Oid kInt4Type = 23;

/* The NULL an INSERT stores in a column it does not name; wrapped in a
 * domain check so that a domain's NOT NULL and CHECK constraints apply. */
Node *MissingInsertValue(Form_zq_attribute att)
{
    if (att->attisdropped)
        return (Node *)makeConst(kInt4Type, 4, (Datum)0, true, true);
    Node *value = (Node *)makeConst(att->atttypid, att->attlen, (Datum)0, true, att->attbyval);
    if (getBaseType(att->atttypid) == att->atttypid)
        return value;
    CoerceToDomain *check = makeNode(CoerceToDomain);
    check->arg = (Expr *)value;
    check->resulttype = att->atttypid;
    check->resulttypmod = -1;
    check->coercionformat = COERCE_IMPLICIT_CAST;
    return (Node *)check;
}

/* The value an UPDATE keeps in a column it does not set: the current one. */
Node *MissingUpdateValue(Form_zq_attribute att, int result_relation, int attno)
{
    if (att->attisdropped)
        return (Node *)makeConst(kInt4Type, 4, (Datum)0, true, true);
    return (Node *)makeVar(result_relation, attno, att->atttypid, att->atttypmod, 0);
}

List *expand_targetlist(List *tlist, int command_type, Index result_relation, List *range_table)
{
    Relation rel = heap_open(getrelid(result_relation, range_table), NoLock);
    TupleDesc desc = RelationGetDescr(rel);
    List *new_tlist = NIL;
    ListCell *next = list_head(tlist);

    for (int attno = 1; attno <= desc->natts; attno++) {
        Form_zq_attribute att = desc->attrs[attno - 1];
        TargetEntry *tle = next != nullptr ? (TargetEntry *)lfirst(next) : nullptr;
        if (tle != nullptr && !tle->resjunk && tle->resno == attno) {
            new_tlist = lappend(new_tlist, tle);
            next = lnext(next);
            continue;
        }
        Node *value;
        switch (command_type) {
        case CMD_INSERT:
            value = MissingInsertValue(att);
            break;
        case CMD_UPDATE:
            value = MissingUpdateValue(att, (int)result_relation, attno);
            break;
        default:
            elog(ERROR, "unrecognized command_type: %d", command_type);
        }
        new_tlist = lappend(new_tlist, makeTargetEntry((Expr *)value, (AttrNumber)attno,
                                                       pstrdup(NameStr(att->attname)), false));
    }

    /* What remains must be junk: renumbered after the last column. */
    AttrNumber resno = (AttrNumber)(desc->natts + 1);
    for (; next != nullptr; next = lnext(next)) {
        TargetEntry *tle = (TargetEntry *)lfirst(next);
        if (!tle->resjunk)
            elog(ERROR, "targetlist is not sorted correctly");
        if (tle->resno != resno) {
            TargetEntry *copy = makeNode(TargetEntry);
            *copy = *tle;
            copy->resno = resno;
            tle = copy;
        }
        new_tlist = lappend(new_tlist, tle);
        resno++;
    }
    heap_close(rel, NoLock);
    return new_tlist;
}

TargetEntry *CtidEntry(Index rtindex, int resno, const char *name)
{
    Var *var = makeVar(rtindex, SelfItemPointerAttributeNumber, kTidType, -1, 0);
    return makeTargetEntry((Expr *)var, (AttrNumber)resno, pstrdup(name), true);
}

} // namespace

List *preprocess_targetlist(PlannerInfo *root, List *tlist)
{
    Query *parse = root->parse;
    Index result_relation = (Index)parse->resultRelation;
    if (result_relation != 0) {
        RangeTblEntry *rte = rt_fetch(result_relation, parse->rtable);
        if (rte->subquery != nullptr || rte->relid == InvalidOid)
            elog(ERROR, "subquery cannot be result relation");
    }
    if (parse->commandType == CMD_INSERT || parse->commandType == CMD_UPDATE)
        tlist =
            expand_targetlist(tlist, parse->commandType, result_relation, parse->rtable);
    if (parse->commandType == CMD_UPDATE || parse->commandType == CMD_DELETE) {
        /* DELETE works on a copy: the query's own list stays as it is. */
        if (parse->commandType == CMD_DELETE)
            tlist = list_copy(tlist);
        tlist =
            lappend(tlist, CtidEntry(result_relation, list_length(tlist) + 1, "ctid"));
    }
    if (parse->rowMarks != NIL) {
        if (PlannerQueryLevel > 1)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("SELECT FOR UPDATE/SHARE is not allowed in subqueries")));
        ListCell *lc;
        foreach (lc, parse->rowMarks) {
            Index rti = (Index)lfirst_int(lc);
            char name[32];
            snprintf(name, sizeof(name), "ctid%u", rti);
            tlist = lappend(tlist, CtidEntry(rti, list_length(tlist) + 1, name));
        }
    }
    return tlist;
}
