/*
 * Small planner inputs built by hand for the optimizer's tests: range-table
 * entries, a query over them, columns, constants and operator clauses, and
 * a PlannerInfo for the query.
 */
#ifndef ZQ_TESTS_UNIT_OPTIMIZER_PLANNER_INPUTS_H
#define ZQ_TESTS_UNIT_OPTIMIZER_PLANNER_INPUTS_H

#include <initializer_list>
#include <string>

#include "server/access/common/tupdesc.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/heap.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/relation.h"
#include "server/nodes/value.h"
#include "server/optimizer/clauses.h"
#include "server/parser/parse_oper.h"
#include "server/transam/xact.h"

/* A new table name(x int4, y int4) in zq_catalog. */
inline Oid CreateXYTable(const char *name)
{
    TupleDesc desc = CreateTemplateTupleDesc(2, false);
    TupleDescInitEntry(desc, 1, "x", INT4OID, -1, 0);
    TupleDescInitEntry(desc, 2, "y", INT4OID, -1, 0);
    Oid relid = heap_create_with_catalog(name, ZQ_CATALOG_NAMESPACE, 0, 0, 10, desc, 'r', false,
                                         true, 0, 0, true);
    CommandCounterIncrement();
    return relid;
}

/* A range-table entry for the table relid named alias, with its column
 * names. */
inline RangeTblEntry *TableRte(Oid relid, const char *alias, std::initializer_list<const char *> cols)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RTE_RELATION;
    rte->relid = relid;
    List *colnames = NIL;
    for (const char *c : cols)
        colnames = lappend(colnames, makeString(pstrdup(c)));
    rte->eref = makeAlias(alias, colnames);
    rte->inFromCl = true;
    return rte;
}

/* A SELECT over the entries whose join tree is jointree (a FromExpr of
 * all entries when null). */
inline PlannerInfo *PlannerFor(List *rtable, Node *jointree = nullptr)
{
    Query *query = makeNode(Query);
    query->commandType = CMD_SELECT;
    query->rtable = rtable;
    if (jointree == nullptr) {
        FromExpr *from = makeNode(FromExpr);
        for (int i = 1; i <= list_length(rtable); i++) {
            RangeTblRef *ref = makeNode(RangeTblRef);
            ref->rtindex = i;
            from->fromlist = lappend(from->fromlist, ref);
        }
        jointree = (Node *)from;
    }
    query->jointree = (FromExpr *)jointree;
    PlannerInfo *root = makeNode(PlannerInfo);
    root->parse = query;
    return root;
}

inline RangeTblRef *Ref(int rtindex)
{
    RangeTblRef *ref = makeNode(RangeTblRef);
    ref->rtindex = rtindex;
    return ref;
}

inline Var *IntVar(int rtindex, int attno)
{
    return makeVar(rtindex, attno, INT4OID, -1, 0);
}

inline Const *IntConst(int value)
{
    return makeConst(INT4OID, 4, Int32GetDatum(value), false, true);
}

/* The int4 operator of that name. */
inline Oid IntOp(const char *name)
{
    return compatible_oper_opid(list_make1(makeString(pstrdup(name))), INT4OID, INT4OID, false);
}

inline Expr *IntClause(Node *left, const char *op, Node *right)
{
    return make_opclause(IntOp(op), BOOLOID, false, (Expr *)left, (Expr *)right);
}

#endif
