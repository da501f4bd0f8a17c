/*
 * Building indexes: what bootstrap mode asks of it so far.  Least version
 * in index_stub.cpp until the index methods exist.
 */
#ifndef ZQ_CATALOG_INDEX_H
#define ZQ_CATALOG_INDEX_H

#include "server/catalog/rel.h"
#include "server/nodes/execnodes.h"

/* Calls the access method's build procedure. */
void index_build(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo);

#endif
