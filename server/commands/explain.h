/*
 * EXPLAIN [ANALYZE] [VERBOSE]: the plan chosen for a statement as text
 * rows of one column "QUERY PLAN"; ANALYZE also runs the statement and
 * adds measured times and row counts.
 */
#ifndef ZQ_COMMANDS_EXPLAIN_H
#define ZQ_COMMANDS_EXPLAIN_H

#include "server/executor/tuptable.h"
#include "server/nodes/params.h"
#include "server/nodes/parsenodes.h"
#include "server/process/dest.h"

struct QueryDesc;

/* Whether EXPLAIN VERBOSE indents the plan's text form. */
extern bool Explain_pretty_print;

/* The statement explained; params: the values bound to its parameters
 * (through the extended protocol, SPI), or null.  They are written into
 * the explained statement as constants, so it is planned and run as if
 * written with those values. */
void ExplainQuery(ExplainStmt *stmt, ParamListInfo params, DestReceiver *dest);
/* The row descriptor of EXPLAIN's result: one text column "QUERY PLAN". */
TupleDesc ExplainResultDesc(void);
/* Prints (and under ANALYZE runs) a query that is not started yet; ends
 * and frees the query descriptor. */
void ExplainOnePlan(struct QueryDesc *queryDesc, ExplainStmt *stmt, TupOutputState *tstate);

#endif
