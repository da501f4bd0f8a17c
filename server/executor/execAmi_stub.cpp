/*
 * Least version of the plan node questions until the plan node dispatch
 * exists: the kinds that can mark and restore are the scans of stored
 * rows, Material and Sort; those and Result run backward, as do Append
 * and Limit, and a sub-select scan, over inputs that do.
 */
#include "server/executor/execAmi.h"

#include "server/nodes/plannodes.h"

bool ExecSupportsMarkRestore(NodeTag plantype)
{
    switch (plantype) {
    case T_SeqScan:
    case T_IndexScan:
    case T_TidScan:
    case T_FunctionScan:
    case T_Material:
    case T_Sort:
        return true;
    default:
        return false;
    }
}

bool ExecSupportsBackwardScan(Plan *node)
{
    if (node == nullptr)
        return false;
    switch (nodeTag(node)) {
    case T_Result:
        return node->lefttree == nullptr || ExecSupportsBackwardScan(node->lefttree);
    case T_Append: {
        ListCell *l;
        foreach (l, ((Append *)node)->appendplans)
            if (!ExecSupportsBackwardScan((Plan *)lfirst(l)))
                return false;
        return true;
    }
    case T_SeqScan:
    case T_IndexScan:
    case T_TidScan:
    case T_FunctionScan:
    case T_Material:
    case T_Sort:
        return true;
    case T_SubqueryScan:
        return ExecSupportsBackwardScan(((SubqueryScan *)node)->subplan);
    case T_Limit:
        return ExecSupportsBackwardScan(node->lefttree);
    default:
        return false;
    }
}
