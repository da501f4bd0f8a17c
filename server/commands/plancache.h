/*
 * Stored plans kept in step with the relations they use.
 *
 * A stored statement (a prepared statement, or the unnamed statement of
 * the extended protocol) keeps, beside its analysed, rewritten and planned
 * queries, the raw statement they were made from and the relations they
 * read or write.  A relation cache invalidation of any of those relations
 * (a change this session made, or one another session committed, taken in
 * when the relation is locked) marks the plans stale.  Before the plans
 * are used, RevalidateCachedPlan locks those relations; when the plans are
 * stale it analyses the raw statement again with the statement's
 * parameter types, rewrites and plans it, so that no plan reads or writes
 * a table by a row shape the table no longer has.
 *
 * Invariants:
 *  - raw_parse_tree is never analysed itself (analysis may change the tree
 *    it is given): every analysis works on a copy.
 *  - The statement's query_list and plan_list come from one planning: the
 *    planner adds range-table entries to the queries it plans (inheritance
 *    children, pulled-up sub-selects), and the executor finds a plan's
 *    relations by number in those queries.
 *  - query_list, plan_list and relations live in plan_context, a child of
 *    the statement's context, and a portal running the plans has
 *    plan_context as its query context.  A plan context replaced while a
 *    portal still runs from it is kept (retired) until none does.
 *  - relations holds every relation the rewritten queries name and every
 *    member of an inheritance set they scan, collected before planning
 *    (planning folds sub-selects into plans where they are no longer seen).
 *  - The row a statement returns never changes: a client may hold its
 *    description from a Describe, so plans made again that return another
 *    row are refused (0A000) and the statement stays stale.
 *  - A relation whose row type the queries take apart or build by position
 *    (a field of a row, a function in FROM returning a table's rows) is a
 *    relation of the plans too, kept unlocked (NoLock).
 *
 * Query trees and plans kept by holders that are not registered (the
 * statements of a SQL function's body, SPI plans: their memory may go
 * without notice) carry PlanDependencies instead, and ask before each run
 * whether a relation changed since their analysis began.  That answer
 * comes from a count of the relation cache invalidations taken in, with
 * the count of each relation's latest one kept per bucket of relation
 * OIDs: two relations sharing a bucket may make plans again that did not
 * need it, never the other way round.
 */
#ifndef ZQ_COMMANDS_PLANCACHE_H
#define ZQ_COMMANDS_PLANCACHE_H

#include "server/access/common/tupdesc.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc.h"
#include "server/nodes/list.h"
#include "server/nodes/params.h"
#include "server/nodes/parsenodes.h"
#include "server/storage/lmgr/lmgr.h"

struct PreparedStatement;

/* One relation the plans depend on, with the lock they take on it. */
typedef struct PlanRelation {
    LockInfoData lockInfo;
    LockMode lockmode;
} PlanRelation;

typedef struct CachedPlan {
    Node *raw_parse_tree;       /* null: the queries are never made again */
    bool plan_at_bind;          /* planned with a Bind's values (unnamed, with parameters) */
    TupleDesc result_desc;      /* the row the statement returns, or null */
    MemoryContext plan_context; /* holds the queries, plans and relations */
    int nrelations;
    PlanRelation *relations;
    bool stale;                     /* one of the relations changed since planning */
    List *retired;                  /* earlier plan contexts a portal may still run */
    struct CachedPlan *prev, *next; /* every registered plan */
} CachedPlan;

/* A copy of a raw statement to analyse again, taken before it is analysed;
 * null for statements whose stored form reads no relation (utility
 * statements other than DECLARE CURSOR, EXPLAIN and PREPARE). */
Node *CopyRawStatementForReplanning(Node *raw_parse_tree);

/* Fills the relations of cache from the analysed and rewritten queries,
 * which must not be planned yet; allocates in the current context. */
void CollectPlanRelations(CachedPlan *cache, List *query_list);

/* Starts watching the statement's relations.  Filled in before: the
 * statement's query_list and plan_list (NIL when planning waits for a
 * Bind), and its plan's raw_parse_tree (in the statement's context),
 * plan_at_bind and relations (in plan_context, with the lists). */
void RegisterCachedPlan(struct PreparedStatement *pstmt, MemoryContext plan_context);
/* Stops watching and drops every portal running the statement's plans;
 * the caller then deletes the statement's context. */
void ReleaseCachedPlan(struct PreparedStatement *pstmt);

/* Makes the statement's plans current before they run: locks its
 * relations (which takes in other sessions' changes), makes the plans again
 * when they are stale, and plans a statement whose planning waited for a
 * Bind (boundParams: that Bind's values).  needSnapshot: as for
 * zq_plan_queries. */
void RevalidateCachedPlan(struct PreparedStatement *pstmt, ParamListInfo boundParams,
                          bool needSnapshot);

/* The relations kept queries depend on, for holders that are not
 * registered (see the top of the file). */
typedef struct PlanDependencies {
    uint64 since; /* the invalidation count when analysis began */
    int nrelations;
    PlanRelation *relations;
} PlanDependencies;

/* Analyses and rewrites a copy of a raw statement with the parameter types
 * (raw itself stays untouched) and fills deps from the queries, which are
 * not planned yet; allocates in the current context. */
List *AnalyzeWithDependencies(Node *raw_parse_tree, Oid *argtypes, int nargs,
                              PlanDependencies *deps);

/* Locks the relations as the executor will (which takes in other sessions'
 * changes) and tells whether any of them changed since deps was filled:
 * then the queries must be analysed again from the raw statement. */
bool PlanDependenciesChanged(PlanDependencies *deps);

/* Runs make() with a new context under parent current and returns that
 * context: kept trees are made whole in a context of their own, so that
 * making them again replaces them at once.  An ERROR inside make() deletes
 * the context and goes on. */
template <typename Make>
MemoryContext MakeInNewContext(MemoryContext parent, const char *name, Make make)
{
    MemoryContext cxt = AllocSetContextCreate(parent, name, ALLOCSET_SMALL_MINSIZE,
                                              ALLOCSET_SMALL_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    MemoryContext oldcxt = MemoryContextSwitchTo(cxt);
    ZQ_TRY();
    {
        make();
    }
    ZQ_CATCH();
    {
        MemoryContextSwitchTo(oldcxt);
        MemoryContextDelete(cxt);
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    MemoryContextSwitchTo(oldcxt);
    return cxt;
}

#endif
