/*
 * Least version of ANALYZE: its setting with the built-in default.
 */
#include "server/commands/analyze.h"

int default_statistics_target = 10;

void analyze_rel(Oid, struct VacuumStmt *) {}
