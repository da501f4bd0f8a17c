/* Planner nodes: relations, paths, restrictions; generated from nodes.def. */
#ifndef ZQ_NODES_RELATION_H
#define ZQ_NODES_RELATION_H
#include "server/nodes/list.h"
#include "server/nodes/nodestructs.h"

/* The range-table entry of index rti (counting from 1) of the query being
 * planned. */
static inline RangeTblEntry *planner_rt_fetch(Index rti, const PlannerInfo *root)
{
    return (RangeTblEntry *)list_nth(root->parse->rtable, (int)rti - 1);
}
#endif
