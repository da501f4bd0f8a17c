/* Executor records, plan states and expression states; generated from nodes.def. */
#ifndef ZQ_NODES_EXECNODES_H
#define ZQ_NODES_EXECNODES_H
#include "server/nodes/nodestructs.h"
#endif
