/*
 * Least version of the plan node questions until the plan node dispatch
 * exists: the kinds that can mark and restore are the scans of stored
 * rows, Material and Sort.
 */
#include "server/executor/execAmi.h"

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
