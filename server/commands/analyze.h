/*
 * ANALYZE: samples a table's rows and stores per-column statistics in
 * zq_statistic (analyze.cpp: sampling and the per-relation flow;
 * analyze_stats.cpp: the statistics of one column and their rows).
 */
#ifndef ZQ_COMMANDS_ANALYZE_H
#define ZQ_COMMANDS_ANALYZE_H

#include "server/foundation/c.h"

struct VacuumStmt;

/* Statistics target of columns that set none (default_statistics_target). */
extern int default_statistics_target;

/* Analyzes one relation in the caller's transaction and memory context. */
void analyze_rel(Oid relid, struct VacuumStmt *vacstmt);

#endif
