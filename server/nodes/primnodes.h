/* Expression, primitive and join-tree nodes; generated from nodes.def. */
#ifndef ZQ_NODES_PRIMNODES_H
#define ZQ_NODES_PRIMNODES_H
#include "server/nodes/nodestructs.h"
#endif
