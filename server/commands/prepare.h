/*
 * Prepared statements (PREPARE, EXECUTE, DEALLOCATE and the extended
 * protocol's named statements): what portals and utility dispatch ask of
 * them.  Least version in prepare_stub.cpp until they exist: no statement
 * is ever prepared.
 */
#ifndef ZQ_COMMANDS_PREPARE_H
#define ZQ_COMMANDS_PREPARE_H

#include "server/access/common/tupdesc.h"
#include "server/foundation/palloc.h"
#include "server/nodes/list.h"

typedef struct PreparedStatement {
    char stmt_name[64];
    const char *query_string; /* source text, or null */
    const char *commandTag;
    List *query_list;
    List *plan_list;
    List *argtype_list;
    MemoryContext context;
} PreparedStatement;

/* The statement of that name; null when there is none and !throwError. */
PreparedStatement *FetchPreparedStatement(const char *stmt_name, bool throwError);
TupleDesc FetchPreparedStatementResultDesc(PreparedStatement *stmt);
List *FetchPreparedStatementTargetList(PreparedStatement *stmt);

#endif
