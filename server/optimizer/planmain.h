/*
 * The planner's main steps: the scan/join planning of one query level
 * and its settings (plan/planmain.cpp), plan creation and the plan node
 * constructors (plan/createplan.cpp), qual distribution
 * (plan/initsplan.cpp), final plan references (plan/setrefs.cpp), and the
 * MIN/MAX optimisation (plan/planagg.cpp).
 */
#ifndef ZQ_OPTIMIZER_PLANMAIN_H
#define ZQ_OPTIMIZER_PLANMAIN_H

#include "server/nodes/relation.h"
#include "server/optimizer/clauses.h"

extern int from_collapse_limit, join_collapse_limit;
extern bool constraint_exclusion;
/* Parameter values known while planning (for estimates only), or null. */
extern struct ParamListInfoData *PlannerBoundParamList;
/* Nesting level of the query being planned: 1 for the top level. */
extern int PlannerQueryLevel;

/* ---- scan/join planning (planmain.cpp) ---- */
/* Plans FROM and WHERE for the flat target list: the cheapest path, a
 * path already in query_pathkeys order (or null), and the group count. */
void query_planner(PlannerInfo *root, List *tlist, double tuple_fraction, Path **cheapest_path,
                   Path **sorted_path, double *num_groups);

/* ---- MIN/MAX optimisation (planagg.cpp) ---- */
/* A complete plan computing MIN/MAX through index scans, or null. */
struct Plan *optimize_minmax_aggregates(PlannerInfo *root, List *tlist, Path *best_path);

/* ---- plan creation (createplan.cpp) ---- */
Plan *create_plan(PlannerInfo *root, Path *best_path);
/* Clauses without sub-plans first (cheaper), each group in its order. */
List *order_qual_clauses(PlannerInfo *root, List *clauses);
SubqueryScan *make_subqueryscan(List *qptlist, List *qpqual, Index scanrelid, Plan *subplan);
Append *make_append(List *appendplans, bool isTarget, List *tlist);
Sort *make_sort_from_sortclauses(PlannerInfo *root, List *sortcls, Plan *lefttree);
Sort *make_sort_from_groupcols(PlannerInfo *root, List *groupcls, AttrNumber *grpColIdx,
                               Plan *lefttree);
Agg *make_agg(PlannerInfo *root, List *tlist, List *qual, AggStrategy aggstrategy, int numGroupCols,
              AttrNumber *grpColIdx, long numGroups, int numAggs, Plan *lefttree);
Group *make_group(PlannerInfo *root, List *tlist, List *qual, int numGroupCols,
                  AttrNumber *grpColIdx, double numGroups, Plan *lefttree);
Plan *materialize_finished_plan(Plan *subplan);
Unique *make_unique(Plan *lefttree, List *distinctList);
SetOp *make_setop(SetOpCmd cmd, Plan *lefttree, List *distinctList, AttrNumber flagColIdx);
/* Estimates: 0 means absent, negative unknown (10 % of the rows). */
Limit *make_limit(Plan *lefttree, Node *limitOffset, Node *limitCount, int offset_est,
                  int count_est);
Result *make_result(List *tlist, Node *resconstantqual, Plan *subplan);
bool is_projection_capable_plan(Plan *plan);

/* ---- final plan references (setrefs.cpp) ---- */
/* The plan with upper Vars made references to the inputs' columns,
 * operator functions filled in and trivial sub-select scans removed. */
Plan *set_plan_references(Plan *plan, List *rtable);

/* ---- qual distribution (initsplan.cpp) ---- */
void add_base_rels_to_query(PlannerInfo *root, Node *jtnode);
void build_base_rel_tlists(PlannerInfo *root, List *final_tlist);
Bitmapset *distribute_quals_to_rels(PlannerInfo *root, Node *jtnode, bool below_outer_join);
/* Sub-plan conditions on one relation checked after the joins instead,
 * where the joins are estimated to pass fewer rows than the relation. */
void move_subplan_quals_to_join(PlannerInfo *root);
void process_implied_equality(PlannerInfo *root, Node *item1, Node *item2, Oid sortop1,
                              Oid sortop2, Bitmapset *item1_relids, Bitmapset *item2_relids,
                              bool delete_it);

#endif
