/*
 * Least version of the range-table helpers until the parse state and range
 * table exist: columns of relation, sub-query and join entries (function
 * entries say that they are not there yet), dropped-column tests and
 * target-list lookup by number.
 */
#include "server/catalog/catalog_oids.h"
#include "server/parser/parse_relation.h"

#include "server/access/heap/heapam.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/parser/parse_expr.h"
#include "server/storage/lmgr/lock.h"

// Turns a range-table entry into parallel lists of column names and Vars, and answers two smaller
// questions about columns by number. expandRTE picks a source by entry kind: the relation's
// descriptor, the sub-query's target list or the join's alias variables. It passes each column it
// emits to add_column, so both output lists grow in step. get_rte_attribute_is_dropped and
// get_tle_by_resno stand alone, and no state is kept between calls. Function entries and unknown
// kinds end in an error.
static void add_column(List **colnames, List **colvars, const char *name, Node *var)
{
    // The name is copied because it may point into a relation descriptor, and expandRTE closes
    // that relation before its caller reads the list.
    if (colnames != nullptr)
        *colnames = lappend(*colnames, makeString(pstrdup(name)));
    if (colvars != nullptr)
        *colvars = lappend(*colvars, var);
}

// Either output pointer may be null when the caller wants only the other list. Lists that are
// passed in are reset first, so earlier contents are not extended.
void expandRTE(RangeTblEntry *rte, int rtindex, int sublevels_up, bool include_dropped,
               List **colnames, List **colvars)
{
    if (colnames != nullptr)
        *colnames = NIL;
    if (colvars != nullptr)
        *colvars = NIL;
    switch (rte->rtekind) {
    case RTE_RELATION: {
        Relation rel = heap_open(rte->relid, AccessShareLock);
        TupleDesc desc = RelationGetDescr(rel);
        for (int varattno = 0; varattno < desc->natts; varattno++) {
            Form_zq_attribute attr = desc->attrs[varattno];
            if (attr->attisdropped) {
                // A null constant holds the dropped column's place, so list positions still match
                // attribute numbers.
                if (include_dropped)
                    add_column(colnames, colvars, "", (Node *)makeNullConst(INT4OID));
                continue;
            }
            // The alias list is indexed by physical position, dropped columns included. With fewer
            // aliases than columns, the rest take their catalog names.
            const char *name = varattno < list_length(rte->eref->colnames)
                                   ? strVal(list_nth(rte->eref->colnames, varattno))
                                   : NameStr(attr->attname);
            // Numbers come from the physical position: with columns a, dropped b and c, c gets 3
            // even when b is left out.
            add_column(colnames, colvars, name,
                       (Node *)makeVar(rtindex, varattno + 1, attr->atttypid, attr->atttypmod,
                                       sublevels_up));
        }
        heap_close(rel, AccessShareLock);
        return;
    }
    case RTE_SUBQUERY: {
        ListCell *aliasp = list_head(rte->eref->colnames);
        int varattno = 0;
        ListCell *tlistitem;
        foreach (tlistitem, rte->subquery->targetList) {
            auto *te = (TargetEntry *)lfirst(tlistitem);
            // Junk entries are skipped before counting, so they use up neither a column number nor
            // an alias.
            if (te->resjunk)
                continue;
            varattno++;
            add_column(colnames, colvars, aliasp != nullptr ? strVal(lfirst(aliasp)) : te->resname,
                       (Node *)makeVar(rtindex, varattno, exprType((Node *)te->expr),
                                       exprTypmod((Node *)te->expr), sublevels_up));
            // Once the aliases run out the pointer stays null, and later columns use resname.
            if (aliasp != nullptr)
                aliasp = lnext(aliasp);
        }
        return;
    }
    case RTE_JOIN: {
        int varattno = 0;
        ListCell *colname, *aliasvar;
        forboth(colname, rte->eref->colnames, aliasvar, rte->joinaliasvars)
        {
            Node *avar = (Node *)lfirst(aliasvar);
            // Counted before the dropped test, so columns after a dropped one keep their numbers.
            varattno++;
            // In a join, a null constant among the alias variables marks a dropped column.
            if (IsA(avar, Const) && ((Const *)avar)->constisnull) {
                if (include_dropped)
                    add_column(colnames, colvars, "", (Node *)copyObject(avar));
                continue;
            }
            add_column(colnames, colvars, strVal(lfirst(colname)),
                       (Node *)makeVar(rtindex, varattno, exprType(avar), exprTypmod(avar),
                                       sublevels_up));
        }
        return;
    }
    case RTE_FUNCTION:
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("functions in FROM are not available yet")));
    default:
        elog(ERROR, "unrecognized RTE kind: %d", (int)rte->rtekind);
    }
}

bool get_rte_attribute_is_dropped(RangeTblEntry *rte, AttrNumber attnum)
{
    switch (rte->rtekind) {
    case RTE_RELATION: {
        HeapTuple tp = SearchSysCache(CACHE_ATT_BY_NUM, ObjectIdGetDatum(rte->relid),
                                      Int16GetDatum(attnum), 0, 0);
        if (!HeapTupleIsValid(tp))
            elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, rte->relid);
        // The flag is read out before the release, as the cached tuple must not be used
        // afterwards.
        bool result = ((Form_zq_attribute)GETSTRUCT(tp))->attisdropped;
        ReleaseSysCache(tp);
        return result;
    }
    case RTE_SUBQUERY:
        return false;
    case RTE_JOIN: {
        // Attribute numbers start at 1 while list_nth counts from 0, so with three alias variables
        // 1 to 3 pass and map to 0 to 2.
        if (attnum <= 0 || attnum > list_length(rte->joinaliasvars))
            elog(ERROR, "invalid varattno %d", attnum);
        Node *aliasvar = (Node *)list_nth(rte->joinaliasvars, attnum - 1);
        return IsA(aliasvar, Const);
    }
    case RTE_FUNCTION:
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("functions in FROM are not available yet")));
    default:
        elog(ERROR, "unrecognized RTE kind: %d", (int)rte->rtekind);
    }
}

// Matches on the stored resno, not list position, so the list may be in any order. Returns null
// when nothing matches, which callers must check.
TargetEntry *get_tle_by_resno(List *tlist, AttrNumber resno)
{
    ListCell *l;
    foreach (l, tlist) {
        auto *tle = (TargetEntry *)lfirst(l);
        if (tle->resno == resno)
            return tle;
    }
    return nullptr;
}
