/*
 * Questions the planner asks about plan node kinds; answered by the plan
 * node dispatch (execProcnode.cpp, declared in executor.h as well).
 */
#ifndef ZQ_EXECUTOR_EXECAMI_H
#define ZQ_EXECUTOR_EXECAMI_H

#include "server/nodes/nodes.h"

struct Plan;

/* Whether a plan node of this kind can mark its position and return to
 * it (what a merge join asks of its inner input). */
bool ExecSupportsMarkRestore(NodeTag plantype);
/* Whether the plan can return its rows backward (a scrollable cursor over
 * one that cannot gets a Material on top). */
bool ExecSupportsBackwardScan(struct Plan *node);

#endif
