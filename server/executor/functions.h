/*
 * SQL-language functions: the call handler and the check that a body's
 * final statement delivers the declared result type.
 */
#ifndef ZQ_EXECUTOR_FUNCTIONS_H
#define ZQ_EXECUTOR_FUNCTIONS_H

#include "server/foundation/fmgr.h"
#include "server/nodes/execnodes.h"

Datum fmgr_sql(ZQ_FUNCTION_ARGS);

/* True when the function returns whole rows (then *junkFilter, when asked,
 * shapes the final SELECT's rows into the result row type); ERROR 42P13
 * when the final statement cannot deliver rettype. */
bool check_sql_fn_retval(Oid func_id, Oid rettype, List *queryTreeList, JunkFilter **junkFilter);

#endif
