/*
 * Prepared statements: PREPARE, EXECUTE, DEALLOCATE, EXPLAIN EXECUTE and
 * the named statements of the extended query protocol, kept per session
 * in a hash table by name.
 */
#ifndef ZQ_COMMANDS_PREPARE_H
#define ZQ_COMMANDS_PREPARE_H

#include "server/access/common/tupdesc.h"
#include "server/commands/plancache.h"
#include "server/executor/tuptable.h"
#include "server/foundation/palloc.h"
#include "server/nodes/list.h"
#include "server/nodes/parsenodes.h"
#include "server/process/dest.h"

typedef struct PreparedStatement {
    char stmt_name[64]; /* hash key: the name cut to 63 bytes */
    const char *query_string; /* source text, or null */
    const char *commandTag;   /* null for an empty query */
    List *query_list;         /* planned together with plan_list (in plan.plan_context) */
    List *plan_list;          /* NIL until a Bind plans the unnamed statement with values */
    List *argtype_list;
    MemoryContext context; /* holds everything of the statement */
    CachedPlan plan;       /* keeps query_list and plan_list in step with the relations */
} PreparedStatement;

void PrepareQuery(PrepareStmt *stmt);
/* params: the values of parameters that EXECUTE's own expressions use (a
 * statement of the extended protocol), or null. */
void ExecuteQuery(ExecuteStmt *stmt, ParamListInfo params, DestReceiver *dest, char *completionTag);
void DeallocateQuery(DeallocateStmt *stmt);
/* EXPLAIN of EXECUTE: params as for ExecuteQuery. */
void ExplainExecuteQuery(ExecuteStmt *execstmt, ParamListInfo params, ExplainStmt *stmt,
                         TupOutputState *tstate);

/* source: the raw statement to plan again from (or null) and the relations
 * of the queries (CopyRawStatementForReplanning, CollectPlanRelations). */
void StorePreparedStatement(const char *stmt_name, const char *query_string, const char *commandTag,
                            List *query_list, List *plan_list, List *argtype_list,
                            const CachedPlan *source);
/* The statement of that name; null when there is none and !throwError. */
PreparedStatement *FetchPreparedStatement(const char *stmt_name, bool throwError);
List *FetchPreparedStatementParams(const char *stmt_name);
TupleDesc FetchPreparedStatementResultDesc(PreparedStatement *stmt);
/* The row that the queries of a statement return (a new descriptor), or
 * null. */
TupleDesc QueryListResultDesc(List *query_list);
bool PreparedStatementReturnsTuples(PreparedStatement *stmt);
List *FetchPreparedStatementTargetList(PreparedStatement *stmt);
void DropPreparedStatement(const char *stmt_name, bool showError);

#endif
