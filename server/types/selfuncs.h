/*
 * Selectivity and cost estimators.  The planner reaches most of them
 * through catalog rows: the restriction and join estimator of each operator
 * (zq_operator.oprrest/oprjoin) and the cost estimator of each index access
 * method (zq_am.amcostestimate); the rest it calls directly.
 *
 * Modules:
 *   selfuncs.cpp          examining clause operands, statistics slots,
 *                         distinct counts, =, <>, <, > and the boolean and
 *                         null tests
 *   selfuncs_scalar.cpp   values of many types placed on a number line
 *                         (convert_to_scalar) for histogram interpolation
 *   selfuncs_pattern.cpp  LIKE and regular-expression estimates, fixed
 *                         prefixes and make_greater_string
 *   selfuncs_join.cpp     join estimators, merge-join scan fractions,
 *                         group counts and hash bucket sizes
 *   selfuncs_index.cpp    index cost estimators
 *
 * Estimators read only statistics rows (zq_statistic) and the planner's size
 * estimates, never table data.  Whatever is missing (a statistics row, a
 * slot of the expected type, a negator, a constant) selects a fixed default;
 * every selectivity returned lies in [0, 1].
 */
#ifndef ZQ_TYPES_SELFUNCS_H
#define ZQ_TYPES_SELFUNCS_H

#include "server/catalog/zq_statistic.h"
#include "server/nodes/relation.h"

struct HeapTupleData;
struct FunctionCallInfoData;

/* Defaults of the estimators when nothing better is known. */
constexpr double DEFAULT_EQ_SEL = 0.005;
constexpr double DEFAULT_INEQ_SEL = 1.0 / 3.0;
constexpr double DEFAULT_NUM_DISTINCT = 200.0;
/* The share of the non-common values below a constant without a histogram. */
constexpr double DEFAULT_RANGE_INEQ_SEL = 0.5;

/* Clamps a selectivity into [0, 1]. */
inline Selectivity clamp_probability(double p)
{
    return p < 0.0 ? 0.0 : p > 1.0 ? 1.0 : p;
}

/* What the estimators know about one operand of a clause. */
struct ExaminedVariable {
    Node *expr;                       /* the expression, a top RelabelType stripped when matched */
    RelOptInfo *relation;             /* its relation, or null for a constant expression */
    struct HeapTupleData *stats_row;  /* its statistics row, held from the cache, or null */
    Oid expr_type;                    /* type of the expression as written */
    Oid stats_type;                   /* type the statistics describe */
    int32 stats_typmod;               /* and its modifier */
    bool is_unique;                   /* a unique one-column index is built on exactly expr */
};

/* One statistics slot, read and checked against the variable's type. */
struct StatsSlot {
    Datum *values;
    int nvalues;
    float4 *numbers;
    int nnumbers;
};

/* The four arguments of every restriction estimator. */
struct RestrictionArgs {
    PlannerInfo *root;
    Oid operator_;
    List *args;
    int varRelid;
};
RestrictionArgs restriction_args(struct FunctionCallInfoData *fcinfo);

void examine_variable(PlannerInfo *root, Node *node, int varRelid, ExaminedVariable *vardata);
/* Releases the statistics row a variable holds (none is fine). */
void ReleaseVariableStats(ExaminedVariable *vardata);
bool get_restriction_variable(PlannerInfo *root, List *args, int varRelid,
                              ExaminedVariable *vardata, Node **other, bool *varonleft);
void get_join_variables(PlannerInfo *root, List *args, ExaminedVariable *vardata1,
                        ExaminedVariable *vardata2);
double get_variable_numdistinct(ExaminedVariable *vardata);
/* The null fraction of the statistics row; 0 without one. */
double variable_nullfrac(const ExaminedVariable *vardata);
/* Fetches the slot of that kind (and sort operator, when valid) of the
 * variable's statistics row; false when it is missing, or its values are
 * not of the variable's type, or a common-values slot's arrays differ in
 * length.  want_values / want_numbers say which arrays are needed. */
bool get_stats_slot(const ExaminedVariable *vardata, int kind, Oid op, bool want_values,
                    bool want_numbers, StatsSlot *slot);
void free_stats_slot(const ExaminedVariable *vardata, StatsSlot *slot);

Selectivity scalarineqsel(PlannerInfo *root, Oid operator_, bool isgt, ExaminedVariable *vardata,
                          Datum constval, Oid consttype);
Selectivity nulltestsel(PlannerInfo *root, NullTestType nulltesttype, Node *arg, int varRelid);
Selectivity booltestsel(PlannerInfo *root, BoolTestType booltesttype, Node *arg, int varRelid,
                        JoinType jointype);

/* Values mapped onto a number line (selfuncs_scalar.cpp). */
bool convert_to_scalar(Datum value, Oid valuetypid, double *scaledvalue, Datum lobound,
                       Datum hibound, Oid boundstypid, double *scaledlobound,
                       double *scaledhibound);
/* The network-type member of that family: inet, cidr and macaddr. */
double convert_network_to_scalar(Datum value, Oid typid);

/* Patterns (selfuncs_pattern.cpp). */
enum Pattern_Type { Pattern_Type_Like, Pattern_Type_Like_IC, Pattern_Type_Regex, Pattern_Type_Regex_IC };
enum Pattern_Prefix_Status { Pattern_Prefix_None, Pattern_Prefix_Partial, Pattern_Prefix_Exact };

Pattern_Prefix_Status pattern_fixed_prefix(Const *patt, Pattern_Type ptype, Const **prefix,
                                           Const **rest);
Const *make_greater_string(const Const *str_const);
Selectivity pattern_selectivity(Const *patt, Pattern_Type ptype);
Const *string_to_const(const char *str, Oid datatype);
Const *string_to_bytea_const(const char *str, size_t str_len);

/* Joins, groups and hash buckets (selfuncs_join.cpp). */
/* Fractions of the left and right inputs a merge join on clause scans. */
void mergejoinscansel(PlannerInfo *root, Node *clause, Selectivity *leftscan,
                      Selectivity *rightscan);
double estimate_num_groups(PlannerInfo *root, List *groupExprs, double input_rows);
Selectivity estimate_hash_bucketsize(PlannerInfo *root, Node *hashkey, double nbuckets);

/* Index costs (selfuncs_index.cpp). */
void genericcostestimate(PlannerInfo *root, IndexOptInfo *index, List *indexQuals,
                         double numIndexTuples, Cost *indexStartupCost, Cost *indexTotalCost,
                         Selectivity *indexSelectivity, double *indexCorrelation);

#endif
