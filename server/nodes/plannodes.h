/* Plan nodes; generated from nodes.def. */
#ifndef ZQ_NODES_PLANNODES_H
#define ZQ_NODES_PLANNODES_H
#include "server/nodes/nodestructs.h"
#endif
