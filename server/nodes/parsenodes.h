/* Query, statement and raw parse nodes; generated from nodes.def. */
#ifndef ZQ_NODES_PARSENODES_H
#define ZQ_NODES_PARSENODES_H
#include "server/nodes/nodestructs.h"
#endif
