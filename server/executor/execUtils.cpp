/*
 * Executor state and expression contexts, result and scan types of plan
 * nodes, projection set-up, index maintenance of result relations, and
 * changed-parameter propagation.
 *
 * Everything a query allocates lives in its "ExecutorState" context; each
 * ExprContext has a per-tuple context "ExprContext" below it that its
 * user resets before every row.  Shut-down callbacks of an ExprContext run
 * newest first, each once: an entry is unlinked before its function runs,
 * so a callback that unregisters others (or itself) never sees one twice.
 */
#include "server/executor/executor.h"

#include "server/access/common/indextuple.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/index.h"
#include "server/catalog/relcache.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/bitmapset.h"
#include "server/nodes/list.h"
#include "server/nodes/nodeFuncs.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/transam/snapshot.h"

/* ---- executor state ---- */

ExecutorState *CreateExecutorState(void)
{
    // The query context is a child of the caller's current context, so it cannot outlive that one.
    MemoryContext qcontext =
        AllocSetContextCreate(CurrentMemoryContext, "ExecutorState", ALLOCSET_DEFAULT_MINSIZE,
                              ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    // The state node is allocated inside the context it records, so deleting es_query_cxt later
    // releases the node as well.
    MemoryContext old = MemoryContextSwitchTo(qcontext);
    ExecutorState *estate = makeNode(ExecutorState);
    estate->es_direction = ForwardScanDirection;
    estate->es_snapshot = SnapshotNow;
    estate->es_crosscheck_snapshot = nullptr;
    estate->es_query_cxt = qcontext;
    MemoryContextSwitchTo(old);
    return estate;
}

// Frees the expression contexts one at a time, rather than just deleting the memory, so that their
// shut-down callbacks run while the query's data still exists.
void FreeExecutorState(ExecutorState *estate)
{
    /* FreeExprContext unlinks each context from the list. */
    while (estate->es_exprcontexts != NIL)
        FreeExprContext((ExprContext *)linitial(estate->es_exprcontexts));
    // This also frees estate itself; the caller's pointer is invalid afterwards.
    MemoryContextDelete(estate->es_query_cxt);
}

/* ---- expression contexts ---- */

ExprContext *CreateExprContext(ExecutorState *estate)
{
    // The node and its list cell must last as long as the executor state, whatever context the
    // caller is in.
    MemoryContext old = MemoryContextSwitchTo(estate->es_query_cxt);
    ExprContext *econtext = makeNode(ExprContext);
    econtext->ecxt_per_query_memory = estate->es_query_cxt;
    econtext->ecxt_per_tuple_memory =
        AllocSetContextCreate(estate->es_query_cxt, "ExprContext", ALLOCSET_DEFAULT_MINSIZE,
                              ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    // The parameter fields are copied once, so they must be set in the executor state before this
    // call; assigning other ones there later does not reach contexts already made.
    econtext->ecxt_param_exec_vals = estate->es_param_exec_vals;
    econtext->ecxt_param_list_info = estate->es_param_list_info;
    econtext->caseValue_isNull = true;
    econtext->domainValue_isNull = true;
    econtext->ecxt_estate = estate;
    // New contexts go to the front, so FreeExecutorState frees the newest first.
    estate->es_exprcontexts = lcons(econtext, estate->es_exprcontexts);
    MemoryContextSwitchTo(old);
    return econtext;
}

/* Runs the callbacks newest first, each once, in the per-tuple context. */
static void ShutdownExprContext(ExprContext *econtext)
{
    if (econtext->ecxt_callbacks == nullptr)
        return;
    MemoryContext old = MemoryContextSwitchTo(econtext->ecxt_per_tuple_memory);
    ExprContextCallback *ecxt_callback;
    // The list head is read again on each round, so a callback registered by a running callback is
    // also run before the loop ends.
    while ((ecxt_callback = econtext->ecxt_callbacks) != nullptr) {
        econtext->ecxt_callbacks = ecxt_callback->next;
        ecxt_callback->function(ecxt_callback->arg);
        // The entry lives in per-query memory, which a per-tuple reset does not release, so it is
        // freed here.
        pfree(ecxt_callback);
    }
    MemoryContextSwitchTo(old);
}

void FreeExprContext(ExprContext *econtext)
{
    // Callbacks come before the deletion because they run in the per-tuple context and may still
    // use data there.
    ShutdownExprContext(econtext);
    MemoryContextDelete(econtext->ecxt_per_tuple_memory);
    ExecutorState *estate = econtext->ecxt_estate;
    estate->es_exprcontexts = list_delete_ptr(estate->es_exprcontexts, econtext);
    pfree(econtext);
}

// Does more than ResetExprContext, which only empties the per-tuple memory: the callbacks run
// first and are dropped. The context stays usable, and callers that need a callback again must
// register it anew.
void ReScanExprContext(ExprContext *econtext)
{
    ShutdownExprContext(econtext);
    MemoryContextReset(econtext->ecxt_per_tuple_memory);
}

// Makes the executor state's shared per-row context on first use and returns the same one
// afterwards. The GetPerTupleExprContext macro calls this only while none exists.
ExprContext *MakePerTupleExprContext(ExecutorState *estate)
{
    if (estate->es_per_tuple_exprcontext == nullptr)
        estate->es_per_tuple_exprcontext = CreateExprContext(estate);
    return estate->es_per_tuple_exprcontext;
}

void ExecAssignExprContext(ExecutorState *estate, PlanState *planstate)
{
    planstate->exprContext = CreateExprContext(estate);
}

void ExecFreeExprContext(PlanState *planstate)
{
    /* The context itself goes with the executor state. */
    planstate->exprContext = nullptr;
}

void RegisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function,
                                 Datum arg)
{
    // Per-query memory keeps the registration alive across the per-tuple resets between rows.
    ExprContextCallback *ecxt_callback =
        MemoryContextAlloc_object<ExprContextCallback>(econtext->ecxt_per_query_memory);
    ecxt_callback->function = function;
    ecxt_callback->arg = arg;
    ecxt_callback->next = econtext->ecxt_callbacks;
    econtext->ecxt_callbacks = ecxt_callback;
}

// Removes every entry that matches both function and argument, without running it; when none
// matches, the list is left as it was.
void UnregisterExprContextCallback(ExprContext *econtext, ExprContextCallbackFunction function,
                                   Datum arg)
{
    // Walking by the address of the link lets the first entry and later ones be unlinked in the
    // same way.
    ExprContextCallback **prev_callback = &econtext->ecxt_callbacks;
    ExprContextCallback *ecxt_callback;
    while ((ecxt_callback = *prev_callback) != nullptr) {
        if (ecxt_callback->function == function && ecxt_callback->arg == arg) {
            *prev_callback = ecxt_callback->next;
            pfree(ecxt_callback);
        } else
            prev_callback = &ecxt_callback->next;
    }
}

/* ---- result and scan types ---- */

void ExecAssignResultType(PlanState *planstate, TupleDesc tupDesc, bool shouldFree)
{
    ExecSetSlotDescriptor(planstate->resultSlot, tupDesc, shouldFree);
}

void ExecAssignResultTypeFromTL(PlanState *planstate)
{
    bool hasoid;
    // When the context does not dictate whether rows carry OIDs, they are built without.
    if (!ExecContextForcesOids(planstate, &hasoid))
        hasoid = false;
    TupleDesc tupDesc = ExecTypeFromTL(planstate->plan->targetlist, hasoid);
    // The descriptor was just built for this slot alone, so the slot is told to free it.
    ExecAssignResultType(planstate, tupDesc, true);
}

TupleDesc ExecGetResultType(PlanState *planstate)
{
    return planstate->resultSlot->tupleDesc;
}

void ExecAssignScanType(ScanState *scanstate, TupleDesc tupDesc, bool shouldFree)
{
    ExecSetSlotDescriptor(scanstate->scanSlot, tupDesc, shouldFree);
}

TupleDesc ExecGetScanType(ScanState *scanstate)
{
    return scanstate->scanSlot->tupleDesc;
}

// The outer plan must already have its result type. The descriptor still belongs to the child's
// result slot, hence the false for shouldFree.
void ExecAssignScanTypeFromOuterPlan(ScanState *scanstate)
{
    ExecAssignScanType(scanstate, ExecGetResultType(scanstate->lefttree), false);
}

/* ---- projection ---- */

/* Whether every entry is a plain user column (no system column, no whole
 * row): then projection copies columns instead of evaluating. */
static bool IsSimpleVarList(List *targetList)
{
    ListCell *tl;
    foreach (tl, targetList) {
        GenericExprState *gstate = (GenericExprState *)lfirst(tl);
        Var *variable = (Var *)gstate->arg->expr;
        // Attribute number 0 is a whole row and negative numbers are system columns; both need
        // real evaluation. An empty list passes.
        if (variable == nullptr || !IsA(variable, Var) || variable->varattno <= 0)
            return false;
    }
    return true;
}

// Prepares one of two forms. A plain column list gets arrays saying which slot and column feed
// each output position; other lists get only a per-item status array for evaluation. The caller's
// list, context and slot are kept by pointer, so they must outlive the result.
ProjectionInfo *ExecBuildProjectionInfo(List *targetList, ExprContext *econtext,
                                        TupleTableSlot *slot)
{
    ProjectionInfo *projInfo = makeNode(ProjectionInfo);
    int len = ExecTargetListLength(targetList);
    projInfo->pi_targetlist = targetList;
    projInfo->pi_exprContext = econtext;
    projInfo->pi_slot = slot;
    projInfo->pi_isVarList = IsSimpleVarList(targetList);
    if (!projInfo->pi_isVarList) {
        projInfo->pi_itemIsDone = palloc0_array(ExprDoneCond, Max(len, 1));
        return projInfo;
    }
    projInfo->pi_varSlotOffsets = palloc0_array(int, Max(len, 1));
    projInfo->pi_varNumbers = palloc0_array(int, Max(len, 1));
    ListCell *tl;
    foreach (tl, targetList) {
        GenericExprState *gstate = (GenericExprState *)lfirst(tl);
        Var *variable = (Var *)gstate->arg->expr;
        // Result numbers start at 1 and array positions at 0. For example, an entry with resno 2
        // that reads OUTER column 5 sets pi_varNumbers[1] to 5 and pi_varSlotOffsets[1] to 2, and
        // raises pi_lastOuterVar to at least 5.
        int resind = ((TargetEntry *)gstate->expr)->resno - 1;
        int attnum = variable->varattno;
        projInfo->pi_varNumbers[resind] = attnum;
        if (variable->varno == INNER) {
            projInfo->pi_varSlotOffsets[resind] = 1;
            projInfo->pi_lastInnerVar = Max(projInfo->pi_lastInnerVar, attnum);
        } else if (variable->varno == OUTER) {
            projInfo->pi_varSlotOffsets[resind] = 2;
            projInfo->pi_lastOuterVar = Max(projInfo->pi_lastOuterVar, attnum);
        } else {
            // Any other varno means the scan slot, the same choice ExecVarSlot makes.
            projInfo->pi_varSlotOffsets[resind] = 0;
            projInfo->pi_lastScanVar = Max(projInfo->pi_lastScanVar, attnum);
        }
    }
    return projInfo;
}

// The target list, expression context and result slot must be set beforehand, since their pointers
// are captured here.
void ExecAssignProjectionInfo(PlanState *planstate)
{
    planstate->projInfo =
        ExecBuildProjectionInfo(planstate->targetlist, planstate->exprContext,
                                planstate->resultSlot);
}

/* Whether the target list reproduces the scan row exactly. */
static bool tlist_matches_tupdesc(PlanState *ps, List *tlist, Index varno, TupleDesc tupdesc)
{
    // Walks columns and target entries in step. With three columns, entries reading 1, 2, 3 match;
    // 1, 3, 2 fails at the second position; 1, 2 runs out at the third; and a fourth entry is
    // caught after the loop.
    int numattrs = tupdesc->natts;
    ListCell *tlist_item = list_head(tlist);
    for (int attrno = 1; attrno <= numattrs; attrno++) {
        Form_zq_attribute att_tup = tupdesc->attrs[attrno - 1];
        // A dropped column still occupies a position in the scan row, so such a row cannot be
        // passed on as it is.
        if (tlist_item == nullptr || att_tup->attisdropped)
            return false;
        Var *var = (Var *)((TargetEntry *)lfirst(tlist_item))->expr;
        if (var == nullptr || !IsA(var, Var) || var->varno != varno ||
            var->varattno != attrno || var->vartype != att_tup->atttypid)
            return false;
        tlist_item = lnext(tlist_item);
    }
    if (tlist_item != nullptr)
        return false;
    bool hasoid;
    // Even with equal columns, a row whose OID space differs from what the context demands has to
    // be rebuilt.
    if (ExecContextForcesOids(ps, &hasoid) && hasoid != tupdesc->tdhasoid)
        return false;
    return true;
}

// What the walker needs to check a scan's columns: the scan's range table index and the descriptor
// of the rows it reads.
struct ScanColumnCheck {
    Index scanrelid;
    TupleDesc tupdesc;
};

// Visits the whole expression tree. It returns false for every Var so that the walk goes on; a
// mismatch is reported by ExecCheckColumnType as an error, not through the result.
static bool check_scan_columns(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        auto *var = (Var *)node;
        auto *check = (ScanColumnCheck *)context;
        // Only user columns of this scan at its own query level are described by the descriptor;
        // Vars of other relations or outer queries are passed over.
        if (var->varno == check->scanrelid && var->varlevelsup == 0 && var->varattno > 0)
            ExecCheckColumnType(check->tupdesc, var->varattno, var->vartype);
        return false;
    }
    return expression_tree_walker(node, check_scan_columns, context);
}

// The scan slot must have its descriptor before this call. Both the target list and the qual are
// checked, because either may read a column whose type has changed.
void ExecAssignScanProjectionInfo(ScanState *node)
{
    Scan *scan = (Scan *)node->plan;
    ScanColumnCheck check{scan->scanrelid, node->scanSlot->tupleDesc};
    (void)check_scan_columns((Node *)scan->targetlist, &check);
    (void)check_scan_columns((Node *)scan->qual, &check);
    // A null projInfo means the scan row already has the wanted shape and needs no projection.
    if (tlist_matches_tupdesc(node, scan->targetlist, scan->scanrelid,
                              node->scanSlot->tupleDesc))
        node->projInfo = nullptr;
    else
        ExecAssignProjectionInfo(node);
}

/* ---- indexes of result relations ---- */

/* Indexes whose method allows concurrent insertion take RowExclusiveLock;
 * the others are locked exclusively while rows go in. */
static LockMode IndexInsertLockMode(Relation indexDesc)
{
    return indexDesc->accessMethod->amconcurrentok ? RowExclusiveLock : AccessExclusiveLock;
}

void ExecOpenIndices(ResultRelInfo *resultRelInfo)
{
    Relation resultRelation = resultRelInfo->ri_RelationDesc;
    // Set before the early returns, so that closing or inserting on a relation without indexes
    // loops zero times.
    resultRelInfo->ri_NumIndices = 0;
    if (!resultRelation->classRow->relhasindex)
        return;
    List *indexoidlist = RelationGetIndexList(resultRelation);
    int len = list_length(indexoidlist);
    if (len == 0)
        return;
    Relation *relationDescs = palloc_array(Relation, len);
    IndexInfo **indexInfoArray = palloc_array(IndexInfo *, len);
    resultRelInfo->ri_NumIndices = len;
    resultRelInfo->ri_IndexRelationDescs = relationDescs;
    resultRelInfo->ri_IndexRelationInfo = indexInfoArray;
    int i = 0;
    ListCell *l;
    foreach (l, indexoidlist) {
        Relation indexDesc = index_open(lfirst_oid(l));
        /* Taken in OID order in every session, so no deadlock between them. */
        LockRelation(&indexDesc->lockInfo, IndexInsertLockMode(indexDesc));
        relationDescs[i] = indexDesc;
        // The two arrays run in parallel: position i holds the relation and the insertion details
        // of the same index.
        indexInfoArray[i] = BuildIndexInfo(indexDesc);
        i++;
    }
    list_free(indexoidlist);
}

void ExecCloseIndices(ResultRelInfo *resultRelInfo)
{
    for (int i = 0; i < resultRelInfo->ri_NumIndices; i++) {
        Relation indexDesc = resultRelInfo->ri_IndexRelationDescs[i];
        if (indexDesc == nullptr)
            continue;
        // The lock mode is computed by the same function as at opening, so the lock released is
        // the one that was taken.
        UnlockRelation(&indexDesc->lockInfo, IndexInsertLockMode(indexDesc));
        index_close(indexDesc);
    }
}

// Adds entries for one heap row to each open index of the current result relation. That relation
// must be set in es_result_relation_info with its indexes opened, and tupleid must be the row's
// heap position.
void ExecInsertIndexTuples(TupleTableSlot *slot, ItemPointer tupleid, ExecutorState *estate,
                           bool is_vacuum)
{
    ResultRelInfo *resultRelInfo = estate->es_result_relation_info;
    Relation heapRelation = resultRelInfo->ri_RelationDesc;
    ExprContext *econtext = GetPerTupleExprContext(estate);
    // Partial index predicates read the new row through the scan slot.
    econtext->ecxt_scantuple = slot;
    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    for (int i = 0; i < resultRelInfo->ri_NumIndices; i++) {
        Relation indexRelation = resultRelInfo->ri_IndexRelationDescs[i];
        IndexInfo *indexInfo = resultRelInfo->ri_IndexRelationInfo[i];
        if (indexRelation == nullptr)
            continue;
        if (indexInfo->ii_Predicate != NIL) {
            // The predicate is prepared at the first row and kept for later ones. It goes into
            // query memory because a reset of per-tuple memory would otherwise leave a dangling
            // pointer.
            if (indexInfo->ii_PredicateState == NIL) {
                MemoryContext old = MemoryContextSwitchTo(estate->es_query_cxt);
                indexInfo->ii_PredicateState =
                    (List *)ExecPrepareExpr((Expr *)indexInfo->ii_Predicate, estate);
                MemoryContextSwitchTo(old);
            }
            /* A null predicate result counts as false: no entry. */
            if (!ExecQual(indexInfo->ii_PredicateState, econtext, false))
                continue;
        }
        // The arrays are refilled for each index, so their contents hold good only until the next
        // round.
        FormIndexDatum(indexInfo, slot, estate, values, isnull);
        // The last argument is true only for a unique index outside vacuum.
        index_insert(indexRelation, values, isnull, tupleid, heapRelation,
                     indexInfo->ii_Unique && !is_vacuum);
    }
}

/* ---- parameters ---- */

void UpdateChangedParamSet(PlanState *node, Bitmapset *newchg)
{
    // Only parameters this node depends on are noted. With allParam {1,3} and newchg {3,4}, the
    // intersection {3} is added to chgParam; with newchg {4} it is empty and chgParam stays
    // unchanged.
    Bitmapset *parmset = bms_intersect(node->plan->allParam, newchg);
    if (!bms_is_empty(parmset))
        node->chgParam = bms_join(node->chgParam, parmset);
    else
        bms_free(parmset);
}
