/*
 * Tree manipulation of the rewriter.  Least version in
 * rewriteManip_stub.cpp until the rewriter exists.
 */
#ifndef ZQ_PARSER_REWRITEMANIP_H
#define ZQ_PARSER_REWRITEMANIP_H

#include "server/nodes/primnodes.h"

/* Renumbers, in place, the Vars of range-table index rt_index at
 * sublevels_up to new_index. */
void ChangeVarNodes(Node *node, int rt_index, int new_index, int sublevels_up);

#endif
