/*
 * Stored plans kept in step with the relations they use (see plancache.h).
 *
 * Every registered plan is on one list; the relation cache callback marks
 * stale each plan that depends on the relation invalidated, and every plan
 * when the whole cache is reset.  The callback only sets flags: the plans
 * are made again when they are next used, never from inside an
 * invalidation.
 */
#include "server/commands/plancache.h"

#include <cstring>

#include "server/catalog/inval.h"
#include "server/catalog/relcache.h"
#include "server/commands/prepare.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/nodeFuncs.h"
#include "server/optimizer/prep.h"
#include "server/process/portal.h"
#include "server/process/simple_query.h"

namespace
{

CachedPlan *registered_plans = nullptr;
bool plan_callback_registered = false;

void mark_stale_plans(Datum, Oid relid)
{
    for (CachedPlan *plan = registered_plans; plan != nullptr; plan = plan->next) {
        if (relid == InvalidOid) {
            plan->stale = true;
            continue;
        }
        for (int i = 0; i < plan->nrelations && !plan->stale; i++)
            if (plan->relations[i].lockInfo.lockRelId.relId == relid)
                plan->stale = true;
    }
}

/* ---- Relations of the rewritten queries ---- */

struct RelationCollector {
    CachedPlan *cache;
    int capacity;
};

void add_relation(RelationCollector *rc, Oid relid, LockMode lockmode)
{
    CachedPlan *cache = rc->cache;
    for (int i = 0; i < cache->nrelations; i++) {
        PlanRelation *known = &cache->relations[i];
        if (known->lockInfo.lockRelId.relId == relid) {
            known->lockmode = Max(known->lockmode, lockmode);
            return;
        }
    }
    /* Its lock identity now, while analysis holds a lock on it: locking it
     * later must not need its descriptor (the relation may be gone). */
    Relation rel = RelationIdGetRelation(relid);
    if (rel == nullptr)
        return;
    LockInfoData lockInfo = rel->lockInfo;
    RelationClose(rel);
    if (cache->nrelations == rc->capacity) {
        rc->capacity = rc->capacity == 0 ? 8 : rc->capacity * 2;
        cache->relations = cache->relations == nullptr
                               ? palloc_array<PlanRelation>(rc->capacity)
                               : repalloc_array(cache->relations, (Size)rc->capacity);
    }
    cache->relations[cache->nrelations++] = PlanRelation{lockInfo, lockmode};
}

void collect_query(RelationCollector *rc, Query *query);

bool collect_sublinks(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Query)) {
        collect_query((RelationCollector *)context, (Query *)node);
        return false;
    }
    return expression_tree_walker(node, collect_sublinks, context);
}

/* The analysed query a utility statement keeps and runs later, or null. */
Query *utility_query_of(Node *utilityStmt)
{
    Node *inner = nullptr;
    if (utilityStmt == nullptr)
        return nullptr;
    if (IsA(utilityStmt, DeclareCursorStmt))
        inner = ((DeclareCursorStmt *)utilityStmt)->query;
    else if (IsA(utilityStmt, ExplainStmt))
        inner = ((ExplainStmt *)utilityStmt)->query;
    else if (IsA(utilityStmt, PrepareStmt))
        inner = ((PrepareStmt *)utilityStmt)->query;
    return inner != nullptr && IsA(inner, Query) ? (Query *)inner : nullptr;
}

void collect_query(RelationCollector *rc, Query *query)
{
    if (query->commandType == CMD_UTILITY) {
        if (Query *inner = utility_query_of(query->utilityStmt))
            collect_query(rc, inner);
        return;
    }
    int rti = 0;
    ListCell *l;
    foreach (l, query->rtable) {
        auto *rte = (RangeTblEntry *)lfirst(l);
        rti++;
        if (rte->rtekind == RTE_SUBQUERY) {
            collect_query(rc, rte->subquery);
            continue;
        }
        if (rte->rtekind != RTE_RELATION)
            continue;
        /* The locks the executor takes. */
        LockMode lockmode = AccessShareLock;
        if (rti == query->resultRelation)
            lockmode = RowExclusiveLock;
        else if (list_member_int(query->rowMarks, rti))
            lockmode = RowShareLock;
        if (!rte->inh) {
            add_relation(rc, rte->relid, lockmode);
            continue;
        }
        /* The planner scans every member of the set: a member created or
         * dropped later changes the plans too. */
        ListCell *m;
        foreach (m, find_all_inheritors(rte->relid))
            add_relation(rc, lfirst_oid(m), lockmode);
    }
    (void)query_tree_walker(query, collect_sublinks, rc, QTW_IGNORE_RT_SUBQUERIES);
}

/* ---- Making the plans again ---- */

/* Rows that a client reads alike: the same columns by name and type. */
bool same_row(TupleDesc a, TupleDesc b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    if (a->natts != b->natts)
        return false;
    for (int i = 0; i < a->natts; i++) {
        Form_zq_attribute x = a->attrs[i], y = b->attrs[i];
        if (x->atttypid != y->atttypid || x->atttypmod != y->atttypmod ||
            strcmp(NameStr(x->attname), NameStr(y->attname)) != 0)
            return false;
    }
    return true;
}

/* Retires a replaced plan context, and deletes the retired ones no portal
 * runs from any more. */
void retire_plan_context(PreparedStatement *pstmt, MemoryContext replaced)
{
    CachedPlan *plan = &pstmt->plan;
    MemoryContext oldcxt = MemoryContextSwitchTo(pstmt->context);
    List *kept = NIL;
    ListCell *l;
    foreach (l, lappend(plan->retired, replaced)) {
        auto cxt = (MemoryContext)lfirst(l);
        if (PortalsDependOn(cxt))
            kept = lappend(kept, cxt);
        else
            MemoryContextDelete(cxt);
    }
    list_free(plan->retired);
    plan->retired = kept;
    MemoryContextSwitchTo(oldcxt);
}

/* Analyses, rewrites and plans the raw statement again into a new plan
 * context, which replaces the statement's. */
void replan(PreparedStatement *pstmt, ParamListInfo boundParams, bool needSnapshot)
{
    CachedPlan *plan = &pstmt->plan;
    Assert(plan->raw_parse_tree != nullptr);
    MemoryContext newcxt =
        AllocSetContextCreate(pstmt->context, "cached plan", ALLOCSET_SMALL_MINSIZE,
                              ALLOCSET_SMALL_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    CachedPlan fresh{};
    List *query_list = NIL, *plan_list = NIL;
    /* Cleared first: a change taken in while this runs (as analysis locks
     * the relations) marks the plans stale again. */
    plan->stale = false;
    MemoryContext oldcxt = MemoryContextSwitchTo(newcxt);
    ZQ_TRY();
    {
        int nargs = list_length(pstmt->argtype_list);
        Oid *argtypes = palloc_array<Oid>(Max(nargs, 1));
        int i = 0;
        ListCell *l;
        foreach (l, pstmt->argtype_list)
            argtypes[i++] = lfirst_oid(l);
        Node *raw = (Node *)copyObject(plan->raw_parse_tree);
        query_list = zq_analyze_and_rewrite(raw, argtypes, nargs);
        CollectPlanRelations(&fresh, query_list);
        TupleDesc desc = QueryListResultDesc(query_list);
        if (!same_row(desc, plan->result_desc))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cached plan must not change result type")));
        plan_list =
            zq_plan_queries(query_list, plan->plan_at_bind ? boundParams : nullptr, needSnapshot);
    }
    ZQ_CATCH();
    {
        MemoryContextSwitchTo(oldcxt);
        MemoryContextDelete(newcxt);
        plan->stale = true;
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    MemoryContextSwitchTo(oldcxt);

    MemoryContext replaced = plan->plan_context;
    pstmt->query_list = query_list;
    pstmt->plan_list = plan_list;
    plan->plan_context = newcxt;
    plan->nrelations = fresh.nrelations;
    plan->relations = fresh.relations;
    retire_plan_context(pstmt, replaced);
}

/* The planning an unnamed statement with parameters waits for.  A copy is
 * planned (a failed planning leaves the queries as they were), and the
 * portal is given that copy: the plans refer to the entries its planning
 * added. */
void plan_deferred(PreparedStatement *pstmt, ParamListInfo boundParams, bool needSnapshot)
{
    Assert(pstmt->plan.plan_at_bind && boundParams != nullptr);
    MemoryContext oldcxt = MemoryContextSwitchTo(pstmt->plan.plan_context);
    auto *queries = (List *)copyObject(pstmt->query_list);
    List *plans = zq_plan_queries(queries, boundParams, needSnapshot);
    pstmt->query_list = queries;
    pstmt->plan_list = plans;
    MemoryContextSwitchTo(oldcxt);
}

} // namespace

Node *CopyRawStatementForReplanning(Node *raw_parse_tree)
{
    switch (nodeTag(raw_parse_tree)) {
    case T_SelectStmt:
    case T_InsertStmt:
    case T_UpdateStmt:
    case T_DeleteStmt:
    case T_DeclareCursorStmt:
    case T_ExplainStmt:
    case T_PrepareStmt:
        return (Node *)copyObject(raw_parse_tree);
    default:
        return nullptr;
    }
}

void CollectPlanRelations(CachedPlan *cache, List *query_list)
{
    cache->nrelations = 0;
    cache->relations = nullptr;
    RelationCollector rc{cache, 0};
    ListCell *l;
    foreach (l, query_list)
        collect_query(&rc, (Query *)lfirst(l));
}

void RegisterCachedPlan(PreparedStatement *pstmt, MemoryContext plan_context)
{
    CachedPlan *plan = &pstmt->plan;
    if (!plan_callback_registered) {
        CacheRegisterRelcacheCallback(mark_stale_plans, (Datum)0);
        plan_callback_registered = true;
    }
    MemoryContext oldcxt = MemoryContextSwitchTo(pstmt->context);
    plan->result_desc = QueryListResultDesc(pstmt->query_list);
    MemoryContextSwitchTo(oldcxt);
    plan->plan_context = plan_context;
    plan->stale = false;
    plan->retired = NIL;
    plan->prev = nullptr;
    plan->next = registered_plans;
    if (registered_plans != nullptr)
        registered_plans->prev = plan;
    registered_plans = plan;
}

void ReleaseCachedPlan(PreparedStatement *pstmt)
{
    CachedPlan *plan = &pstmt->plan;
    if (plan->prev != nullptr)
        plan->prev->next = plan->next;
    else if (registered_plans == plan)
        registered_plans = plan->next;
    if (plan->next != nullptr)
        plan->next->prev = plan->prev;
    plan->prev = plan->next = nullptr;
    DropDependentPortals(plan->plan_context);
    ListCell *l;
    foreach (l, plan->retired)
        DropDependentPortals((MemoryContext)lfirst(l));
}

void RevalidateCachedPlan(PreparedStatement *pstmt, ParamListInfo boundParams, bool needSnapshot)
{
    CachedPlan *plan = &pstmt->plan;
    Assert(plan->plan_context != nullptr);
    /* Locked as the executor will lock them: a change committed before
     * is taken in now, and none can come until the transaction ends. */
    for (int i = 0; i < plan->nrelations; i++)
        LockRelation(&plan->relations[i].lockInfo, plan->relations[i].lockmode);
    if (plan->stale && plan->raw_parse_tree != nullptr)
        replan(pstmt, boundParams, needSnapshot);
    else if (pstmt->plan_list == NIL && pstmt->query_list != NIL)
        plan_deferred(pstmt, boundParams, needSnapshot);
    Assert(list_length(pstmt->plan_list) == list_length(pstmt->query_list));
}
