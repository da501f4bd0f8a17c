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

#include "server/catalog/catalog_oids.h"
#include "server/catalog/inval.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/relcache.h"
#include "server/commands/prepare.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/nodeFuncs.h"
#include "server/optimizer/prep.h"
#include "server/parser/parse_expr.h"
#include "server/process/portal.h"
#include "server/process/simple_query.h"

namespace
{

CachedPlan *registered_plans = nullptr;
bool plan_callback_registered = false;

/* ---- Invalidation counts for unregistered holders ---- */

constexpr int kChangeBuckets = 1024;
bool count_callback_registered = false;
uint64 invalidation_count = 0;
uint64 reset_at = 0;                    /* the count at the latest reset of the whole cache */
uint64 changed_at[kChangeBuckets] = {}; /* per bucket of OIDs: the count at its latest change */

void count_invalidation(Datum, Oid relid)
{
    invalidation_count++;
    if (relid == InvalidOid)
        reset_at = invalidation_count;
    else
        changed_at[relid % kChangeBuckets] = invalidation_count;
}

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
    int *nrelations;
    PlanRelation **relations;
    int capacity;
};

void add_relation(RelationCollector *rc, Oid relid, LockMode lockmode)
{
    PlanRelation *relations = *rc->relations;
    for (int i = 0; i < *rc->nrelations; i++) {
        PlanRelation *known = &relations[i];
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
    if (*rc->nrelations == rc->capacity) {
        rc->capacity = rc->capacity == 0 ? 8 : rc->capacity * 2;
        relations = relations == nullptr ? palloc_array<PlanRelation>(rc->capacity)
                                         : repalloc_array(relations, (Size)rc->capacity);
        *rc->relations = relations;
    }
    relations[(*rc->nrelations)++] = PlanRelation{lockInfo, lockmode};
}

/* The row type whose columns an expression takes apart or puts together by
 * position, or InvalidOid: a table's row type changes with the table. */
Oid row_type_used(Node *node)
{
    switch (nodeTag(node)) {
    case T_FieldSelect:
        return exprType((Node *)((FieldSelect *)node)->arg);
    case T_FieldStore:
        return ((FieldStore *)node)->resulttype;
    case T_RowExpr:
        return ((RowExpr *)node)->row_typeid;
    case T_FuncExpr:
        /* A function in FROM is scanned by its result's columns. */
        return ((FuncExpr *)node)->funcresulttype;
    default:
        return InvalidOid;
    }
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
    Oid rowtype = row_type_used(node);
    if (OidIsValid(rowtype) && rowtype != RECORDOID) {
        Oid relid = get_typ_typrelid(rowtype);
        /* Only its shape is used: the relation is not locked for it. */
        if (OidIsValid(relid))
            add_relation((RelationCollector *)context, relid, NoLock);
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

void collect_relations(List *query_list, int *nrelations, PlanRelation **relations)
{
    *nrelations = 0;
    *relations = nullptr;
    RelationCollector rc{nrelations, relations, 0};
    ListCell *l;
    foreach (l, query_list)
        collect_query(&rc, (Query *)lfirst(l));
}

/* Locks the relations as the executor will lock them: a change another
 * session committed before is taken in now, and none can come until the
 * transaction ends.  Relations used only for their row type stay
 * unlocked. */
void lock_relations(PlanRelation *relations, int nrelations)
{
    for (int i = 0; i < nrelations; i++)
        if (relations[i].lockmode != NoLock)
            LockRelation(&relations[i].lockInfo, relations[i].lockmode);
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

List *AnalyzeWithDependencies(Node *raw_parse_tree, Oid *argtypes, int nargs,
                              PlanDependencies *deps)
{
    if (!count_callback_registered) {
        CacheRegisterRelcacheCallback(count_invalidation, (Datum)0);
        count_callback_registered = true;
    }
    /* Taken first: a change taken in while analysis locks the relations
     * counts as a change after it. */
    deps->since = invalidation_count;
    List *query_list = zq_analyze_and_rewrite((Node *)copyObject(raw_parse_tree), argtypes, nargs);
    collect_relations(query_list, &deps->nrelations, &deps->relations);
    return query_list;
}

bool PlanDependenciesChanged(PlanDependencies *deps)
{
    Assert(count_callback_registered);
    lock_relations(deps->relations, deps->nrelations);
    if (reset_at > deps->since)
        return true;
    for (int i = 0; i < deps->nrelations; i++) {
        Oid relid = deps->relations[i].lockInfo.lockRelId.relId;
        if (changed_at[relid % kChangeBuckets] > deps->since)
            return true;
    }
    return false;
}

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
    collect_relations(query_list, &cache->nrelations, &cache->relations);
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
    lock_relations(plan->relations, plan->nrelations);
    if (plan->stale && plan->raw_parse_tree != nullptr)
        replan(pstmt, boundParams, needSnapshot);
    else if (pstmt->plan_list == NIL && pstmt->query_list != NIL)
        plan_deferred(pstmt, boundParams, needSnapshot);
    Assert(list_length(pstmt->plan_list) == list_length(pstmt->query_list));
}
