/*
 * RestrictInfo: one WHERE or JOIN/ON condition wrapped with what the
 * planner works out about it (util/restrictinfo.cpp).
 */
#ifndef ZQ_OPTIMIZER_RESTRICTINFO_H
#define ZQ_OPTIMIZER_RESTRICTINFO_H

#include "server/nodes/relation.h"

/* The caller supplies is_pushed_down because the clause alone cannot show whether it is an outer
   join's own ON condition or a filter from above. */
RestrictInfo *make_restrictinfo(Expr *clause, bool is_pushed_down, bool outerjoin_delayed,
                                Bitmapset *required_relids);
List *make_restrictinfo_from_bitmapqual(Path *bitmapqual, bool is_pushed_down,
                                        bool include_predicates);
bool restriction_is_or_clause(RestrictInfo *restrictinfo);
List *get_actual_clauses(List *restrictinfo_list);
/* Two lists come back through the pointers because an outer join must test its own conditions
   before null-extending and the others afterwards. */
void get_actual_join_clauses(List *restrictinfo_list, List **joinquals, List **otherquals);
List *remove_redundant_join_clauses(PlannerInfo *root, List *restrictinfo_list,
                                    bool isouterjoin);
/* Redundancy is judged against reference_list, not within restrictinfo_list itself. */
List *select_nonredundant_join_clauses(PlannerInfo *root, List *restrictinfo_list,
                                       List *reference_list, bool isouterjoin);

#endif
