/*
 * What the two halves of the server programming interface share: the plan
 * record, the connection stack and its call bracket (spi.cpp).
 */
#ifndef ZQ_EXECUTOR_SPI_INTERNAL_H
#define ZQ_EXECUTOR_SPI_INTERNAL_H

#include "server/commands/plancache.h"
#include "server/executor/spi.h"
#include "server/nodes/list.h"
#include "server/nodes/params.h"

/* One raw statement of a plan's text and what it was last made into; made
 * again before it runs when a relation it uses changed. */
struct SPIStatement {
    Node *raw_parse_tree;  /* untouched: each analysis works on a copy */
    MemoryContext context; /* "SPI Statement": the lists and dependencies */
    List *query_list;      /* analysed and rewritten */
    List *plan_list;       /* one plan per query, null for utility statements */
    PlanDependencies deps;
};

/* A plan: a temporary one of SPI_execute has no context of its own. */
struct SPIPlan {
    MemoryContext plancxt; /* "SPI Plan", or null */
    const char *query;
    List *statements; /* SPIStatement, one per raw statement */
    int nargs;
    Oid *argtypes;
    int running; /* executions in progress (a trigger may run the plan again
                  * inside its own execution) */
};

namespace zq_spi
{

/* One open connection. */
struct Connection {
    uint32 processed;
    Oid lastoid;
    SPITupleTable *tuptable; /* of the execution in progress */
    MemoryContext procCxt;   /* "SPI Proc": the procedure's memory between calls */
    MemoryContext execCxt;   /* "SPI Exec": emptied after every execution call */
    MemoryContext savedcxt;  /* the caller's context at SPI_connect */
    SubTransactionId connectSubid;
};

/* The connection of the level executing now (null when none). */
extern Connection *current;
/* Index of the highest open connection and of the level executing (-1
 * none).  While a procedure at level k runs its own code curid is k - 1;
 * during one of its SPI calls it is k. */
extern int connected;
extern int curid;

/* Begins an SPI call of the procedure at the top: SPI_ERROR_UNCONNECTED
 * unless it holds the highest connection; else 0, curid raised and, with
 * execmem, "SPI Exec" current. */
int begin_call(bool execmem);
/* Ends it: curid lowered and, with procmem, "SPI Proc" current and
 * "SPI Exec" emptied. */
void end_call(bool procmem);

/* Whether the row table of the connection holds exactly its processed
 * count of rows. */
bool tuptable_consistent(const Connection *conn);

/* Makes the statement again when a relation it uses changed since it was
 * made (locking its relations first); a statement of a plan that is
 * running elsewhere keeps its old trees until the plan is freed. */
void refresh_statement(SPIPlan *plan, SPIStatement *stmt);

/* The parameters of a plan's values: argument count + 1 entries, the last
 * PARAM_INVALID.  copyValues copies by-reference values into the current
 * context. */
ParamListInfo build_params(const SPIPlan *plan, Datum *values, const char *nulls, bool copyValues);

} // namespace zq_spi

#endif
