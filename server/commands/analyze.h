/*
 * ANALYZE: samples a table's rows and stores per-column statistics in
 * zq_statistic.  analyze.cpp holds the per-relation flow and the sampling;
 * analyze_stats.cpp the default analyze function of types, the two compute
 * functions it installs, and the writing of zq_statistic rows.
 *
 * A type's analyze function (zq_type.typanalyze, or std_typanalyze) gets
 * an AnalyzeAttrStats record, sets its compute function and the number of
 * sample rows it wants, and later fills the results from the sample.
 */
#ifndef ZQ_COMMANDS_ANALYZE_H
#define ZQ_COMMANDS_ANALYZE_H

#include "server/access/common/heaptuple.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/zq_statistic.h"
#include "server/foundation/palloc.h"

struct VacuumStmt;

/* Statistics target of columns that set none (default_statistics_target). */
extern int default_statistics_target;

struct AnalyzeAttrStats;
/* The analysed column's value in sample row rownum. */
typedef Datum (*AnalyzeAttrFetchFunc)(AnalyzeAttrStats *stats, int rownum, bool *isNull);
typedef void (*AnalyzeComputeFunc)(AnalyzeAttrStats *stats, AnalyzeAttrFetchFunc fetchfunc,
                                   int samplerows, double totalrows);

typedef struct AnalyzeAttrStats {
    /* Set up by ANALYZE: copies of the column's and its type's rows. */
    Form_zq_attribute attr;
    Form_zq_type attrtype;
    MemoryContext anl_context; /* where results must be allocated */
    /* Set by the type's analyze function. */
    AnalyzeComputeFunc compute_stats;
    int minrows;
    void *extra_data;
    /* The results. */
    bool stats_valid;
    float4 stanullfrac;
    int32 stawidth;
    float4 stadistinct;
    int16 stakind[STATISTIC_NUM_SLOTS];
    Oid staop[STATISTIC_NUM_SLOTS];
    int numnumbers[STATISTIC_NUM_SLOTS];
    float4 *stanumbers[STATISTIC_NUM_SLOTS];
    int numvalues[STATISTIC_NUM_SLOTS];
    Datum *stavalues[STATISTIC_NUM_SLOTS];
    /* What the fetch functions read. */
    int tupattnum;
    HeapTuple *rows;
    TupleDesc tupDesc;
    Datum *exprvals;
    bool *exprnulls;
    int rowstride;
} AnalyzeAttrStats;

/* Analyzes one relation in the caller's transaction and memory context. */
void analyze_rel(Oid relid, struct VacuumStmt *vacstmt);

/* The default analyze function of types. */
bool std_typanalyze(AnalyzeAttrStats *stats);
/* Stores the valid statistics of the columns as zq_statistic rows of
 * relid, replacing earlier rows of the same columns. */
void update_attstats(Oid relid, int natts, AnalyzeAttrStats **vacattrstats);

#endif
