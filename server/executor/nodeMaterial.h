/*
 * The Material plan node: the rows of its subplan kept in a tuple store so
 * that they can be read again, backward, or from a marked position.
 */
#ifndef ZQ_EXECUTOR_NODEMATERIAL_H
#define ZQ_EXECUTOR_NODEMATERIAL_H

#include "server/nodes/execnodes.h"

int ExecCountSlotsMaterial(Material *node);
MaterialState *ExecInitMaterial(Material *node, ExecutorState *estate);
TupleTableSlot *ExecMaterial(MaterialState *node);
void ExecEndMaterial(MaterialState *node);
void ExecMaterialReScan(MaterialState *node, ExprContext *exprCtxt);
void ExecMaterialMarkPos(MaterialState *node);
void ExecMaterialRestrPos(MaterialState *node);

#endif
