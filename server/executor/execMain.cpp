/*
 * The executor's entry points for one plannable query: ExecutorStart
 * (checks, executor state, plan-state tree, junk filter), ExecutorRun (the
 * row loop handing rows to the receiver or writing them), ExecutorEnd and
 * ExecutorRewind; with the checks that protect the data: privileges, the
 * read-only transaction rule, the kinds of relation that may change, NOT
 * NULL and CHECK constraints, and row locks of FOR UPDATE / FOR SHARE.
 * The recheck of concurrently updated rows (EvalPlanQual) is in
 * execRecheck.cpp.
 *
 * Every allocation of start-up and run goes to the query's "ExecutorState"
 * context; rows are written with the snapshot's command id.
 */
#include <cstdio>

#include "server/executor/executor.h"

#include "server/access/heap/heapam.h"
#include "server/access/heap/hio.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/heap.h"
#include "server/catalog/namespace.h"
#include "server/commands/tablecmds.h"
#include "server/commands/tablespace.h"
#include "server/commands/trigger.h"
#include "server/executor/instrument.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/readfuncs.h"
#include "server/optimizer/clauses.h"
#include "server/process/dest.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/lmgr/lock.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/visibility.h"
#include "server/transam/xlog.h"
#include "server/transam/xact.h"
#include "server/types/tid.h"

namespace
{

/* ---- checks ---- */

void ReadOnlyFailure()
{
    ereport(ERROR, (errcode(ERRCODE_READ_ONLY_SQL_TRANSACTION),
                    errmsg("transaction is read-only")));
}

// Rejects a plannable statement that would write shared data, by walking its range table and
// recursing into subqueries. ExecutorStart calls it only in a read-only transaction and not for a
// plain EXPLAIN, where nothing is executed.
void ExecCheckXactReadOnly(Query *parsetree)
{
    // SELECT INTO creates a table, and its target is not looked for in the range table, so it
    // needs this test of its own.
    if (parsetree->into != nullptr)
        ReadOnlyFailure();
    ListCell *l;
    foreach (l, parsetree->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *)lfirst(l);
        if (rte->rtekind == RTE_SUBQUERY) {
            ExecCheckXactReadOnly(rte->subquery);
            continue;
        }
        if (rte->rtekind != RTE_RELATION)
            continue;
        // Any required right other than SELECT counts as a write. An entry that needs SELECT and
        // UPDATE leaves the UPDATE bit after masking and goes on to the temporary-table test; one
        // that needs only SELECT, or nothing, gives 0 and is passed over.
        if ((rte->requiredPerms & ~ACL_SELECT) == 0)
            continue;
        /* Temporary tables are private: writing them changes nothing shared. */
        if (isTempNamespace(get_rel_namespace(rte->relid)))
            continue;
        ReadOnlyFailure();
    }
}

// Checks one range table entry and raises an error when a right is missing. Entries that are not
// relations, or that ask for no rights, pass without a catalog look-up.
void ExecCheckRTEPerms(RangeTblEntry *rte)
{
    if (rte->rtekind != RTE_RELATION || rte->requiredPerms == 0)
        return;
    // checkAsUser, when set, replaces the current user for this entry, so the rights tested can
    // belong to a different role than the one running the query.
    Oid userid = OidIsValid(rte->checkAsUser) ? rte->checkAsUser : GetUserId();
    /* Every required right must be held, not just one of them. */
    if (zq_class_aclmask(rte->relid, userid, rte->requiredPerms, ACLMASK_ALL) != rte->requiredPerms)
        aclcheck_error(ACLCHECK_NO_PRIV, ACL_KIND_CLASS, get_rel_name(rte->relid));
}

/* ---- result relations ---- */

void initResultRelInfo(ResultRelInfo *resultRelInfo, Index resultRelationIndex,
                       List *rangeTable, CmdType operation, bool doInstrument)
{
    // Range table indexes start at 1 and list_nth counts from 0, hence the subtraction: index 1
    // reads list element 0.
    Oid resultRelationOid = ((RangeTblEntry *)list_nth(rangeTable, (int)resultRelationIndex - 1))->relid;
    // The lock is taken here and ExecEndPlan closes the relation with NoLock, so the lock is not
    // given up when the query ends but stays until the end of the transaction.
    Relation resultRelationDesc = heap_open(resultRelationOid, RowExclusiveLock);
    const char *relname = RelationGetRelationName(resultRelationDesc);
    // Relation kinds without a case fall through as acceptable targets. ereport(ERROR) does not
    // return, so the breaks after it are never reached.
    switch (resultRelationDesc->classRow->relkind) {
    case 'S':
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("cannot change sequence \"%s\"", relname)));
        break;
    case 't':
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("cannot change TOAST relation \"%s\"", relname)));
        break;
    case 'v':
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("cannot change view \"%s\"", relname)));
        break;
    }
    // The zeroing matters to later code: ri_NumIndices stays 0 when no indexes are opened, a null
    // ri_ConstraintExprs tells ExecRelCheck to build the expressions, and a null ri_junkFilter
    // means none has been made yet.
    memset(resultRelInfo, 0, sizeof(ResultRelInfo));
    resultRelInfo->type = T_ResultRelInfo;
    resultRelInfo->ri_RangeTableIndex = resultRelationIndex;
    resultRelInfo->ri_RelationDesc = resultRelationDesc;
    // The query works on its own copy of the trigger descriptor. A null result means no triggers,
    // which ExecInsert, ExecUpdate and ExecDelete test before they call the BEFORE ROW functions.
    resultRelInfo->ri_TrigDesc = CopyTriggerDesc(resultRelationDesc->triggers);
    if (resultRelInfo->ri_TrigDesc != nullptr) {
        /* Trigger functions are looked up on first call. */
        int n = resultRelInfo->ri_TrigDesc->numtriggers;
        resultRelInfo->ri_TrigFunctions = palloc0_array(FmgrInfo, n);
        if (doInstrument)
            resultRelInfo->ri_TrigInstrument = InstrAlloc(n);
    }
    // A DELETE leaves index entries in place, so it has no use for open indexes. INSERT and UPDATE
    // need them for ExecInsertIndexTuples.
    if (resultRelationDesc->classRow->relhasindex && operation != CMD_DELETE)
        ExecOpenIndices(resultRelInfo);
}

// Fills the estate's array of target relations. An inheritance query lists several targets in
// resultRelations; otherwise the single resultRelation is used, giving an array of one. It must
// run before the plan is initialised, because ExecContextForcesOids reads es_result_relation_info.
void InitResultRelations(Query *parseTree, CmdType operation, ExecutorState *estate)
{
    // The null pointer and zero count let ExecEndPlan's closing loop run no times, and let
    // ExecContextForcesOids see that there is no target table.
    if (parseTree->resultRelation == 0 || operation == CMD_SELECT) {
        estate->es_result_relations = nullptr;
        estate->es_num_result_relations = 0;
        estate->es_result_relation_info = nullptr;
        return;
    }
    List *resultRelations = parseTree->resultRelations;
    int numResultRelations = resultRelations != NIL ? list_length(resultRelations) : 1;
    ResultRelInfo *resultRelInfos = palloc_array(ResultRelInfo, numResultRelations);
    if (resultRelations != NIL) {
        int i = 0;
        ListCell *l;
        foreach (l, resultRelations)
            initResultRelInfo(&resultRelInfos[i++], (Index)lfirst_int(l), estate->es_range_table,
                              operation, estate->es_instrument);
    } else {
        initResultRelInfo(resultRelInfos, (Index)parseTree->resultRelation,
                          estate->es_range_table, operation, estate->es_instrument);
    }
    estate->es_result_relations = resultRelInfos;
    estate->es_num_result_relations = numResultRelations;
    // The current target starts as the first array element. ExecInsert, ExecUpdate and ExecDelete
    // work on whatever this pointer selects at that moment, not on a fixed relation.
    estate->es_result_relation_info = resultRelInfos;
}

// Opens the relations of FOR UPDATE / FOR SHARE and records how their rows are to be locked. No
// row is locked here; LockRowMarks does that as rows come out of the plan.
void InitRowMarks(Query *parseTree, ExecutorState *estate)
{
    estate->es_rowMarks = NIL;
    estate->es_forUpdate = parseTree->forUpdate;
    estate->es_rowNoWait = parseTree->rowNoWait;
    ListCell *l;
    foreach (l, parseTree->rowMarks) {
        Index rti = (Index)lfirst_int(l);
        Oid relid = ((RangeTblEntry *)list_nth(estate->es_range_table, (int)rti - 1))->relid;
        RowMarkState *erm = palloc_object(RowMarkState);
        erm->relation = heap_open(relid, RowShareLock);
        erm->rti = rti;
        // The name must equal that of the junk column that carries this relation's row address.
        // For range table index 3 it is "ctid3", which LockRowMarks passes to
        // ExecGetJunkAttribute.
        snprintf(erm->resname, sizeof(erm->resname), "ctid%u", rti);
        estate->es_rowMarks = lappend(estate->es_rowMarks, erm);
    }
}

/* Whether the query needs a junk filter on its top plan's rows. */
bool NeedsJunkFilter(CmdType operation, bool selectInto, PlanState *planstate, Plan *plan)
{
    // UPDATE and DELETE find their target row through the junk column "ctid", and ExecutePlan
    // reads it only when a junk filter is set.
    if (operation == CMD_UPDATE || operation == CMD_DELETE)
        return true;
    if (operation != CMD_SELECT && operation != CMD_INSERT)
        return false;
    ListCell *tlist;
    foreach (tlist, plan->targetlist)
        if (((TargetEntry *)lfirst(tlist))->resjunk)
            return true;
    // Even without junk columns, rows about to be stored go through the filter when the plan may
    // hand out a scanned table's own tuples. ExecFilterJunk then builds a separate row in its own
    // slot, so that storing does not work on the source tuple.
    return (operation == CMD_INSERT || selectInto) && ExecMayReturnRawTuples(planstate);
}

// Makes the filters that ExecutePlan applies to the top plan's rows. It runs after ExecInitNode,
// since it needs the plan states and the result descriptor, and it allocates its slots from the
// tuple table that InitPlan has sized for them.
void InitJunkFilters(CmdType operation, PlanState *planstate, Plan *plan, TupleDesc *tupType,
                     ExecutorState *estate)
{
    if (!NeedsJunkFilter(operation, estate->es_select_into, planstate, plan)) {
        estate->es_junkFilter = nullptr;
        return;
    }
    if (estate->es_num_result_relations > 1) {
        /* Each member of the Append over inheritance children gets its own. */
        AppendState *appendplan = (AppendState *)planstate;
        // Children and target relations are paired by position: child i of the Append yields the
        // rows for element i of es_result_relations. The counts must therefore be equal.
        Assert(IsA(appendplan, AppendState) &&
               appendplan->numChildren == estate->es_num_result_relations);
        ResultRelInfo *resultRelInfo = estate->es_result_relations;
        for (int i = 0; i < appendplan->numChildren; i++, resultRelInfo++) {
            Plan *subplan = appendplan->childStates[i]->plan;
            // Child target lists can number their columns differently, so one shared filter could
            // pick the wrong source columns or the wrong ctid.
            resultRelInfo->ri_junkFilter =
                ExecInitJunkFilter(subplan->targetlist,
                                   RelationGetDescr(resultRelInfo->ri_RelationDesc)->tdhasoid,
                                   ExecAllocTableSlot(estate->es_tupleTable));
        }
        // The estate's filter has to go with the current target relation, which at this point is
        // the first one.
        estate->es_junkFilter = estate->es_result_relation_info->ri_junkFilter;
        return;
    }
    JunkFilter *j = ExecInitJunkFilter(plan->targetlist, (*tupType)->tdhasoid,
                                       ExecAllocTableSlot(estate->es_tupleTable));
    estate->es_junkFilter = j;
    if (estate->es_result_relation_info != nullptr)
        estate->es_result_relation_info->ri_junkFilter = j;
    // The receiver and a SELECT INTO table must see the rows as they are after filtering. With
    // columns a, b and junk ctid1, the plan's descriptor has three columns and the published one
    // has two.
    if (operation == CMD_SELECT)
        *tupType = j->jf_cleanTupType;
}

/* SELECT INTO's table: a plain table of the result's columns in the
 * target's schema (the user needs CREATE there), with a TOAST table when
 * its rows can grow long, opened AccessExclusive.  Its rows are WAL-logged
 * only when the log is archived; otherwise the file is synced at the end. */
Relation CreateIntoRelation(RangeVar *into, TupleDesc tupType, ExecutorState *estate)
{
    Oid namespaceId = RangeVarGetCreationNamespace(into);
    AclResult aclresult = zq_namespace_aclcheck(namespaceId, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceId));
    /* The copy drops the result's constraints. */
    TupleDesc tupdesc = CreateTupleDescCopy(tupType);
    // Relkind 'r' makes an ordinary table, owned by the current user and placed in the default
    // tablespace.
    Oid intoRelationId = heap_create_with_catalog(
        into->relname, namespaceId, GetDefaultTablespace(), InvalidOid, GetUserId(), tupdesc, 'r',
        false, true, 0, ONCOMMIT_NOOP, allowSystemTableMods);
    FreeTupleDesc(tupdesc);
    // Makes the catalog rows just written visible to this transaction's next steps; without it,
    // adding the TOAST table and opening the relation would not find the new table.
    CommandCounterIncrement();
    AlterTableCreateToastTable(intoRelationId, true);
    // The decision is made once and kept in the estate, because two places depend on it:
    // ExecSelect passes it to heap_insert, and ExecEndPlan syncs the file when the rows were not
    // logged.
    estate->es_into_relation_use_wal = XLogArchivingActive();
    return heap_open(intoRelationId, AccessExclusiveLock);
}

// Prepares everything ExecutePlan needs, in an order that matters: privileges before any relation
// is opened, target relations and the OID choice before the nodes are initialised, the tuple table
// before slots are taken from it, and the junk filter before the result descriptor is published or
// used for SELECT INTO.
void InitPlan(QueryDesc *queryDesc, bool explainOnly)
{
    CmdType operation = queryDesc->operation;
    Query *parseTree = queryDesc->parsetree;
    Plan *plan = queryDesc->plantree;
    ExecutorState *estate = queryDesc->estate;

    ExecCheckRTPerms(parseTree->rtable);
    estate->es_range_table = parseTree->rtable;
    InitResultRelations(parseTree, operation, estate);

    /* Result descriptors of the nodes follow SELECT INTO's OID choice. */
    estate->es_select_into = operation == CMD_SELECT && parseTree->into != nullptr;
    estate->es_into_oids = estate->es_select_into && parseTree->intoHasOids;
    InitRowMarks(parseTree, estate);

    // Adds up the slots before the table is created. Beyond those of the plan nodes there is one
    // per target relation for its junk filter, or one in all without a target list, and one more
    // for the trigger output slot unless this is a SELECT. An UPDATE over 3 inheritance children
    // thus adds 3 + 1 = 4.
    int nSlots = ExecCountSlotsNode(plan);
    nSlots += parseTree->resultRelations != NIL ? list_length(parseTree->resultRelations) : 1;
    if (operation != CMD_SELECT)
        nSlots++;
    estate->es_tupleTable = ExecCreateTupleTable(nSlots);
    if (operation != CMD_SELECT)
        estate->es_trig_tuple_slot = ExecAllocTableSlot(estate->es_tupleTable);

    // Kept for the rechecks of concurrently updated rows, which start out inactive: es_useEvalPlan
    // is false until LockRowMarks turns it on.
    estate->es_topPlan = plan;
    estate->es_evalPlanQual = nullptr;
    estate->es_evTupleNull = nullptr;
    estate->es_evTuple = nullptr;
    estate->es_useEvalPlan = false;

    PlanState *planstate = ExecInitNode(plan, estate);
    TupleDesc tupType = ExecGetResultType(planstate);
    InitJunkFilters(operation, planstate, plan, &tupType, estate);

    estate->es_into_relation_descriptor = nullptr;
    // With explainOnly the descriptor stays null, so a plain EXPLAIN of SELECT INTO creates no
    // table, and ExecEndPlan finds nothing to sync or close.
    if (estate->es_select_into && !explainOnly)
        estate->es_into_relation_descriptor = CreateIntoRelation(parseTree->into, tupType, estate);
    queryDesc->tupDesc = tupType;
    queryDesc->planstate = planstate;
}

/* ---- the row loop ---- */

void ExecSelect(TupleTableSlot *slot, DestReceiver *dest, ExecutorState *estate)
{
    if (estate->es_into_relation_descriptor != nullptr) {
        // The insert works on a private copy, so the slot stays as it was for the receiver below,
        // which also gets the row. The copy is freed at once because this runs for every result
        // row in the long-lived query context.
        HeapTuple tuple = ExecCopySlotTuple(slot);
        heap_insert(estate->es_into_relation_descriptor, tuple, estate->es_snapshot->curcid,
                    estate->es_into_relation_use_wal, false, &estate->es_insert_buffer);
        heap_freetuple(tuple);
    }
    dest->receiveSlot(slot, dest);
    estate->es_processed++;
}

/* A BEFORE ROW trigger returned another row: it goes on in the trigger
 * output slot (which does not own it). */
void UseTriggerTuple(ExecutorState *estate, HeapTuple newtuple, TupleTableSlot **slot,
                     HeapTuple *tuple)
{
    // Pointer equality is the test: a trigger that hands back the tuple it was given leaves slot
    // and tuple alone.
    if (newtuple == *tuple)
        return;
    TupleTableSlot *newslot = estate->es_trig_tuple_slot;
    // The slot is shared by all target relations of the query, so its descriptor is replaced only
    // when the row has a different one.
    if (newslot->tupleDesc != (*slot)->tupleDesc)
        ExecSetSlotDescriptor(newslot, (*slot)->tupleDesc, false);
    ExecStoreTuple(newtuple, newslot, InvalidBuffer, false);
    *slot = newslot;
    *tuple = newtuple;
}

// Stores one row, then its index entries. The row takes one of two routes: formed directly on the
// page, or formed first as a tuple, which triggers need and which also serves when the direct
// route is refused. In the direct route tuple stays null to the end.
void ExecInsert(TupleTableSlot *slot, ExecutorState *estate)
{
    ResultRelInfo *resultRelInfo = estate->es_result_relation_info;
    Relation resultRelationDesc = resultRelInfo->ri_RelationDesc;
    /* Without triggers, a row made of values is formed in place on its page
     * when it can be, with no formed copy in between. */
    bool inPlace = resultRelInfo->ri_TrigDesc == nullptr && slot->tuple == nullptr;
    HeapTuple tuple = nullptr;
    if (!inPlace) {
        tuple = ExecMaterializeSlot(slot);
        if (resultRelInfo->ri_TrigDesc != nullptr) {
            HeapTuple newtuple = ExecBRInsertTriggers(estate, resultRelInfo, tuple);
            if (newtuple == nullptr)
                return; /* skipped by a trigger, not counted */
            UseTriggerTuple(estate, newtuple, &slot, &tuple);
        }
    }
    // Constraints are checked after the BEFORE ROW triggers, so that a row replaced by a trigger
    // is the one tested. The guard is needed because ExecConstraints asserts that constr is not
    // null.
    if (resultRelationDesc->tupleDesc->constr)
        ExecConstraints(resultRelInfo, slot, estate);
    ItemPointerData tid;
    Oid newId = InvalidOid;
    // A false result from heap_insert_values means that the row was not placed, and the ordinary
    // insert takes over. On success it supplies tid itself; the ordinary route reads the address
    // from the tuple that heap_insert stored.
    if (!inPlace ||
        !heap_insert_values(resultRelationDesc, slot->tupleDesc, slot->values, slot->isnull,
                            estate->es_snapshot->curcid, &estate->es_insert_buffer, &tid)) {
        if (tuple == nullptr)
            tuple = ExecMaterializeSlot(slot);
        newId = heap_insert(resultRelationDesc, tuple, estate->es_snapshot->curcid, true, true,
                            &estate->es_insert_buffer);
        tid = tuple->t_self;
    }
    estate->es_processed++;
    estate->es_lastoid = newId;
    setLastTid(&tid);
    // Index entries point at the row's address, so they can only be made once tid is known.
    if (resultRelInfo->ri_NumIndices > 0)
        ExecInsertIndexTuples(slot, &tid, estate, false);
    // A null tuple means the direct route was taken, and that route is open only to relations
    // without triggers, so no trigger is missed.
    if (tuple != nullptr)
        ExecARInsertTriggers(estate, resultRelInfo, tuple);
}

[[noreturn]] void SerializationFailure()
{
    ereport(ERROR, (errcode(ERRCODE_T_R_SERIALIZATION_FAILURE),
                    errmsg("could not serialize access due to concurrent update")));
    // Not reached, since ereport(ERROR) does not return; it lets the function keep its noreturn
    // promise to the compiler.
    abort();
}

// From REPEATABLE READ upwards a transaction keeps one snapshot, so it cannot go on to a row
// version committed later and has to fail instead. Below that level the callers recheck the newest
// version with EvalPlanQual.
bool IsolationUsesTransactionSnapshot()
{
    return XactIsoLevel >= XACT_REPEATABLE_READ;
}

// Deletes the row at tupleid, following it through concurrent updates. When another transaction
// has replaced the row, the query's conditions are rechecked on the newer version, and the delete
// is tried again there. tupleid is updated in the caller's variable.
void ExecDelete(ItemPointer tupleid, ExecutorState *estate)
{
    ResultRelInfo *resultRelInfo = estate->es_result_relation_info;
    Relation resultRelationDesc = resultRelInfo->ri_RelationDesc;
    if (resultRelInfo->ri_TrigDesc != nullptr &&
        !ExecBRDeleteTriggers(estate, resultRelInfo, tupleid, estate->es_snapshot->curcid))
        return;
    // More than one pass is possible: the version found by the recheck may itself be replaced
    // before heap_delete reaches it, and the cycle then starts over from its address.
    for (;;) {
        ItemPointerData ctid;
        TransactionId update_xmax;
        HeapTupleUpdateResult result =
            heap_delete(resultRelationDesc, tupleid, &ctid, &update_xmax,
                        estate->es_snapshot->curcid, estate->es_crosscheck_snapshot, true);
        // The row was already changed by this same transaction, for example when a join yields the
        // same target twice. The second attempt is dropped quietly and not counted.
        if (result == HeapTupleSelfUpdated)
            return;
        if (result == HeapTupleMayBeUpdated)
            break;
        if (result != HeapTupleUpdated)
            elog(ERROR, "unrecognized heap_delete status: %u", (unsigned)result);
        if (IsolationUsesTransactionSnapshot())
            SerializationFailure();
        // A row version that was updated points to its successor, while a deleted one points to
        // itself. If tupleid is (5,3) and ctid comes back as (5,9), there is a newer version to
        // recheck; if ctid is (5,3) as well, the row is gone.
        if (ItemPointerEquals(tupleid, &ctid))
            return; /* deleted concurrently: nothing to do */
        TupleTableSlot *epqslot =
            EvalPlanQual(estate, resultRelInfo->ri_RangeTableIndex, &ctid, update_xmax,
                         estate->es_snapshot->curcid);
        // An empty recheck means that the newest version no longer satisfies the query, so it is
        // left alone.
        if (TupIsNull(epqslot))
            return;
        *tupleid = ctid;
    }
    estate->es_processed++;
    /* Index entries stay; VACUUM removes them. */
    ExecARDeleteTriggers(estate, resultRelInfo, tupleid);
}

// Replaces the row at tupleid with the row in slot. It follows concurrent updates as ExecDelete
// does, but must also compute the new row again, since the values in slot were derived from the
// version that has been superseded.
void ExecUpdate(TupleTableSlot *slot, ItemPointer tupleid, ExecutorState *estate)
{
    if (IsBootstrapProcessingMode())
        elog(ERROR, "cannot UPDATE during bootstrap");
    HeapTuple tuple = ExecMaterializeSlot(slot);
    ResultRelInfo *resultRelInfo = estate->es_result_relation_info;
    Relation resultRelationDesc = resultRelInfo->ri_RelationDesc;
    if (resultRelInfo->ri_TrigDesc != nullptr) {
        HeapTuple newtuple = ExecBRUpdateTriggers(estate, resultRelInfo, tupleid, tuple,
                                                  estate->es_snapshot->curcid);
        if (newtuple == nullptr)
            return;
        UseTriggerTuple(estate, newtuple, &slot, &tuple);
    }
    for (;;) {
        // Inside the loop on purpose: after a recheck the slot holds newly computed values, which
        // have not been tested yet.
        if (resultRelationDesc->tupleDesc->constr)
            ExecConstraints(resultRelInfo, slot, estate);
        ItemPointerData ctid;
        TransactionId update_xmax;
        HeapTupleUpdateResult result =
            heap_update(resultRelationDesc, tupleid, tuple, &ctid, &update_xmax,
                        estate->es_snapshot->curcid, estate->es_crosscheck_snapshot, true);
        if (result == HeapTupleSelfUpdated)
            return;
        if (result == HeapTupleMayBeUpdated)
            break;
        if (result != HeapTupleUpdated)
            elog(ERROR, "unrecognized heap_update status: %u", (unsigned)result);
        if (IsolationUsesTransactionSnapshot())
            SerializationFailure();
        if (ItemPointerEquals(tupleid, &ctid))
            return;
        TupleTableSlot *epqslot =
            EvalPlanQual(estate, resultRelInfo->ri_RangeTableIndex, &ctid, update_xmax,
                         estate->es_snapshot->curcid);
        if (TupIsNull(epqslot))
            return;
        /* Apply the query's changes to the newest version. */
        *tupleid = ctid;
        // The recheck returns a raw plan row that still has its junk columns. Slot and tuple must
        // both be replaced, because the next pass checks constraints on the slot and writes the
        // tuple, and the index entries are built from the slot.
        slot = ExecFilterJunk(estate->es_junkFilter, epqslot);
        tuple = ExecMaterializeSlot(slot);
    }
    estate->es_processed++;
    // The new version lies at its own address, tuple->t_self, and needs index entries there;
    // tupleid still names the old version, which the AFTER ROW trigger receives along with the new
    // tuple.
    if (resultRelInfo->ri_NumIndices > 0)
        ExecInsertIndexTuples(slot, &tuple->t_self, estate, false);
    ExecARUpdateTriggers(estate, resultRelInfo, tupleid, tuple);
}

/* Locks the rows of FOR UPDATE / FOR SHARE relations.  False when the row
 * must be dropped; *slotp may be replaced by a recheck's row. */
bool LockRowMarks(ExecutorState *estate, JunkFilter *junkfilter, TupleTableSlot **slotp)
{
// A recheck may yield a row built from other source rows, so the locking begins again with the
// first relation. If A is locked and B turns out to be updated, the replacement row's A and B are
// both looked up and locked afresh.
restart:
    ListCell *l;
    foreach (l, estate->es_rowMarks) {
        RowMarkState *erm = (RowMarkState *)lfirst(l);
        Datum datum;
        bool isNull;
        // The address comes from the current *slotp, which after a restart is the recheck's row. A
        // missing or null column is an error, because without the address the row cannot be
        // locked.
        if (!ExecGetJunkAttribute(junkfilter, *slotp, erm->resname, &datum, &isNull))
            elog(ERROR, "could not find junk \"%s\" column", erm->resname);
        if (isNull)
            elog(ERROR, "\"%s\" is NULL", erm->resname);
        HeapTupleData tuple;
        tuple.t_self = *(ItemPointer)DatumGetPointer(datum);
        Buffer buffer;
        ItemPointerData update_ctid;
        TransactionId update_xmax;
        HeapTupleUpdateResult test = heap_lock_tuple(
            erm->relation, &tuple, &buffer, &update_ctid, &update_xmax,
            estate->es_snapshot->curcid,
            estate->es_forUpdate ? LockTupleExclusive : LockTupleShared, estate->es_rowNoWait);
        // Only the pin on the page is released; the row lock does not depend on it and remains
        // until the transaction ends.
        ReleaseBuffer(buffer);
        switch (test) {
        case HeapTupleMayBeUpdated: break;
        case HeapTupleSelfUpdated: return false;
        case HeapTupleUpdated: {
            if (IsolationUsesTransactionSnapshot())
                SerializationFailure();
            if (ItemPointerEquals(&update_ctid, &tuple.t_self))
                return false;
            TupleTableSlot *newSlot = EvalPlanQual(estate, erm->rti, &update_ctid, update_xmax,
                                                   estate->es_snapshot->curcid);
            if (TupIsNull(newSlot))
                return false;
            *slotp = newSlot;
            // Tells ExecutePlan to ask EvalPlanQualNext for further rows of this recheck before it
            // returns to the main plan.
            estate->es_useEvalPlan = true;
            goto restart;
        }
        default: elog(ERROR, "unrecognized heap_lock_tuple status: %u", (unsigned)test);
        }
    }
    return true;
}

// Pulls rows from the plan one at a time, strips their junk columns and dispatches them by
// operation. Statement triggers fire once before the loop and once after it, even when no row is
// found. Only a SELECT stopped by numberTuples returns a slot; running out of rows gives null.
TupleTableSlot *ExecutePlan(ExecutorState *estate, PlanState *planstate, CmdType operation,
                            long numberTuples, ScanDirection direction, DestReceiver *dest)
{
    JunkFilter *junkfilter;
    TupleTableSlot *result = nullptr;
    long current_tuple_count = 0;
    estate->es_direction = direction;

    switch (operation) {
    case CMD_UPDATE: ExecBSUpdateTriggers(estate, estate->es_result_relation_info); break;
    case CMD_DELETE: ExecBSDeleteTriggers(estate, estate->es_result_relation_info); break;
    case CMD_INSERT: ExecBSInsertTriggers(estate, estate->es_result_relation_info); break;
    default: break;
    }

    for (;;) {
        // Frees what expressions such as CHECK constraints allocated for the previous row. It
        // comes at the top so that the last row's memory is still there when the loop ends.
        ResetPerTupleExprContext(estate);
    lnext:
        TupleTableSlot *planSlot;
        // While a recheck is active its remaining rows come first. When it has none left, the same
        // pass falls back to the main plan, so an exhausted recheck is not mistaken for the end of
        // the query.
        if (estate->es_useEvalPlan) {
            planSlot = EvalPlanQualNext(estate);
            if (TupIsNull(planSlot))
                planSlot = ExecProcNode(planstate);
        } else {
            planSlot = ExecProcNode(planstate);
        }
        if (TupIsNull(planSlot)) {
            result = nullptr;
            break;
        }
        TupleTableSlot *slot = planSlot;
        ItemPointerData tuple_ctid;
        ItemPointer tupleid = nullptr;
        if ((junkfilter = estate->es_junkFilter) != nullptr) {
            if (operation == CMD_UPDATE || operation == CMD_DELETE) {
                Datum datum;
                bool isNull;
                if (!ExecGetJunkAttribute(junkfilter, slot, "ctid", &datum, &isNull))
                    elog(ERROR, "could not find junk ctid column");
                if (isNull)
                    elog(ERROR, "ctid is NULL");
                /* The slot's memory must not be used later. */
                tuple_ctid = *(ItemPointer)DatumGetPointer(datum);
                tupleid = &tuple_ctid;
            } else if (estate->es_rowMarks != NIL) {
                if (!LockRowMarks(estate, junkfilter, &slot))
                    goto lnext; /* dropped: not counted, no reset */
            }
            // Must come after the ctid and row-mark look-ups: the filtered row no longer has the
            // junk columns they read.
            slot = ExecFilterJunk(junkfilter, slot);
        }

        switch (operation) {
        case CMD_SELECT:
            ExecSelect(slot, dest, estate);
            result = slot;
            break;
        case CMD_INSERT:
            ExecInsert(slot, estate);
            result = nullptr;
            break;
        case CMD_DELETE:
            ExecDelete(tupleid, estate);
            result = nullptr;
            break;
        case CMD_UPDATE:
            ExecUpdate(slot, tupleid, estate);
            result = nullptr;
            break;
        default: elog(ERROR, "unrecognized operation code: %d", (int)operation);
        }
        // Counts rows handled, which can exceed es_processed: a row skipped by a trigger or
        // already deleted by another transaction counts here but not there. A numberTuples of 0
        // means no limit; with 10 the loop stops after the tenth row without fetching an eleventh.
        current_tuple_count++;
        if (numberTuples != 0 && numberTuples == current_tuple_count)
            break;
    }

    switch (operation) {
    case CMD_UPDATE: ExecASUpdateTriggers(estate, estate->es_result_relation_info); break;
    case CMD_DELETE: ExecASDeleteTriggers(estate, estate->es_result_relation_info); break;
    case CMD_INSERT: ExecASInsertTriggers(estate, estate->es_result_relation_info); break;
    default: break;
    }
    return result;
}

} // namespace

/* ---- entry points ---- */

void ExecutorStart(QueryDesc *queryDesc, bool explainOnly)
{
    // A query descriptor can be started only when it has no running state; ExecutorEnd sets estate
    // back to null.
    Assert(queryDesc != nullptr && queryDesc->estate == nullptr);
    /* Before anything is allocated. */
    if (XactReadOnly && !explainOnly)
        ExecCheckXactReadOnly(queryDesc->parsetree);

    ExecutorState *estate = CreateExecutorState();
    queryDesc->estate = estate;
    MemoryContext oldcontext = MemoryContextSwitchTo(estate->es_query_cxt);
    estate->es_param_list_info = queryDesc->params;
    // Zeroed so that no parameter slot holds a stray value before the plan fills it. The array is
    // left unset when the plan has no such parameters.
    if (queryDesc->plantree->nParamExec > 0)
        estate->es_param_exec_vals = palloc0_array(ExecParamValue, queryDesc->plantree->nParamExec);
    estate->es_snapshot = queryDesc->snapshot;
    estate->es_crosscheck_snapshot = queryDesc->crosscheck_snapshot;
    estate->es_instrument = queryDesc->doInstrument;
    InitPlan(queryDesc, explainOnly);
    MemoryContextSwitchTo(oldcontext);
}

// Runs the started plan for up to count rows, or to its end for 0. It can be called repeatedly on
// one descriptor, and each call continues from where the plan stands.
TupleTableSlot *ExecutorRun(QueryDesc *queryDesc, ScanDirection direction, long count)
{
    ExecutorState *estate = queryDesc->estate;
    Assert(estate != nullptr);
    MemoryContext oldcontext = MemoryContextSwitchTo(estate->es_query_cxt);
    CmdType operation = queryDesc->operation;
    DestReceiver *dest = queryDesc->dest;
    // Reset on every call, so the count covers this run alone: two runs of 10 rows report 10 each,
    // not 10 and 20.
    estate->es_processed = 0;
    estate->es_lastoid = InvalidOid;
    // The receiver is started and shut down even when the direction asks for no movement and no
    // row is sent.
    dest->rStartup(dest, (int)operation, queryDesc->tupDesc);
    TupleTableSlot *result = nullptr;
    if (direction != NoMovementScanDirection) {
        /* Code the plan calls sees the query's snapshot as the active one;
         * the caller's comes back even when an error passes through. */
        Snapshot saveActiveSnapshot = ActiveSnapshot;
        ZQ_TRY();
        {
            ActiveSnapshot = estate->es_snapshot;
            result = ExecutePlan(estate, queryDesc->planstate, operation, count, direction, dest);
        }
        ZQ_CATCH();
        {
            ActiveSnapshot = saveActiveSnapshot;
            ZQ_RE_THROW();
        }
        ZQ_END_TRY();
        ActiveSnapshot = saveActiveSnapshot;
    }
    dest->rShutdown(dest);
    MemoryContextSwitchTo(oldcontext);
    return result;
}

// Ends the plan and frees everything the query allocated. The plan has to be closed first, because
// that step releases things outside the memory context, such as open relations and buffers.
void ExecutorEnd(QueryDesc *queryDesc)
{
    ExecutorState *estate = queryDesc->estate;
    Assert(estate != nullptr);
    MemoryContext oldcontext = MemoryContextSwitchTo(estate->es_query_cxt);
    ExecEndPlan(queryDesc->planstate, estate);
    // The switch back must precede FreeExecutorState, which destroys the query context; that
    // context may not be the current one at that moment.
    MemoryContextSwitchTo(oldcontext);
    FreeExecutorState(estate);
    // These pointers led into the freed memory. Clearing them also satisfies ExecutorStart's test
    // for an unstarted descriptor.
    queryDesc->tupDesc = nullptr;
    queryDesc->estate = nullptr;
    queryDesc->planstate = nullptr;
}

// Sets the plan back to its beginning, so that the next ExecutorRun delivers the rows from the
// start. Relations stay open and the snapshot is unchanged.
void ExecutorRewind(QueryDesc *queryDesc)
{
    ExecutorState *estate = queryDesc->estate;
    Assert(estate != nullptr);
    MemoryContext oldcontext = MemoryContextSwitchTo(estate->es_query_cxt);
    ExecReScan(queryDesc->planstate, nullptr);
    MemoryContextSwitchTo(oldcontext);
}

void ExecEndPlan(PlanState *planstate, ExecutorState *estate)
{
    // An active recheck has its own plan state built on this query's, so it is shut down before
    // the main tree.
    if (estate->es_evalPlanQual != nullptr)
        EndEvalPlanQual(estate);
    ExecEndNode(planstate);
    // Slots can hold buffer pins and refer to relation descriptors, so they are emptied before the
    // relations are closed.
    ExecDropTupleTable(estate->es_tupleTable, true);
    estate->es_tupleTable = nullptr;
    ReleaseBulkInsertBuffer(&estate->es_insert_buffer);
    ResultRelInfo *resultRelInfo = estate->es_result_relations;
    for (int i = estate->es_num_result_relations; i > 0; i--, resultRelInfo++) {
        ExecCloseIndices(resultRelInfo);
        heap_close(resultRelInfo->ri_RelationDesc, NoLock);
    }
    /* SELECT INTO's rows reach the disk before the commit when the log
     * does not carry them. */
    Relation into = estate->es_into_relation_descriptor;
    if (into != nullptr) {
        if (!estate->es_into_relation_use_wal && !into->isTemp) {
            // The order matters: the sync covers only what has been written to the file, so dirty
            // pages still in shared buffers must be written out first. Temporary tables skip both
            // steps, as their contents need not survive a crash.
            FlushRelationBuffers(into);
            RelationOpenSmgr(into);
            smgrimmedsync(into->smgr);
        }
        heap_close(into, NoLock);
        estate->es_into_relation_descriptor = nullptr;
    }
    ListCell *l;
    foreach (l, estate->es_rowMarks)
        heap_close(((RowMarkState *)lfirst(l))->relation, NoLock);
}

void ExecCheckRTPerms(List *rangeTable)
{
    ListCell *l;
    foreach (l, rangeTable)
        ExecCheckRTEPerms((RangeTblEntry *)lfirst(l));
}

// Tells plan nodes whether the rows they build need room for an OID. SELECT INTO's choice comes
// first, then the current target table's. When it returns false, hasoids is left untouched and the
// caller decides.
bool ExecContextForcesOids(PlanState *planstate, bool *hasoids)
{
    ExecutorState *estate = planstate->state;
    if (estate->es_select_into) {
        *hasoids = estate->es_into_oids;
        return true;
    }
    ResultRelInfo *ri = estate->es_result_relation_info;
    if (ri != nullptr && ri->ri_RelationDesc != nullptr) {
        *hasoids = ri->ri_RelationDesc->tupleDesc->tdhasoid;
        return true;
    }
    return false;
}

/* ---- constraints ---- */

/* The name of the first CHECK constraint the row fails, or null. */
static const char *ExecRelCheck(ResultRelInfo *resultRelInfo, TupleTableSlot *slot,
                                ExecutorState *estate)
{
    Relation rel = resultRelInfo->ri_RelationDesc;
    int ncheck = rel->tupleDesc->constr->num_check;
    ConstrCheck *check = rel->tupleDesc->constr->check;
    // Built at the first row checked and reused for the later ones, so parsing the stored
    // expression text is paid for once per target relation.
    if (resultRelInfo->ri_ConstraintExprs == nullptr) {
        // The expressions must outlive the row at hand, so they are built in the query context;
        // memory of the per-row context would be gone at the next reset.
        MemoryContext oldContext = MemoryContextSwitchTo(estate->es_query_cxt);
        resultRelInfo->ri_ConstraintExprs = palloc_array(List *, ncheck);
        for (int i = 0; i < ncheck; i++) {
            // ExecQual takes a list of conditions joined by AND, so the stored expression is
            // converted to that form: a > 0 AND b > 0 becomes a list of two.
            List *qual = make_ands_implicit((Expr *)stringToNode(check[i].ccbin));
            resultRelInfo->ri_ConstraintExprs[i] = (List *)ExecPrepareExpr((Expr *)qual, estate);
        }
        MemoryContextSwitchTo(oldContext);
    }
    ExprContext *econtext = GetPerTupleExprContext(estate);
    // The constraint's column references are read from the scan tuple, so the new row takes that
    // place.
    econtext->ecxt_scantuple = slot;
    // For CHECK (price > 0) a price of -1 gives false and the constraint's name is returned, while
    // a null price gives null, which the third argument of ExecQual turns into a pass.
    for (int i = 0; i < ncheck; i++) {
        /* A null result passes a CHECK constraint. */
        if (!ExecQual(resultRelInfo->ri_ConstraintExprs[i], econtext, true))
            return check[i].ccname;
    }
    return nullptr;
}

// Raises an error if the row breaks a constraint of the target relation. NOT NULL is tested before
// the CHECK expressions, so a row that breaks both reports the null column. The caller must make
// sure the relation has constraints.
void ExecConstraints(ResultRelInfo *resultRelInfo, TupleTableSlot *slot, ExecutorState *estate)
{
    Relation rel = resultRelInfo->ri_RelationDesc;
    TupleConstr *constr = rel->tupleDesc->constr;
    Assert(constr != nullptr);
    if (constr->has_not_null) {
        int natts = rel->tupleDesc->natts;
        // Column numbers start at 1 while the attrs array starts at 0. The row in slot must have
        // its columns in the relation's order, since the same number is used for both.
        for (int attrChk = 1; attrChk <= natts; attrChk++) {
            Form_zq_attribute att = rel->tupleDesc->attrs[attrChk - 1];
            if (att->attnotnull && slot_attisnull(slot, attrChk))
                ereport(ERROR, (errcode(ERRCODE_NOT_NULL_VIOLATION),
                                errmsg("null value in column \"%s\" violates not-null constraint",
                                       NameStr(att->attname))));
        }
    }
    if (constr->num_check > 0) {
        const char *failed = ExecRelCheck(resultRelInfo, slot, estate);
        if (failed != nullptr)
            ereport(ERROR, (errcode(ERRCODE_CHECK_VIOLATION),
                            errmsg("new row for relation \"%s\" violates check constraint \"%s\"",
                                   RelationGetRelationName(rel), failed)));
    }
}
