/*
 * The Limit plan node: OFFSET and LIMIT over the rows of its subplan,
 * readable in both directions inside the window.
 */
#ifndef ZQ_EXECUTOR_NODELIMIT_H
#define ZQ_EXECUTOR_NODELIMIT_H

#include "server/nodes/execnodes.h"

/* LimitState.lstate */
enum LimitStateCond {
    LIMIT_INITIAL,      /* nothing fetched yet */
    LIMIT_EMPTY,        /* the window is known to be empty */
    LIMIT_INWINDOW,     /* subSlot is the current row */
    LIMIT_SUBPLANEOF,   /* moved forward past the subplan's last row */
    LIMIT_WINDOWEND,    /* stopped forward at the end of the count */
    LIMIT_WINDOWSTART   /* stopped backward at the first row of the window */
};

int ExecCountSlotsLimit(Limit *node);
LimitState *ExecInitLimit(Limit *node, ExecutorState *estate);
TupleTableSlot *ExecLimit(LimitState *node);
void ExecEndLimit(LimitState *node);
void ExecReScanLimit(LimitState *node, ExprContext *exprCtxt);

#endif
