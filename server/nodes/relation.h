/* Planner nodes: relations, paths, restrictions; generated from nodes.def. */
#ifndef ZQ_NODES_RELATION_H
#define ZQ_NODES_RELATION_H
#include "server/nodes/nodestructs.h"
#endif
