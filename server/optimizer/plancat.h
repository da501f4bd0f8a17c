/*
 * Catalog information for planning (util/plancat.cpp): relation sizes,
 * index definitions, CHECK constraints, inheritance children, and the
 * calls of operators' selectivity estimators.
 */
#ifndef ZQ_OPTIMIZER_PLANCAT_H
#define ZQ_OPTIMIZER_PLANCAT_H

#include "server/nodes/relation.h"

struct RelationData;

void get_relation_info(Oid relationObjectId, RelOptInfo *rel);
/* Pages and rows of a table, index or TOAST table; attr_widths (indexed
 * by column number, may be null) receives the column widths computed. */
void estimate_rel_size(struct RelationData *rel, int32 *attr_widths, BlockNumber *pages,
                       double *tuples);
List *get_relation_constraints(Oid relationObjectId, RelOptInfo *rel);
List *build_physical_tlist(PlannerInfo *root, RelOptInfo *rel);
Selectivity restriction_selectivity(PlannerInfo *root, Oid operator_, List *args, int varRelid);
Selectivity join_selectivity(PlannerInfo *root, Oid operator_, List *args, JoinType jointype);
List *find_inheritance_children(Oid inhparent);
bool has_subclass(Oid relationId);
bool has_unique_index(RelOptInfo *rel, AttrNumber attno);

#endif
