/*
 * The range table: its entries' columns.  (Least version in
 * parse_relation_stub.cpp until the parse state and range table exist:
 * what the rewriter asks of stored trees.)
 */
#ifndef ZQ_PARSER_PARSE_RELATION_H
#define ZQ_PARSER_PARSE_RELATION_H

#include "server/nodes/parsenodes.h"

/* The entry's columns as names (String values) and/or Vars of position
 * rtindex at sublevels_up; dropped columns give "" and a null int4 when
 * include_dropped. */
void expandRTE(RangeTblEntry *rte, int rtindex, int sublevels_up, bool include_dropped,
               List **colnames, List **colvars);
/* Whether column attnum of the entry has been dropped. */
bool get_rte_attribute_is_dropped(RangeTblEntry *rte, AttrNumber attnum);
/* The first target entry with that result number, or null. */
TargetEntry *get_tle_by_resno(List *tlist, AttrNumber resno);

#endif
