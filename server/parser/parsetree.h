/*
 * Range-table access by index.
 */
#ifndef ZQ_PARSER_PARSETREE_H
#define ZQ_PARSER_PARSETREE_H

#include "server/nodes/list.h"
#include "server/nodes/parsenodes.h"

/* The entry at 1-based range-table index rangetable_index. */
static inline RangeTblEntry *rt_fetch(Index rangetable_index, List *rangetable)
{
    return (RangeTblEntry *)list_nth(rangetable, (int)rangetable_index - 1);
}

/* The relation OID of that entry. */
static inline Oid getrelid(Index rangeindex, List *rangetable)
{
    return rt_fetch(rangeindex, rangetable)->relid;
}

#endif
