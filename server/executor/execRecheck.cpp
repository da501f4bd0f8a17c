/*
 * Rechecks of concurrently updated rows (READ COMMITTED): EvalPlanQual
 * follows a row's update chain to its newest version and reruns the plan
 * with that version substituted for the relation's scan, to see whether
 * (and how) the row still qualifies.
 *
 * Each recheck runs in a frame with its own executor state and plan-state
 * tree; frames stack when a recheck meets another concurrently updated
 * relation.  Scan nodes return the substituted row of their relation
 * (es_evTuple, shared by the frames of one stack) once instead of
 * scanning.  A stopped frame is kept as the spare of the one below it (or
 * idle at the bottom, range-table index 0) for reuse.
 */
#include "server/executor/executor.h"

#include "server/access/heap/heapam.h"
#include "server/access/htup.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/nodes/list.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/transam/transam.h"
#include "server/transam/xact.h"

typedef struct RecheckFrame {
    Index rti;                  /* relation under recheck; 0 = idle */
    ExecutorState *estate;      /* the frame's own executor state */
    PlanState *planstate;       /* its plan-state tree */
    struct RecheckFrame *older; /* the frame below */
    struct RecheckFrame *spare; /* a stopped frame kept for reuse */
} RecheckFrame;

namespace
{

/* The relation of the range-table index: the current result relation or
 * a row-marked one. */
Relation RecheckRelation(ExecutorState *estate, Index rti)
{
    ResultRelInfo *ri = estate->es_result_relation_info;
    if (ri != nullptr && ri->ri_RangeTableIndex == rti)
        return ri->ri_RelationDesc;
    ListCell *l;
    foreach (l, estate->es_rowMarks) {
        RowMarkState *erm = (RowMarkState *)lfirst(l);
        if (erm->rti == rti)
            return erm->relation;
    }
    elog(ERROR, "could not find RowMark for RT index %u", rti);
    return nullptr;
}

void ReleaseIfValid(Buffer buffer)
{
    if (BufferIsValid(buffer))
        ReleaseBuffer(buffer);
}

/* Follows the update chain from *tid to the newest version the current
 * command may see; a copy of it, or null when the row is gone. */
HeapTuple FetchNewestVersion(Relation relation, ItemPointer tid, TransactionId priorXmax,
                             CommandId curCid)
{
    HeapTupleData tuple;
    tuple.t_self = *tid;
    for (;;) {
        Buffer buffer = InvalidBuffer;
        if (heap_fetch(relation, SnapshotDirty, &tuple, &buffer, true, nullptr)) {
            if (!TransactionIdEquals(HeapTupleHeaderGetXmin(tuple.t_data), priorXmax)) {
                /* The slot was reused by an unrelated row. */
                ReleaseBuffer(buffer);
                return nullptr;
            }
            if (TransactionIdIsValid(SnapshotDirty->xmin))
                elog(ERROR, "t_xmin is uncommitted in tuple to be updated");
            if (TransactionIdIsValid(SnapshotDirty->xmax)) {
                ReleaseBuffer(buffer);
                XactLockTableWait(SnapshotDirty->xmax);
                continue; /* fetch again */
            }
            if (TransactionIdIsCurrentTransactionId(priorXmax) &&
                HeapTupleHeaderGetCmin(tuple.t_data) >= curCid) {
                ReleaseBuffer(buffer);
                return nullptr;
            }
            HeapTuple copyTuple = heap_copytuple(&tuple);
            ReleaseBuffer(buffer);
            *tid = tuple.t_self;
            return copyTuple;
        }
        if (tuple.t_data == nullptr ||
            !TransactionIdEquals(HeapTupleHeaderGetXmin(tuple.t_data), priorXmax) ||
            ItemPointerEquals(&tuple.t_self, &tuple.t_data->t_ctid)) {
            ReleaseIfValid(buffer);
            return nullptr;
        }
        tuple.t_self = tuple.t_data->t_ctid;
        priorXmax = HeapTupleHeaderGetXmax(tuple.t_data);
        ReleaseIfValid(buffer);
    }
}

void EvalPlanQualStop(RecheckFrame *epq)
{
    ExecutorState *epqstate = epq->estate;
    MemoryContext oldcontext = MemoryContextSwitchTo(epqstate->es_query_cxt);
    ExecEndNode(epq->planstate);
    ExecDropTupleTable(epqstate->es_tupleTable, true);
    epqstate->es_tupleTable = nullptr;
    if (epqstate->es_evTuple[epq->rti - 1] != nullptr) {
        heap_freetuple(epqstate->es_evTuple[epq->rti - 1]);
        epqstate->es_evTuple[epq->rti - 1] = nullptr;
    }
    MemoryContextSwitchTo(oldcontext);
    FreeExecutorState(epqstate);
    epq->estate = nullptr;
    epq->planstate = nullptr;
}

void EvalPlanQualStart(RecheckFrame *epq, ExecutorState *estate, RecheckFrame *priorepq)
{
    int rtsize = list_length(estate->es_range_table);
    ExecutorState *epqstate = CreateExecutorState();
    epq->estate = epqstate;
    MemoryContext oldcontext = MemoryContextSwitchTo(epqstate->es_query_cxt);
    epqstate->es_direction = ForwardScanDirection;
    epqstate->es_snapshot = estate->es_snapshot;
    epqstate->es_crosscheck_snapshot = estate->es_crosscheck_snapshot;
    epqstate->es_range_table = estate->es_range_table;
    epqstate->es_result_relations = estate->es_result_relations;
    epqstate->es_num_result_relations = estate->es_num_result_relations;
    epqstate->es_result_relation_info = estate->es_result_relation_info;
    epqstate->es_junkFilter = estate->es_junkFilter;
    epqstate->es_into_relation_descriptor = estate->es_into_relation_descriptor;
    epqstate->es_into_relation_use_wal = estate->es_into_relation_use_wal;
    epqstate->es_param_list_info = estate->es_param_list_info;
    if (estate->es_topPlan->nParamExec > 0)
        epqstate->es_param_exec_vals =
            palloc0_array(ExecParamValue, estate->es_topPlan->nParamExec);
    epqstate->es_rowMarks = estate->es_rowMarks;
    epqstate->es_forUpdate = estate->es_forUpdate;
    epqstate->es_rowNoWait = estate->es_rowNoWait;
    epqstate->es_instrument = estate->es_instrument;
    epqstate->es_select_into = estate->es_select_into;
    epqstate->es_into_oids = estate->es_into_oids;
    epqstate->es_topPlan = estate->es_topPlan;
    epqstate->es_evTupleNull = palloc0_array(bool, rtsize);
    if (priorepq == nullptr)
        epqstate->es_evTuple = palloc0_array(HeapTuple, rtsize);
    else
        epqstate->es_evTuple = priorepq->estate->es_evTuple;
    epqstate->es_tupleTable = ExecCreateTupleTable(estate->es_tupleTable->size);
    epq->planstate = ExecInitNode(estate->es_topPlan, epqstate);
    MemoryContextSwitchTo(oldcontext);
}

/* Pops the top frame, keeping it as the spare of the one below. */
RecheckFrame *PopFrame(ExecutorState *estate, RecheckFrame *epq)
{
    EvalPlanQualStop(epq);
    RecheckFrame *oldepq = epq->older;
    Assert(oldepq != nullptr && oldepq->rti != 0);
    oldepq->spare = epq;
    estate->es_evalPlanQual = oldepq;
    return oldepq;
}

} // namespace

TupleTableSlot *EvalPlanQual(ExecutorState *estate, Index rti, ItemPointer tid,
                             TransactionId priorXmax, CommandId curCid)
{
    Relation relation = RecheckRelation(estate, rti);
    HeapTuple copyTuple = FetchNewestVersion(relation, tid, priorXmax, curCid);
    if (copyTuple == nullptr)
        return nullptr;

    RecheckFrame *epq = estate->es_evalPlanQual;
    bool endNode = true;
    if (epq != nullptr && epq->rti == 0) {
        /* The idle bottom frame is taken as it is. */
        epq->rti = rti;
        endNode = false;
    }
    if (epq != nullptr && epq->rti != rti && epq->estate->es_evTuple[rti - 1] != nullptr) {
        /* An older recheck of this relation is under way and its row
         * changed again: unwind to that frame. */
        do {
            epq = PopFrame(estate, epq);
        } while (epq->rti != rti);
    }
    if (epq == nullptr || epq->rti != rti) {
        RecheckFrame *newepq = epq != nullptr ? epq->spare : nullptr;
        if (newepq == nullptr) {
            newepq = palloc0_object(RecheckFrame);
        } else {
            epq->spare = nullptr;
        }
        newepq->older = epq;
        newepq->rti = rti;
        estate->es_evalPlanQual = newepq;
        epq = newepq;
        endNode = false;
    }
    if (endNode)
        EvalPlanQualStop(epq);
    EvalPlanQualStart(epq, estate, epq->older);

    HeapTuple *evTuple = epq->estate->es_evTuple;
    if (evTuple[rti - 1] != nullptr)
        heap_freetuple(evTuple[rti - 1]);
    evTuple[rti - 1] = copyTuple;
    return EvalPlanQualNext(estate);
}

TupleTableSlot *EvalPlanQualNext(ExecutorState *estate)
{
    RecheckFrame *epq = estate->es_evalPlanQual;
    Assert(epq != nullptr && epq->rti != 0);
    for (;;) {
        MemoryContext oldcontext = MemoryContextSwitchTo(epq->estate->es_query_cxt);
        TupleTableSlot *slot = ExecProcNode(epq->planstate);
        MemoryContextSwitchTo(oldcontext);
        if (!TupIsNull(slot))
            return slot;
        if (epq->older == nullptr) {
            EvalPlanQualStop(epq);
            epq->rti = 0;
            estate->es_useEvalPlan = false;
            return nullptr;
        }
        epq = PopFrame(estate, epq);
    }
}

void EndEvalPlanQual(ExecutorState *estate)
{
    RecheckFrame *epq = estate->es_evalPlanQual;
    if (epq->rti == 0)
        return;
    while (epq->older != nullptr)
        epq = PopFrame(estate, epq);
    EvalPlanQualStop(epq);
    epq->rti = 0;
    estate->es_useEvalPlan = false;
}
