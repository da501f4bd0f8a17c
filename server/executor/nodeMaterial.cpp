/*
 * The Material node.  Rows are read from the subplan only as far as the
 * caller asks: each new row is appended to the store as it is returned,
 * and reads that stay inside what is stored come from the store.  The
 * store's read position sits just after the last row returned when it is
 * at its end; inputDone says the subplan has ended.
 */
#include "server/executor/nodeMaterial.h"

#include "server/executor/executor.h"
#include "server/executor/sort/tuplestore.h"
#include "server/foundation/miscadmin.h"

TupleTableSlot *ExecMaterial(MaterialState *node)
{
    bool forward = node->state->es_direction == ForwardScanDirection;
    TuplestoreState *tuplestorestate = node->tupleStore;
    if (tuplestorestate == nullptr) {
        tuplestorestate = tuplestore_begin_heap(true, false, work_mem);
        node->tupleStore = tuplestorestate;
    }
    bool eof_tuplestore = tuplestore_ateof(tuplestorestate);
    HeapTuple heapTuple = nullptr;
    bool should_free = false;
    if (!forward && eof_tuplestore) {
        if (!node->inputDone) {
            /* The first backward read gives the row returned last: skip it. */
            heapTuple = tuplestore_gettuple(tuplestorestate, forward, &should_free);
            if (heapTuple == nullptr)
                return nullptr;
            if (should_free)
                heap_freetuple(heapTuple);
        }
        eof_tuplestore = false;
    }
    if (!eof_tuplestore) {
        heapTuple = tuplestore_gettuple(tuplestorestate, forward, &should_free);
        if (heapTuple == nullptr && forward)
            eof_tuplestore = true;
    }
    if (eof_tuplestore && !node->inputDone) {
        TupleTableSlot *outerslot = ExecProcNode(node->lefttree);
        if (TupIsNull(outerslot)) {
            node->inputDone = true;
            return nullptr;
        }
        heapTuple = ExecFetchSlotTuple(outerslot);
        should_free = false;
        /* The store copies the row; its read position moves past it. */
        tuplestore_puttuple(tuplestorestate, heapTuple);
    }
    TupleTableSlot *slot = node->resultSlot;
    if (heapTuple == nullptr)
        return ExecClearTuple(slot);
    return ExecStoreTuple(heapTuple, slot, InvalidBuffer, should_free);
}

MaterialState *ExecInitMaterial(Material *node, ExecutorState *estate)
{
    MaterialState *matstate = makeNode(MaterialState);
    matstate->plan = (Plan *)node;
    matstate->state = estate;
    matstate->tupleStore = nullptr;
    matstate->inputDone = false;
    ExecInitResultTupleSlot(estate, matstate);
    ExecInitScanTupleSlot(estate, matstate);
    matstate->lefttree = ExecInitNode(node->lefttree, estate);
    ExecAssignResultTypeFromTL(matstate);
    ExecAssignScanTypeFromOuterPlan(matstate);
    matstate->projInfo = nullptr;
    return matstate;
}

int ExecCountSlotsMaterial(Material *node)
{
    return ExecCountSlotsNode(node->lefttree) + ExecCountSlotsNode(node->righttree) + 2;
}

void ExecEndMaterial(MaterialState *node)
{
    ExecClearTuple(node->scanSlot);
    ExecClearTuple(node->resultSlot);
    if (node->tupleStore != nullptr)
        tuplestore_end(node->tupleStore);
    node->tupleStore = nullptr;
    ExecEndNode(node->lefttree);
}

void ExecMaterialReScan(MaterialState *node, ExprContext *)
{
    if (node->tupleStore == nullptr)
        return;
    ExecClearTuple(node->resultSlot);
    if (node->lefttree->chgParam != nullptr) {
        tuplestore_end(node->tupleStore);
        node->tupleStore = nullptr;
        node->inputDone = false;
    } else {
        tuplestore_rescan(node->tupleStore);
    }
}

void ExecMaterialMarkPos(MaterialState *node)
{
    if (node->tupleStore != nullptr)
        tuplestore_markpos(node->tupleStore);
}

void ExecMaterialRestrPos(MaterialState *node)
{
    if (node->tupleStore != nullptr)
        tuplestore_restorepos(node->tupleStore);
}
