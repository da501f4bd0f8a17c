/*
 * The planner's main steps: how far sub-select FROM lists and explicit
 * JOINs are flattened, and whether CHECK constraints exclude inheritance
 * children (least versions in planmain_stub.cpp until the planner entry
 * exists); qual distribution (plan/initsplan.cpp).
 */
#ifndef ZQ_OPTIMIZER_PLANMAIN_H
#define ZQ_OPTIMIZER_PLANMAIN_H

#include "server/nodes/relation.h"

extern int from_collapse_limit, join_collapse_limit;
extern bool constraint_exclusion;

/* ---- qual distribution (initsplan.cpp) ---- */
void add_base_rels_to_query(PlannerInfo *root, Node *jtnode);
void build_base_rel_tlists(PlannerInfo *root, List *final_tlist);
void add_vars_to_targetlist(PlannerInfo *root, List *vars, Bitmapset *where_needed);
Bitmapset *distribute_quals_to_rels(PlannerInfo *root, Node *jtnode, bool below_outer_join);
void process_implied_equality(PlannerInfo *root, Node *item1, Node *item2, Oid sortop1,
                              Oid sortop2, Bitmapset *item1_relids, Bitmapset *item2_relids,
                              bool delete_it);

#endif
