/*
 * The Limit node.  position is the 1-based number of the subplan row in
 * subSlot; the window is the rows offset+1 .. offset+count.  The limits are
 * evaluated at the first forward fetch after init or rescan, so that
 * parameters set by upper nodes are seen.  Rows are returned in the
 * subplan's own slots.
 */
#include "server/executor/nodeLimit.h"

#include "server/executor/executor.h"
#include "server/foundation/elog.h"

/* A limit expression's value: 0 when it is null or negative (nullp set
 * for null). */
static int64 EvalLimit(ExprState *expr, ExprContext *econtext, bool *nullp)
{
    bool isNull;
    Datum val = ExecEvalExprSwitchContext(expr, econtext, &isNull, nullptr);
    *nullp = isNull;
    if (isNull)
        return 0;
    int32 n = DatumGetInt32(val);
    return n < 0 ? 0 : n;
}

static void recompute_limits(LimitState *node)
{
    ExprContext *econtext = node->exprContext;
    bool isNull;
    node->offset = node->limitOffset != nullptr ? EvalLimit(node->limitOffset, econtext, &isNull) : 0;
    if (node->limitCount != nullptr) {
        node->count = EvalLimit(node->limitCount, econtext, &isNull);
        node->noCount = isNull; /* LIMIT NULL: no limit */
    } else {
        node->count = 0;
        node->noCount = true;
    }
    node->position = 0;
    node->subSlot = nullptr;
}

/* The first forward fetch: skips the offset rows. */
static TupleTableSlot *LimitStart(LimitState *node)
{
    recompute_limits(node);
    if (node->count <= 0 && !node->noCount) {
        node->lstate = LIMIT_EMPTY;
        return nullptr;
    }
    for (;;) {
        TupleTableSlot *slot = ExecProcNode(node->lefttree);
        if (TupIsNull(slot)) {
            node->lstate = LIMIT_EMPTY;
            return nullptr;
        }
        node->subSlot = slot;
        if (++node->position > node->offset)
            break;
    }
    node->lstate = LIMIT_INWINDOW;
    return node->subSlot;
}

/* The previous subplan row, which must exist inside the window. */
static TupleTableSlot *FetchBackward(LimitState *node)
{
    TupleTableSlot *slot = ExecProcNode(node->lefttree);
    if (TupIsNull(slot))
        elog(ERROR, "LIMIT subplan failed to run backwards");
    node->subSlot = slot;
    return slot;
}

TupleTableSlot *ExecLimit(LimitState *node)
{
    bool forward = node->state->es_direction == ForwardScanDirection;
    switch (node->lstate) {
    case LIMIT_INITIAL:
        return forward ? LimitStart(node) : nullptr;
    case LIMIT_EMPTY: return nullptr;
    case LIMIT_INWINDOW:
        if (forward) {
            if (!node->noCount && node->position >= node->offset + node->count) {
                node->lstate = LIMIT_WINDOWEND;
                return nullptr;
            }
            TupleTableSlot *slot = ExecProcNode(node->lefttree);
            if (TupIsNull(slot)) {
                node->lstate = LIMIT_SUBPLANEOF;
                return nullptr;
            }
            node->subSlot = slot;
            node->position++;
            return slot;
        }
        if (node->position <= node->offset + 1) {
            node->lstate = LIMIT_WINDOWSTART;
            return nullptr;
        }
        FetchBackward(node);
        node->position--;
        return node->subSlot;
    case LIMIT_SUBPLANEOF:
        if (forward)
            return nullptr;
        /* The subplan steps back onto its last row, the current position. */
        FetchBackward(node);
        node->lstate = LIMIT_INWINDOW;
        return node->subSlot;
    case LIMIT_WINDOWEND:
        if (forward)
            return nullptr;
        node->lstate = LIMIT_INWINDOW;
        return node->subSlot;
    case LIMIT_WINDOWSTART:
        if (!forward)
            return nullptr;
        node->lstate = LIMIT_INWINDOW;
        return node->subSlot;
    default:
        elog(ERROR, "impossible LIMIT state: %d", node->lstate);
    }
    return nullptr;
}

LimitState *ExecInitLimit(Limit *node, ExecutorState *estate)
{
    LimitState *limitstate = makeNode(LimitState);
    limitstate->plan = (Plan *)node;
    limitstate->state = estate;
    limitstate->lstate = LIMIT_INITIAL;
    ExecAssignExprContext(estate, limitstate);
    limitstate->limitOffset = ExecInitExpr((Expr *)node->limitOffset, limitstate);
    limitstate->limitCount = ExecInitExpr((Expr *)node->limitCount, limitstate);
    ExecInitResultTupleSlot(estate, limitstate);
    limitstate->lefttree = ExecInitNode(node->lefttree, estate);
    ExecAssignResultTypeFromTL(limitstate);
    limitstate->projInfo = nullptr;
    return limitstate;
}

int ExecCountSlotsLimit(Limit *node)
{
    return ExecCountSlotsNode(node->lefttree) + ExecCountSlotsNode(node->righttree) + 1;
}

void ExecEndLimit(LimitState *node)
{
    ExecFreeExprContext(node);
    ExecEndNode(node->lefttree);
}

void ExecReScanLimit(LimitState *node, ExprContext *exprCtxt)
{
    node->lstate = LIMIT_INITIAL;
    if (node->lefttree->chgParam == nullptr)
        ExecReScan(node->lefttree, exprCtxt);
}
